#!/usr/bin/env bash
# Loads the real OndraHid_0.sys into Wine's driver host under Wine's HID class driver: registers the
# root device and installs the INF as devcon does, then checks attributes, descriptor and the
# report 6 loop-back (tests/drivers_image/hid_loopback.cpp). Each run starts from a fresh copy of a
# template prefix, because a device once removed is not started again in the same prefix.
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
status=0
timeout 150 wine "$program" "$(winepath -w "$inf")" </dev/null || status=$?
wineserver -k >/dev/null 2>&1 || true
rm -rf "$run"
exit $status
