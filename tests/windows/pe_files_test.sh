#!/usr/bin/env bash
# Checks the Windows build's own files without running any of them, so that it holds on a machine that
# cannot run them (a kernel that refuses 32-bit programs still builds the i686 target):
#   pe_files_test.sh OBJDUMP NM FORMAT MANIFEST
# FORMAT is what objdump calls every program and library of the build (pei-i386, pei-x86-64). Each line of
# MANIFEST is one of
#   program <file>                               a program or library: its format must be FORMAT
#   connector <file> <Entry>=<bytes>...          a connector library: also exports exactly these names, and
#                                                each is stdcall (a symbol _[prefix]Entry@bytes at the
#                                                address exported) where FORMAT is pei-i386
#   fixture <file> <Entry>=<bytes>...            a test's connector library: as a connector, but it may
#                                                export names of its own besides
# Every fault is named; the exit status is 1 when there was any.
set -euo pipefail
objdump=$1
nm=$2
format=$3
manifest=$4
faults=0

fault() {
  echo "FAULT: $*"
  faults=$((faults + 1))
}

check_format() {
  local file=$1 found
  # NOTE: objdump ends in failure on a file of another target ("file format not recognized"): that is an
  # answer here, not an error of the check.
  found=$({ "$objdump" -f "$file" 2>&1 || true; } | sed -n 's/.*file format \(.*\)$/\1/p' | head -n 1)
  [ "$found" = "$format" ] || fault "$file: file format '${found:-unreadable}', not $format"
}

# The export table as "<address> <name>" lines, the address a number (image base + RVA), from objdump's
# private headers: the Export Address Table by index, and the name table, whose [i] is an index into it.
exports_of() {
  local base rva name
  "$objdump" -p "$1" | awk '
    /^ImageBase/ { print "base", $2 }
    /^Export Address Table -- Ordinal Base/ { part = "addresses"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { part = "names"; next }
    /^$/ { part = "" }
    part == "addresses" && /Export RVA/ { gsub(/[][]/, " "); split($0, f, " "); rva[f[1]] = f[4] }
    part == "names" && /^\t\[/ { gsub(/[][]/, " "); split($0, f, " "); print rva[f[1]], f[2] }' |
    while read -r rva name; do
      if [ "$rva" = base ]; then base=$name; else echo "$((0x$base + 0x$rva)) $name"; fi
    done
}

check_connector() {
  local kind=$1 file=$2
  shift 2
  local expected=() entry bytes
  for pair in "$@"; do expected+=("${pair%%=*}"); done
  local exports names symbols
  exports=$(exports_of "$file")
  names=$(awk '{ print $2 }' <<<"$exports" | sort)
  if [ "$kind" = fixture ]; then
    # Only the contract's names must be there; the others are the fixture's own.
    names=$(grep -Fx -f <(printf '%s\n' "${expected[@]}") <<<"$names" || true)
  fi
  if [ "$names" != "$(printf '%s\n' "${expected[@]}" | sort)" ]; then
    fault "$file: exports [$(echo $names)], not [$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ' | sed 's/ $//')]"
  fi
  [ "$format" = pei-i386 ] || return 0
  symbols=$("$nm" "$file" 2>/dev/null || true)
  [ -n "$symbols" ] || { fault "$file: no symbol table to check the calling convention by"; return 0; }
  for pair in "$@"; do
    entry=${pair%%=*}
    bytes=${pair#*=}
    local address
    address=$(awk -v name="$entry" '$2 == name { print $1 }' <<<"$exports")
    [ -n "$address" ] || continue
    # The symbol at the exported address, decorated as stdcall with the contract's bytes of arguments.
    local value kind symbol decorated=0
    while read -r value kind symbol; do
      [[ "$symbol" =~ ^_[A-Za-z0-9_]*$entry@$bytes$ ]] && [ $((0x$value)) = "$address" ] && decorated=1
    done < <(grep -E " _[A-Za-z0-9_]*$entry@$bytes\$" <<<"$symbols" || true)
    if [ $decorated = 0 ]; then
      fault "$file: $entry is not stdcall with $bytes bytes of arguments (no _$entry@$bytes at its address)"
    fi
  done
}

[ -s "$manifest" ] || { echo "pe_files_test: empty or missing manifest $manifest"; exit 1; }
checked=0
while read -r kind file rest; do
  [ -n "$kind" ] || continue
  if [ ! -f "$file" ]; then
    fault "$file: not there"
    continue
  fi
  check_format "$file"
  case "$kind" in
    program) ;;
    # shellcheck disable=SC2086 # the entry points are words
    connector | fixture) check_connector "$kind" "$file" $rest ;;
    *) fault "$manifest: unknown kind '$kind'" ;;
  esac
  checked=$((checked + 1))
done <"$manifest"
echo "pe_files_test: $checked files checked as $format, $faults faults"
[ $faults -eq 0 ]
