#!/usr/bin/env bash
# Builds the Windows tree (kavrolink.dll, kavrodevinfo.dll and the tests) with the mingw-w64
# cross compiler and runs its tests under Wine, in a fresh 32-bit prefix made for this run.
#   scripts/test-windows.sh            build/windows, every test
#   KAVRO_WERROR=OFF scripts/test-windows.sh
# Installs nothing: scripts/deps.sh --all brings the cross compiler and Wine. Exits non-zero
# when anything fails, the export table of kavrolink.dll included.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in i686-w64-mingw32-g++-posix i686-w64-mingw32-windres i686-w64-mingw32-objdump \
            wine wineboot wineserver; do
    command -v "$tool" >/dev/null || {
        echo "test-windows: $tool is missing (scripts/deps.sh --all installs it)" >&2
        exit 1
    }
done

tree=build/windows
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR="${KAVRO_WERROR:-ON}"

# A new prefix for this run (wineboot -i once); the build's test discovery runs in it too.
scripts/wine-run.sh --tree "$tree" --fresh >/dev/null
trap 'scripts/wine-run.sh --tree "$tree" --stop' EXIT
# One wineserver for the whole run, build included (see wine-run.sh --serve): left to itself
# it exits a few seconds after its last client, and a program started while it shuts down
# fails at once ("a wine server seems to be running, but I cannot connect to it").
scripts/wine-run.sh --tree "$tree" --serve

cmake --build "$tree" -j "$jobs"

# The export table: exactly the ten names and ordinals, and only system DLLs imported.
dll="$tree/src/platform/win32/kavrolink.dll"
exports=$(i686-w64-mingw32-objdump -p "$dll" |
          sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
          sort -n)
expected="0 KAVROLookupLinkIDByName
1 KAVROGetLinkHelpType
2 KAVROLink
3 KAVROLinkEx
4 KAVROLookupLinkIDByNameEx
5 _KAVROPreLinkTestLink@8
6 KAVROPreLinkTestLinkEx
7 _KavroHandleContextSensitiveHelp@12
8 _KavroHandleHelpButton@12
9 _KavroValidateLink@8"
if [ "$exports" != "$expected" ]; then
    echo "test-windows: kavrolink.dll exports differ from the table (index = ordinal - 1):" >&2
    diff <(echo "$expected") <(echo "$exports") >&2 || true
    exit 1
fi
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for name in $imports; do
    case "$name" in
        kernel32.dll|user32.dll|advapi32.dll|ole32.dll|oleaut32.dll|shell32.dll|msvcrt.dll) ;;
        *) echo "test-windows: kavrolink.dll imports $name, not a system DLL" >&2; exit 1 ;;
    esac
done
echo "kavrolink.dll: the ten exports; imports: $(echo $imports)"

# The prefix first on its own: kavrodevinfo.dll registered with regsvr32, the device file and
# Debug written with `wine reg` (the win32 tests also take this step as their ctest fixture).
ctest --test-dir "$tree" --output-on-failure -R '^win32\.setup$'
# The Wine programs share one prefix; a few at a time keeps wineserver responsive.
ctest --test-dir "$tree" --output-on-failure -j 4 --timeout 300
