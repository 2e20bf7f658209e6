#!/usr/bin/env bash
# kavrolink-setup.exe on 64-bit Windows: one silent install in a fresh 64-bit Wine prefix
# (wine64 with wine32), after which a 32-bit host and an x64 host each open links of the
# installed suite through their own kavrolink.dll and their own COM server (the 32-bit
# server registered in the 32-bit registry view, the x64 one in the 64-bit view), then the
# silent uninstall, after which neither view holds a key or a value of ours and no file is left.
#   installer64_test.sh WINE_RUN TREE SETUP DLL32 DLL64 INTEGRATION32 INTEGRATION64
#                       FIXTURE32_WIN FIXTURE64_WIN
# TREE is the folder whose prefix the test uses; DLL32 and DLL64 are the two builds'
# kavrolink.dll; INTEGRATION32 and INTEGRATION64 their integration test programs; the
# fixtures are the two trees' fixture folders (setup_wine.sh) in their Windows form: each host
# needs its own, as the link library that its TD links load is of its own architecture.
set -euo pipefail
run=$1 tree=$2 setup=$3 dll32=$4 dll64=$5 integration32=$6 integration64=$7
fixture32_win=$8 fixture64_win=$9

fail() { echo "installer x64 test: $*" >&2; exit 1; }
# The registry in each view: `wine reg` is the 32-bit tool in a 64-bit prefix, `wine64 reg`
# the 64-bit one.
reg32() { "$run" --tree "$tree" --wine reg "$@" 2>/dev/null | tr -d '\r'; }
reg64() { "$run" --tree "$tree" --wine64 reg "$@" 2>/dev/null | tr -d '\r'; }
has_key32() { "$run" --tree "$tree" --wine reg query "$1" >/dev/null 2>&1; }
has_key64() { "$run" --tree "$tree" --wine64 reg query "$1" >/dev/null 2>&1; }

key='HKLM\Software\Tarnwick\Vistane\Kavro'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kavrolink'
clsid='HKCR\CLSID\{68961B23-E3E2-4D7C-9072-6363436C1B25}'
ours=("$key" 'HKLM\Software\Tarnwick' "$clsid" "$uninstall_key")

[ -f "${dll64}" ] || fail "no x64 kavrolink.dll at $dll64 (build the x64 tree first)"
[ -f "${integration64}" ] || fail "no x64 integration tests at $integration64"
mkdir -p "$tree"
prefix=$("$run" --tree "$tree" --arch win64 --fresh)
trap '"$run" --tree "$tree" --stop' EXIT
"$run" --tree "$tree" --serve
[ -d "$prefix/drive_c/windows/syswow64" ] || fail "$prefix is not a 64-bit prefix"
instdir="$prefix/drive_c/Program Files (x86)/Tarnwick/Kavro"
instdir_win='C:\Program Files (x86)\Tarnwick\Kavro'

for k in "${ours[@]}"; do
  if has_key32 "$k"; then fail "the fresh prefix already has $k (32-bit view)"; fi
  if has_key64 "$k"; then fail "the fresh prefix already has $k (64-bit view)"; fi
done

# What the SE links of the integration tests need from the machine, in both views: a
# document type whose program is the recording program (a process of its own, so either
# architecture's build of it serves both hosts).
for tool in reg32 reg64; do
  $tool add 'HKCR\.kvdoc' /ve /d kavro.testdocument /f >/dev/null
  $tool add 'HKCR\kavro.testdocument\shell\open\command' /ve \
        /d "\"$fixture32_win\\help\\kavro_record_args.exe\" \"%1\"" /f >/dev/null
done

# A DeviceInfo that another install left in the 64-bit view only: the uninstall must put it
# back there, and keep that view's key, while the 32-bit view's key, which the installer
# made, goes.
old_devices='C:\Vistane\old64\devices.ini'
reg64 add "$key" /v DeviceInfo /t REG_SZ /d "$old_devices" /f >/dev/null
if has_key32 "$key"; then fail "a value written with wine64 reg is in the 32-bit view"; fi

# One silent install.
"$run" --tree "$tree" "$setup" /S "/DEVICEINFO=$fixture32_win\\devices.ini" ||
  fail "setup /S exited $?"
for f in kavrolink.dll kavrodevinfo.dll uninstall.exe x64/kavrolink.dll x64/kavrodevinfo.dll; do
  [ -f "$instdir/$f" ] || fail "no $instdir/$f after the install"
done
cmp -s "$instdir/kavrolink.dll" "$dll32" || fail "the installed 32-bit kavrolink.dll is not this build's"
cmp -s "$instdir/x64/kavrolink.dll" "$dll64" || fail "the installed x64 kavrolink.dll is not this build's"
server32=$(reg32 query "$clsid\\InprocServer32" /ve)
grep -qiF "$instdir_win\\kavrodevinfo.dll" <<<"$server32" ||
  fail "the 32-bit view's COM server is not the installed 32-bit one: $server32"
server64=$(reg64 query "$clsid\\InprocServer32" /ve)
grep -qiF "$instdir_win\\x64\\kavrodevinfo.dll" <<<"$server64" ||
  fail "the 64-bit view's COM server is not the installed x64 one: $server64"
for tool in reg32 reg64; do
  value=$($tool query "$key" /v DeviceInfo)
  grep -qF "$fixture32_win\\devices.ini" <<<"$value" || fail "$tool: DeviceInfo is not set: $value"
done
echo "installed into $instdir_win (x64 DLLs in x64\\); a COM server and DeviceInfo in each view"

# The 32-bit host: its integration tests against the installed 32-bit DLL and server.
"$run" --tree "$tree" "$integration32" "--fixture=$fixture32_win" \
       "--library=$instdir_win\\kavrolink.dll" || fail "the 32-bit host's integration tests failed"
# The x64 host, against the installed x64 DLL and server. Its fixture's device file names its
# own help folder, whose link library is an x64 one: the 64-bit view's DeviceInfo names that
# file for this run (the uninstaller removes the value it wrote either way).
reg64 add "$key" /v DeviceInfo /t REG_SZ /d "$fixture64_win\\devices.ini" /f >/dev/null
"$run" --tree "$tree" "$integration64" "--fixture=$fixture64_win" \
       "--library=$instdir_win\\x64\\kavrolink.dll" || fail "the x64 host's integration tests failed"

# The silent uninstall (it runs a copy of itself from the temporary folder: wait for it).
"$run" --tree "$tree" "$instdir_win\\uninstall.exe" /S || fail "uninstall /S exited $?"
# The copy removes the folder, then the uninstall entry: a bound of two minutes for both.
for _ in $(seq 1 240); do
  if [ ! -e "$instdir" ] && ! has_key32 "$uninstall_key"; then break; fi
  sleep 0.5
done
[ ! -e "$instdir" ] || fail "the uninstall left $instdir: $(ls -AR "$instdir")"
[ ! -e "$prefix/drive_c/Program Files (x86)/Tarnwick" ] || fail "the uninstall left the Tarnwick folder"
[ ! -e "$prefix/drive_c/Program Files/Tarnwick" ] || fail "a Tarnwick folder is in Program Files"
# The 64-bit view has its earlier value back, and nothing else of ours.
restored=$(reg64 query "$key" /s)
grep -qF "$old_devices" <<<"$restored" || fail "the earlier 64-bit DeviceInfo is not back: $restored"
[ "$(grep -c 'REG_' <<<"$restored")" = 1 ] || fail "the 64-bit view's key holds more: $restored"
reg64 delete 'HKLM\Software\Tarnwick' /f >/dev/null
for k in "${ours[@]}"; do
  if has_key32 "$k"; then fail "the uninstall left $k in the 32-bit view: $(reg32 query "$k" /s)"; fi
  if has_key64 "$k"; then fail "the uninstall left $k in the 64-bit view: $(reg64 query "$k" /s)"; fi
done
echo "uninstalled: the earlier 64-bit DeviceInfo is back, neither view holds anything else of ours, no file is left"
