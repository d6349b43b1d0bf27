#!/usr/bin/env bash
# Loads the real OndraHid_0.sys into Wine's driver host under Wine's HID class driver: registers the
# root device and installs the INF as devcon does, then checks attributes, descriptor and the
# report 6 loop-back (tests/drivers_image/hid_loopback.cpp). Wine has no mouse class driver, so the
# mouse filter is only loaded as a service and unloaded again: its DriverEntry and unload run.
# Each run starts from a fresh copy of a template prefix, because a device once removed is not
# started again in the same prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build/drivers
program=$build/tests/drivers_image/hid_loopback.exe
inf=$build/dist/OndraHid_0.inf
for f in "$program" "$inf" "$build/dist/OndraHid_0.sys"; do
  [ -f "$f" ] || { echo "missing $f: build the drivers preset first"; exit 1; }
done

template=$build/wineprefix
bash "$root/scripts/wine-prefix" "$template"
run=$build/wineprefix-hid
rm -rf "$run"
cp -a --reflink=auto "$template" "$run"

export WINEPREFIX=$run WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Ends this prefix's own wineserver (and with it the driver host) however the stage ends.
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$run"; }
trap cleanup EXIT
status=0
timeout 150 wine "$program" "$(winepath -w "$inf")" </dev/null || status=$?

# The 64-bit sc: the 32-bit one marks the service 32-bit and the driver host then fails.
sc() { timeout 60 /usr/lib/wine/wine64 sc "$@" </dev/null; }
cp "$build/dist/OndraMouFiltr_0.sys" "$run/drive_c/windows/system32/drivers/"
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
