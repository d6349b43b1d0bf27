#!/usr/bin/env bash
# Installs the real OndraHid_0.sys with our devcon.exe into Wine's driver host, under Wine's HID
# class driver, the way Instavel does (a 64-bit devcon.exe, the INF named from the folder it runs
# in), then checks the device through the HID class: one root device, attributes, descriptor and the
# report 6 loop-back (tests/drivers_image/hid_loopback.cpp). devcon.exe's image, its failures and
# its repeated install and update are checked here too. Wine has no mouse class driver, so the
# mouse filter is only loaded as a service and unloaded again: its DriverEntry and unload run.
# Each run starts from a fresh copy of a template prefix, because a device once removed is not
# started again in the same prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build/drivers
dist=$build/dist
program=$build/tests/drivers_image/hid_loopback.exe
for f in "$program" "$dist/devcon.exe" "$dist/OndraHid_0.inf" "$dist/OndraHid_0.sys" "$dist/OndraMouFiltr_0.inf"; do
  [ -f "$f" ] || { echo "missing $f: build the drivers preset first"; exit 1; }
done
status=0
check() { # check WHAT: the last command's success as one line
  if [ "$1" -eq 0 ]; then echo "ok   $2"; else echo "FAIL $2"; status=1; fi
}

# devcon.exe ships beside the drivers: 64-bit (a 32-bit process cannot install devices on 64-bit
# Windows), a console program, and with the runtime linked in it needs only system DLLs.
headers=$(x86_64-w64-mingw32-objdump -p "$dist/devcon.exe")
grep -q 'Magic[[:space:]]*020b' <<<"$headers" && grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers"
check $? "devcon.exe is a 64-bit console program"
imports=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$headers" | sort | tr '\n' ' ')
[ "$imports" = "ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL NEWDEV.DLL SETUPAPI.DLL " ]
check $? "devcon.exe imports only ADVAPI32, KERNEL32, msvcrt, newdev and SETUPAPI (it imports: $imports)"

# The IDs as the INF files name them (a host test keeps the INFs and the code in step).
model_id() { awk -v section="$2" '$0 == section { getline; sub(/.*, */, ""); sub(/\r$/, ""); print; exit }' "$1"; }
root_id=$(model_id "$dist/OndraHid_0.inf" '[OndraHid_Models.NTamd64]')
mouse_id=$(model_id "$dist/OndraMouFiltr_0.inf" '[OndraMouFiltr_Models.NTamd64]')
[ -n "$root_id" ] && [ -n "$mouse_id" ] || { echo "FAIL no hardware IDs in the INF files"; exit 1; }

template=$build/wineprefix
bash "$root/scripts/wine-prefix" "$template"
run=$build/wineprefix-hid
rm -rf "$run"
cp -a --reflink=auto "$template" "$run"

export WINEPREFIX=$run WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Ends this prefix's own wineserver (and with it the driver host) however the stage ends.
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$run"; }
trap cleanup EXIT

# devcon WHAT RC PATTERN ARGS...: runs devcon.exe in dist/ and expects exit code RC and one line,
# matching PATTERN, on standard output for RC 0 and on standard error otherwise, the other empty.
devcon() {
  local what=$1 want=$2 pattern=$3 rc=0
  shift 3
  (cd "$dist" && timeout 120 wine devcon.exe "$@" </dev/null >"$run/out" 2>"$run/err") || rc=$?
  local said=$run/out quiet=$run/err
  [ "$want" -eq 0 ] || { said=$run/err; quiet=$run/out; }
  local lines
  lines=$(tr -d '\r' <"$said" | grep -c '' || true)
  if [ "$rc" -eq "$want" ] && [ "$lines" -eq 1 ] && [ ! -s "$quiet" ] && tr -d '\r' <"$said" | grep -Eq "$pattern"; then
    echo "ok   $what"
  else
    echo "FAIL $what: exit $rc, said: $(cat "$run/out" "$run/err")"
    status=1
  fi
}
devcon "devcon install with a missing INF fails at reading it" 1 \
  'reading the setup class of [A-Z]:.*\\missing\.inf failed: Win32 error 2 ' install missing.inf "$root_id"
devcon "devcon install makes the root device and installs the INF named from the current folder" 0 \
  'installed [A-Z]:.*\\dist\\OndraHid_0\.inf on a new root device with hardware ID ' install OndraHid_0.inf "$root_id"
devcon "a second devcon install puts the driver on the device already there" 0 \
  'was there already; installed ' install OndraHid_0.inf "$root_id"
devcon "devcon update installs the INF on the present device" 0 \
  'installed [A-Z]:.*OndraHid_0\.inf on 1 device with hardware ID ' update OndraHid_0.inf "$root_id"
# Wine's HID class driver presents one collection for the whole device, so the absolute mouse's
# collection, the filter's device on Windows, does not exist here.
devcon "devcon update with no such device present says so" 1 \
  'no present device has hardware ID HID\\Vid_1bcf&Pid_05e3&Col02$' update OndraMouFiltr_0.inf "$mouse_id"

timeout 150 wine "$program" </dev/null || status=1

# What the uninstaller asks of devcon, for real: the root device goes (and a second run finds
# nothing to remove), the mouse class keeps its filter lists, and the driver store is asked for
# our packages (Wine's store may hold none: whatever it holds of ours is deleted).
devcon "devcon remove takes the root device away" 0 \
  "^devcon: removed 1 device with hardware ID " remove "$root_id"
devcon "a second devcon remove finds nothing left" 0 'no device has hardware ID .*; nothing removed$' remove "$root_id"
devcon "devcon remove refuses a hardware ID Windows would not take" 2 \
  'the hardware ID is 30000 characters long' remove "$(printf 'A%.0s' $(seq 30000))"
devcon "devcon install refuses a hardware ID with a quote and a line break" 2 \
  'holds a character Windows does not take' install OndraHid_0.inf "ROOT\\TW3\"
X"
devcon "devcon remove-class-filter leaves a class without our filter as it is" 0 \
  'OndraMouFiltr_0 is no class filter of .*OndraMouFiltr_0\.inf; nothing changed$' \
  remove-class-filter OndraMouFiltr_0.inf OndraMouFiltr_0
devcon "devcon delete-driver deletes what the driver store holds of ours" 0 \
  '(deleted [0-9]+ driver packages? of|no driver package of) OndraHid_0\.inf' delete-driver OndraHid_0.inf

# The 64-bit sc: the 32-bit one marks the service 32-bit and the driver host then fails.
sc() { timeout 60 /usr/lib/wine/wine64 sc "$@" </dev/null; }
cp "$dist/OndraMouFiltr_0.sys" "$run/drive_c/windows/system32/drivers/"
sc create OndraMouFiltr_0 type= kernel start= demand binPath= 'C:\windows\system32\drivers\OndraMouFiltr_0.sys' >/dev/null || true
wait_state() { # wait_state STATE: polls the service for up to 15 s
  for _ in $(seq 30); do
    sc query OndraMouFiltr_0 | grep -q "$1" && return 0
    sleep 0.5
  done
  return 1
}
sc start OndraMouFiltr_0 >/dev/null || true
if wait_state RUNNING; then echo "ok   OndraMouFiltr_0.sys loads in the driver host"; else echo "FAIL OndraMouFiltr_0.sys does not load"; status=1; fi
sc stop OndraMouFiltr_0 >/dev/null || true
if wait_state STOPPED; then echo "ok   OndraMouFiltr_0.sys unloads"; else echo "FAIL OndraMouFiltr_0.sys does not unload"; status=1; fi
exit $status
