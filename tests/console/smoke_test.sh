#!/usr/bin/env bash
# Runs the built program on the X display it is given (xvfb-run): the window must open with the
# start-up caption, and closing it must save the four settings files beside the program. Then once more
# with a library of version 1.0 that crashes as it is loaded and again as it is finalised: the window
# says it was not loaded, and the program still ends cleanly.
#   smoke_test.sh PROGRAM CLOSE_WINDOW LIBRARY_1_0
set -euo pipefail
program=$1
close_window=$2
library=$3

folder=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT
fail() { echo "smoke test: $*" >&2; exit 1; }

# Waits for the window of the program started as $pid and checks its caption.
expect_window() {
  local expected=$1
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name 'roRIVIDI' | head -n 1) || true
  [ -n "$window" ] || fail "no window appeared within 30 s"
  caption=$(xdotool getwindowname "$window")
  [ "$caption" = "$expected" ] || fail "the caption is '$caption', expected '$expected'"
}

# Closes that window as the user would; the program must end, with status 0.
close_and_expect_clean_end() {
  "$close_window" "$window" || fail "could not ask the window to close"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs 10 s after its window was closed"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# A folder of its own, since the program keeps its settings beside itself. No Plugins library there.
# The program reads no command line, not even the toolkit's options: with a platform that does not exist
# it still opens its window.
cp "$program" "$folder/duDiruVIZ"
unset QT_QPA_PLATFORM
"$folder/duDiruVIZ" -platform no-such-platform -reverse &
pid=$!

expect_window ' roRIVIDI.dll  not loaded - I need version 1.0 in my Plugins folder!'
[ -d "$folder/Plugins" ] || fail "the Plugins folder was not created"
for name in sqldriver.txt sqlconnection.txt sqlselect.txt sqlother.txt; do
  [ ! -e "$folder/$name" ] || fail "$name exists before the window closed"
done
close_and_expect_clean_end

expect_file() {
  local name=$1
  shift
  printf "$@" > "$folder/expected"
  cmp -s "$folder/expected" "$folder/$name" || fail "$name does not hold the expected bytes: $(od -c "$folder/$name" | head -n 5)"
  [ "$(stat -c %a "$folder/$name")" = 600 ] || fail "$name is not readable by its owner only"
}
expect_file sqldriver.txt '%s\r\n' 'GetDriverFunc=getSQLDriverDBX4Mysql' 'LibraryName=plugins\dbx4mysql.dll' 'VendorLib=notused.dll'
expect_file sqlconnection.txt '%s\r\n' HostName=localhost Database= User_Name= Password= BlobSize=-1 ErrorResourceFile= LocaleCode=0000 ''
expect_file sqlselect.txt '\r\n'
expect_file sqlother.txt ''
echo "smoke test: started, showed '$caption', saved its files on closing"

# The library's failures are its own: whatever is left of it in the process is not finalised again as the
# program ends.
cp "$library" "$folder/Plugins/roRIVIDI.dll"
FIXTURE_CRASH_ON_LOAD=null-write FIXTURE_CRASH_ON_UNLOAD=null-write "$folder/duDiruVIZ" &
pid=$!
expect_window ' roRIVIDI.dll 1.0.0.0 not loaded - I need version 1.0 in my Plugins folder!'
close_and_expect_clean_end
echo "smoke test: a library that crashed as it loaded was not loaded, and the program ended cleanly"
