#!/usr/bin/env bash
# Checks the kernel driver images the drivers preset built: native subsystem, DriverEntry as the
# entry point, a PE checksum, a relocatable non-executable-data image (memory integrity refuses a
# driver without NX_COMPAT), no export table, imports only from the kernel, HAL and HID class
# driver, no static constructors (the kernel would never run them), and unwind data for every
# function of ours: x64 Windows unwinds through it to dispatch exceptions and to write the stacks of
# a crash dump.
set -uo pipefail
dist=${1:?usage: check_images.sh DIST_DIR}
objdump=x86_64-w64-mingw32-objdump
nm=x86_64-w64-mingw32-nm
status=0
fail() { echo "FAIL $1: $2"; status=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# unwind_uncovered IMAGE HEADERS: the functions of ours that no entry of the exception directory
# (.pdata) covers.
unwind_uncovered() {
  local image=$1 headers=$2 syms ranges
  syms=$($nm "$image")
  ranges=$(awk '/The Function Table/ { on = 1; getline; next } on && NF == 0 { exit } on { print $2, $3 }' <<<"$headers" |
    while read -r b e; do echo $((16#$b)) $((16#$e)); done)
  # Import thunks (a jump through __imp_NAME) and the linker's list markers are not functions of ours.
  awk '$2 == "I" && $3 ~ /^__imp_/ { sub(/^__imp_/, "", $3); print $3 }' <<<"$syms" | sort -u >"$tmp/imports"
  awk '$2 ~ /^[tT]$/ && $3 !~ /^\./ && $3 !~ /^_+[CD]TOR_LIST__$/ { print $1, $3 }' <<<"$syms" |
    while read -r a n; do
      grep -qxF "$n" "$tmp/imports" && continue
      [ -n "$ranges" ] && awk -v a=$((16#$a)) '$1 <= a && a < $2 { found = 1; exit } END { exit !found }' <<<"$ranges" ||
        echo "$n"
    done
}

for name in OndraHid_0 OndraMouFiltr_0; do
  image=$dist/$name.sys
  if [ ! -f "$image" ]; then fail "$name" "missing $image (build the drivers preset first)"; continue; fi
  [ -f "$dist/$name.inf" ] || fail "$name" "its INF file is not beside it"
  headers=$($objdump -p "$image") || { fail "$name" "objdump cannot read it"; continue; }

  grep -Eq '^Subsystem[[:space:]]+00000001' <<<"$headers" || fail "$name" "subsystem is not native"

  sum=$(awk '$1 == "CheckSum" { print $2 }' <<<"$headers")
  [ -n "$sum" ] && [ $((16#$sum)) -ne 0 ] || fail "$name" "PE checksum is zero"

  characteristics=$(awk '$1 == "DllCharacteristics" { print $2 }' <<<"$headers")
  # DYNAMIC_BASE 0x0040 and NX_COMPAT 0x0100.
  [ -n "$characteristics" ] && [ $((16#$characteristics & 0x0140)) -eq $((0x0140)) ] ||
    fail "$name" "DllCharacteristics ${characteristics:-missing} lack DYNAMIC_BASE or NX_COMPAT"

  base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$headers")
  entry=$(awk '$1 == "AddressOfEntryPoint" { print $2 }' <<<"$headers")
  driver_entry=$($nm "$image" | awk '$3 == "DriverEntry" { print $1 }')
  if [ -z "$driver_entry" ]; then
    fail "$name" "no DriverEntry symbol"
  elif [ $((16#$base + 16#$entry)) -ne $((16#$driver_entry)) ]; then
    fail "$name" "entry point is not DriverEntry"
  fi

  exports=$(awk '/Export Directory/ { print $3, $4 }' <<<"$headers")
  [ "$exports" = "0000000000000000 00000000" ] || fail "$name" "has an export table ($exports)"

  while read -r dll; do
    case "${dll,,}" in
      ntoskrnl.exe | hal.dll | hidclass.sys) ;;
      *) fail "$name" "imports from $dll" ;;
    esac
  done < <(awk '/DLL Name:/ { print $3 }' <<<"$headers")
  grep -q 'DLL Name: ntoskrnl.exe' <<<"$headers" || fail "$name" "does not import ntoskrnl.exe"

  if $nm "$image" | grep -q '_GLOBAL__sub_I_'; then fail "$name" "has static constructors"; fi

  pdata=$(awk '$1 == "Entry" && $2 == "3" { print $4 }' <<<"$headers")
  if [ -z "$pdata" ] || [ $((16#$pdata)) -eq 0 ] || [ $((16#$pdata % 12)) -ne 0 ]; then
    fail "$name" "no exception directory (size ${pdata:-missing}): built without unwind data"
  else
    uncovered=$(unwind_uncovered "$image" "$headers" | tr '\n' ' ')
    [ -z "$uncovered" ] || fail "$name" "functions without unwind data: $uncovered"
  fi
  [ $status -eq 0 ] && echo "ok $name"
done
exit $status
