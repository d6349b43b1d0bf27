#!/usr/bin/env bash
# The release as a user gets it, signed and unsigned (the presets are built by now, so
# scripts/package only packs):
# - without signing options the package carries no signature;
# - with a throwaway code-signing certificate made here with openssl, every program and library
#   shipped, the setup's helper, every NSIS plug-in packed and the setup program carry a SHA-256
#   Authenticode signature that `osslsigncode verify` accepts against that certificate (the
#   uninstaller, which only exists once the setup has written it, is verified after the Wine
#   install);
# - every version the release shows is the root CMakeLists.txt's;
# - the signed setup installs, upgrades and uninstalls under Wine (tests/wine/package), and a
#   variant of it with devcon.exe and Crelink.dll replaced by recorders and a newer DriverVer shows
#   what Instavel and the uninstaller ask of devcon.exe.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
status=0
check() { # check STATUS WHAT
  if [ "$1" -eq 0 ]; then echo "ok   $2"; else echo "FAIL $2"; status=1; fi
}
work=$root/build/package-test
rm -rf "$work"
mkdir -p "$work"

has_signature() { osslsigncode extract-signature -in "$1" -out "$work/extracted.der" >/dev/null 2>&1; }

bash scripts/package >"$work/unsigned.log" 2>&1 || { cat "$work/unsigned.log"; exit 1; }
layout=$(ls -d "$root"/build/package/Tavvix_TW3_*/)
unsigned=0
for f in "$layout"*.exe "$layout"*.dll "$layout"*.sys "$root/dist/release/Tavvix_TW3_Setup.exe"; do
  if has_signature "$f"; then echo "     $f is signed"; unsigned=1; fi
done
check $unsigned "without signing options no file of the package is signed"

# A throwaway certificate for code signing: self-signed, so it is its own root for the checks.
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=TW3 throwaway code signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
check $? "openssl makes a throwaway code-signing certificate"
bash scripts/package --sign-cert "$work/cert.pem" --sign-key "$work/key.pem" >"$work/signed.log" 2>&1 ||
  { cat "$work/signed.log"; exit 1; }

verify() { # verify FILE: a SHA-256 Authenticode signature by the throwaway certificate
  local out
  out=$(osslsigncode verify -in "$1" -CAfile "$work/cert.pem" 2>&1)
  # The exit code says whether it verified; the digest and the signer as osslsigncode prints them.
  [ $? -eq 0 ] && grep -Eqi "digest algorithm *: *sha256" <<<"$out" && grep -q "CN *= *TW3 throwaway code signing\|CN=TW3 throwaway code signing" <<<"$out"
}
expected=()
for f in Tavvix_TW3.exe OndraDll.dll Crelink.dll Kemdo.dll Instavel.exe devcon.exe OndraHid_0.sys OndraMouFiltr_0.sys; do
  expected+=("$layout$f")
done
expected+=("$root/build/package/SetupAid.exe")
plugins=(/usr/share/nsis/Plugins/x86-unicode/*.dll)
for f in "${plugins[@]}"; do expected+=("$root/build/package/plugins/$(basename "$f")"); done
expected+=("$root/dist/release/Tavvix_TW3_Setup.exe")
bad=()
for f in "${expected[@]}"; do verify "$f" || bad+=("${f#"$root"/}"); done
[ ${#bad[@]} -eq 0 ]
check $? "osslsigncode verifies the signature of all ${#expected[@]}: the 8 shipped binaries, SetupAid, ${#plugins[@]} NSIS plug-ins and the setup${bad[*]:+ (not: ${bad[*]})}"
# The release zip holds the signed files as they are installed.
/usr/bin/python3 -m zipfile -e "$(ls "$root"/dist/release/Tavvix_TW3_*.zip)" "$work/zip"
zipped=0
for f in "$work"/zip/*/*.exe "$work"/zip/*/*.dll "$work"/zip/*/*.sys; do verify "$f" || zipped=1; done
check $zipped "every program, library and driver image in the release zip is signed"

/usr/bin/python3 tests/wine/package/check_versions.py "$root" "$root/dist/release" \
  "$root/build/win32/skin/expected.json" || status=1

# The recorders' variant: the same layout with devcon.exe and Crelink.dll replaced by the
# recorders of Instavel's Wine test, and both INF files one driver version newer than any build.
standin=$root/build/win32/tests/wine/installer/standin
variant=$work/variant/$(basename "$layout")
mkdir -p "$(dirname "$variant")"
cp -r "$layout" "$variant"
cp "$standin/devcon.exe" "$standin/Crelink.dll" "$variant/"
quad=$(sed -n 's/^DriverVer *= *[^,]*,\([0-9.]*\).*/\1/p' "$variant/OndraHid_0.inf")
newer=$(awk -F. '{ printf "%d.%d.%d.%d", $1, $2, $3, $4 + 1 }' <<<"$quad")
sed -i "s|^DriverVer *=.*|DriverVer   = 12/31/2099,$newer|" "$variant/OndraHid_0.inf" "$variant/OndraMouFiltr_0.inf"
version=$(cat "$root/build/win32/version/version.txt")
makensis -V1 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION_QUAD="$(IFS=.; set -- $version 0 0 0; echo "$1.$2.$3.$4")" \
  -DLAYOUT="$variant" -DAID="$root/build/package/SetupAid.exe" -DICON="$root/build/win32/skin/icons/app.ico" \
  -DOUTFILE="$work/recorders_setup.exe" packaging/tw3_setup.nsi
check $? "makensis packs the recorders' variant (driver version $newer)"

bash scripts/wine-prefix "$root/build/win32/wineprefix" || exit 1
timeout 900 /usr/bin/python3 tests/wine/package/package_wine_test.py --prefix "$root/build/win32/wineprefix" \
  --release "$root/dist/release" --probe "$root/build/win32/tests/wine/ui/ui_probe.exe" \
  --recorders-setup "$work/recorders_setup.exe" --aid "$root/build/package/SetupAid.exe" \
  --certificate "$work/cert.pem" --work "$root/build/package-wine" || status=1
rm -rf "$root/build/package-wine"
exit $status
