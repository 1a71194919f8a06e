#!/usr/bin/env bash
# The archive a user downloads: packed from the build, unpacked into a fresh folder outside the build tree,
# started there on the X display it is given (xvfb-run): the reference library is loaded, Connect opens the
# demo database, closing saves the settings files in that folder; the same once the folder is moved. Then
# the desktop entry its script writes is valid, points at the folder, and goes away with --remove.
#   release_test.sh BUILD_DIR CLOSE_WINDOW
set -Eeuo pipefail
build=$1
close_window=$2

work=$(mktemp -d /tmp/dudiruviz-release.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "release test: $*" >&2; exit 1; }
trap 'echo "release test: a step failed at line $LINENO" >&2' ERR

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null) || fail "cpack failed"
archive=$(ls "$work"/package/duDiruVIZ-*-Linux-*.tar.gz)
[ -f "$archive" ] || fail "no archive was made"
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
folder=$(ls -d "$work"/unpacked/duDiruVIZ-*)

# Starts the console in $1, connects, closes; checks what the user would see and find.
run_in() {
  local folder=$1
  # A text the console has no file for is written when it closes: the folder is its own.
  rm -f "$folder/sqlother.txt"
  unset QT_QPA_PLATFORM
  (cd / && exec "$folder/duDiruVIZ") &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name 'roRIVIDI' | head -n 1) || true
  [ -n "$window" ] || fail "no window appeared within 30 s ($folder)"
  caption=$(xdotool getwindowname "$window")
  [ "$caption" = " roRIVIDI.dll 1.0.0.0 loaded - connector number 1 created" ] \
    || fail "the caption is '$caption' ($folder)"
  # Read whole before it is searched: a reader that stops early would break its pipe.
  icon=$(xprop -id "$window" _NET_WM_ICON)
  case "$icon" in *"Icon (16 x 16)"*) ;; *) fail "the window has no icon" ;; esac

  # Connect (Alt+C) opens the demo database beside the program.
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" alt+c
  local opened=
  for _ in $(seq 100); do
    if [ "$(readlink "/proc/$pid/fd/"* 2>/dev/null | grep -cxF -- "$folder/demo.sqlite")" != 0 ]; then opened=1; break; fi
    sleep 0.1
  done
  [ -n "$opened" ] || fail "Connect did not open $folder/demo.sqlite"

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
  for name in sqldriver.txt sqlconnection.txt sqlselect.txt sqlother.txt; do
    [ -f "$folder/$name" ] || fail "$name is missing in $folder after closing"
  done
  [ ! -s "$folder/sqlother.txt" ] || fail "sqlother.txt holds what its empty area did not"
}

run_in "$folder"
moved="$work/moved elsewhere/duDiruVIZ"
mkdir -p "$(dirname "$moved")"
mv "$folder" "$moved"
run_in "$moved"

# The desktop entry, in a data folder of the test's own.
export XDG_DATA_HOME="$work/data"
"$moved/install-desktop-entry" >/dev/null
entry="$XDG_DATA_HOME/applications/duDiruVIZ.desktop"
[ -f "$entry" ] || fail "no desktop entry was written"
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qxF "Exec=\"$moved/duDiruVIZ\"" "$entry" || fail "the entry does not start $moved/duDiruVIZ: $(grep ^Exec= "$entry")"
[ -f "$XDG_DATA_HOME/icons/hicolor/48x48/apps/duDiruVIZ.png" ] || fail "the icon was not put in place"
[ -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/duDiruVIZ.svg" ] || fail "the scalable icon was not put in place"
"$moved/install-desktop-entry" --remove >/dev/null
[ ! -e "$entry" ] || fail "--remove left the desktop entry"
[ ! -e "$XDG_DATA_HOME/icons/hicolor/48x48/apps/duDiruVIZ.png" ] || fail "--remove left the icon"
echo "release test: passed"
