#!/usr/bin/env bash
# scripts/probe-32bit against loaders that answer each way a machine can, whatever this machine runs:
#   probe-32bit_test.sh PROBE
set -uo pipefail
probe=$1
folder=$(mktemp -d "${TMPDIR:-/tmp}/probe-32bit.XXXXXX")
trap 'rm -rf "$folder"' EXIT

# A 32-bit ELF program for no machine at all (e_machine 0): every kernel refuses to run it, as a kernel
# without 32-bit support refuses Wine's 32-bit loader, and no emulator is registered for it.
refused=$folder/refused
{
  printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' # 32-bit, little-endian, version 1
  printf '\002\000\000\000\001\000\000\000'                          # executable, machine none, version 1
  printf '\124\200\004\010\064\000\000\000\000\000\000\000'          # entry, program headers at 52, no sections
  printf '\000\000\000\000\064\000\040\000\000\000\050\000\000\000\000\000' # header sizes; no headers
} >"$refused"
chmod +x "$refused"

answering=$folder/answering
printf '#!/bin/sh\necho "wine-8.0 (Debian 8.0~repack-4)"\n' >"$answering"
failing=$folder/failing
printf '#!/bin/sh\necho "wine: could not load kernel32.dll" >&2\nexit 1\n' >"$failing"
stranger=$folder/stranger
printf '#!/bin/sh\necho "hello"\n' >"$stranger"
chmod +x "$answering" "$failing" "$stranger"

# The kernel's list of registered interpreters: none at first, an emulator for i386 programs later.
binfmt=$folder/binfmt_misc
mkdir "$binfmt"
printf 'enabled\n' >"$binfmt/status"
printf 'enabled\ninterpreter /usr/bin/qemu-arm\nflags: F\noffset 0\nmagic 7f454c4601010100000000000000000002002800\n' >"$binfmt/qemu-arm"
export DUDIRUVIZ_BINFMT_MISC=$binfmt

faults=0
# loader | exit status expected | a pattern the output must match (empty: no output at all)
while IFS='|' read -r loader expected pattern; do
  output=$(DUDIRUVIZ_WINE32=$loader "$probe" 2>&1)
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAULT: $loader: exit status $status, not $expected (output: $output)"
    faults=$((faults + 1))
  elif [ -z "$pattern" ] && [ -n "$output" ]; then
    echo "FAULT: $loader: said '$output' where it runs"
    faults=$((faults + 1))
  elif [ -n "$pattern" ] && ! grep -Eq "$pattern" <<<"$output"; then
    echo "FAULT: $loader: said '$output', which does not match '$pattern'"
    faults=$((faults + 1))
  elif [ "$(wc -l <<<"$output")" -gt 1 ]; then
    echo "FAULT: $loader: more than one line: $output"
    faults=$((faults + 1))
  else
    echo "ok: $loader -> $status ${output:+($output)}"
  fi
done <<CASES
$answering|0|
$refused|1|status 126: .*Exec format error
$failing|1|status 1: wine: could not load kernel32.dll
$stranger|1|status 0: hello
$folder/missing|1|no 32-bit wine at $folder/missing
CASES

# The same loader that answers, where an emulator runs 32-bit programs: too slow to count as running them;
# a disabled registration is no emulator.
printf 'disabled\ninterpreter /usr/bin/qemu-i386\nflags: F\noffset 0\nmagic 7f454c4601010100000000000000000002000300\n' >"$binfmt/qemu-i386"
output=$(DUDIRUVIZ_WINE32=$answering "$probe" 2>&1) && [ -z "$output" ] ||
  { echo "FAULT: a disabled emulator counted: $output"; faults=$((faults + 1)); }
sed -i 1s/disabled/enabled/ "$binfmt/qemu-i386"
output=$(DUDIRUVIZ_WINE32=$answering "$probe" 2>&1)
status=$?
if [ $status = 1 ] && grep -q "only through /usr/bin/qemu-i386" <<<"$output"; then
  echo "ok: emulated -> $status ($output)"
else
  echo "FAULT: an emulated machine: exit status $status, output '$output'"
  faults=$((faults + 1))
fi
[ $faults -eq 0 ]
