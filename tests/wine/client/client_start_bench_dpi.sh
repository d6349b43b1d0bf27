#!/bin/sh
# The start-up figure with the system DPI at DPI (the skin of another scale is read): the benchmark
# run in a copy of the template prefix whose LogPixels is set, since Wine reads it only when the
# prefix's wineserver starts.
#   client_start_bench_dpi.sh TEMPLATE_PREFIX BENCH_EXE DPI
set -eu
template=$1 bench=$2 dpi=$3
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cp -a --reflink=auto "$template" "$WINEPREFIX"
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1
wineserver -k >/dev/null 2>&1 || true
wineserver -w
echo "(system DPI $dpi)"
wine "$bench" </dev/null
