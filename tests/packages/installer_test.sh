#!/usr/bin/env bash
# kavrolink-setup.exe under Wine, in a prefix of its own (made fresh, dropped at the end):
# a silent install with /DEVICEINFO=, the Windows integration tests against the installed
# kavrolink.dll and the COM server that the installer registered, then the silent uninstall,
# after which nothing that the installer added is left.
#   installer_test.sh WINE_RUN TREE SETUP DLL INTEGRATION FIXTURE_WIN
# TREE is the folder whose prefix the test uses (not the Windows build tree, whose prefix the
# other Windows tests share); DLL the build's kavrolink.dll; FIXTURE_WIN the fixture folder of the Windows tests
# (setup_wine.sh), in its Windows form.
set -euo pipefail
run=$1 tree=$2 setup=$3 dll=$4 integration=$5 fixture_win=$6

fail() { echo "installer test: $*" >&2; exit 1; }
wreg() { "$run" --tree "$tree" --wine reg "$@" 2>/dev/null | tr -d '\r'; }
has_key() { "$run" --tree "$tree" --wine reg query "$1" >/dev/null 2>&1; }

key='HKLM\Software\Tarnwick\Vistane\Kavro'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kavrolink'
clsid='HKCR\CLSID\{68961B23-E3E2-4D7C-9072-6363436C1B25}'
devices_win="$fixture_win\\devices.ini"

mkdir -p "$tree"
prefix=$("$run" --tree "$tree" --fresh)
trap '"$run" --tree "$tree" --stop' EXIT
settle() { WINEPREFIX="$prefix" wineserver -w; }
instdir="$prefix/drive_c/Program Files/Tarnwick/Kavro"
instdir_win='C:\Program Files\Tarnwick\Kavro'

# A fresh prefix holds nothing of kavrolink.
for k in "$key" "$clsid" "$uninstall_key" 'HKLM\Software\Tarnwick'; do
  if has_key "$k"; then fail "the fresh prefix already has $k"; fi
done

# What the SE links of the integration tests need from the machine (as win32.setup writes
# it): a document type whose program is the fixture's recording program.
wreg add 'HKCR\.kvdoc' /ve /d kavro.testdocument /f >/dev/null
wreg add 'HKCR\kavro.testdocument\shell\open\command' /ve \
     /d "\"$fixture_win\\help\\kavro_record_args.exe\" \"%1\"" /f >/dev/null

# The silent install.
"$run" --tree "$tree" "$setup" /S "/DEVICEINFO=$devices_win" || fail "setup /S exited $?"
settle
for f in kavrolink.dll kavrodevinfo.dll uninstall.exe; do
  [ -f "$instdir/$f" ] || fail "no $instdir/$f after the install"
done
cmp -s "$instdir/kavrolink.dll" "$dll" ||
  fail "the installed kavrolink.dll is not the one of this build"
server=$(wreg query "$clsid\\InprocServer32" /ve)
grep -qiF "$instdir_win\\kavrodevinfo.dll" <<<"$server" ||
  fail "the COM server is not registered from the install folder: $server"
value=$(wreg query "$key" /v DeviceInfo)
grep -qF "$devices_win" <<<"$value" || fail "DeviceInfo is not $devices_win: $value"
wreg query "$uninstall_key" /v UninstallString | grep -iF "$instdir_win\\uninstall.exe" >/dev/null ||
  fail "no uninstall entry"
echo "installed into $instdir_win; COM server and DeviceInfo registered"

# The integration tests, against the installed DLL and the registered server.
"$run" --tree "$tree" "$integration" "--fixture=$fixture_win" \
       "--library=$instdir_win\\kavrolink.dll" || fail "the integration tests failed"
settle

# The silent uninstall (it runs a copy of itself from the temporary folder: wait for it).
"$run" --tree "$tree" "$instdir_win\\uninstall.exe" /S || fail "uninstall /S exited $?"
settle
[ ! -e "$instdir" ] || fail "the uninstall left $instdir: $(ls -A "$instdir")"
[ ! -e "$prefix/drive_c/Program Files/Tarnwick" ] || fail "the uninstall left the Tarnwick folder"
for k in "$clsid" "$key" 'HKLM\Software\Tarnwick' "$uninstall_key"; do
  if has_key "$k"; then fail "the uninstall left $k: $(wreg query "$k" /s)"; fi
done
echo "uninstalled: no file, COM registration, value or key of the installer is left"
