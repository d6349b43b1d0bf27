#!/usr/bin/env bash
# Makes the release folder with scripts/package (the presets are built by now, so it only packs),
# checks that every version the release shows is the root CMakeLists.txt's, and installs, upgrades
# and uninstalls the setup program under Wine (tests/wine/package).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
status=0
bash scripts/package || exit 1
/usr/bin/python3 tests/wine/package/check_versions.py "$root" "$root/dist/release" \
  "$root/build/win32/skin/expected.json" || status=1
bash scripts/wine-prefix "$root/build/win32/wineprefix" || exit 1
timeout 600 /usr/bin/python3 tests/wine/package/package_wine_test.py --prefix "$root/build/win32/wineprefix" \
  --release "$root/dist/release" --probe "$root/build/win32/tests/wine/ui/ui_probe.exe" \
  --work "$root/build/package-wine" || status=1
rm -rf "$root/build/package-wine"
exit $status
