#!/usr/bin/env bash
# Builds a Windows tree (kavrolink.dll, kavrodevinfo.dll and the tests) with the mingw-w64
# cross compiler and runs its tests under Wine, in a fresh prefix made for this run.
#   scripts/test-windows.sh              build/windows, 32-bit, in a 32-bit prefix
#   scripts/test-windows.sh --arch x64   build/windows64, x64, in a 64-bit prefix
#   KAVRO_WERROR=OFF scripts/test-windows.sh
# Installs nothing: scripts/deps.sh --all brings the cross compilers and Wine. Exits non-zero
# when anything fails, the export table of kavrolink.dll included.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=x86
if [ "${1:-}" = "--arch" ] && [ $# -ge 2 ]; then arch=$2; shift 2; fi
case "$arch" in
    x86) triple=i686-w64-mingw32; toolchain=cmake/mingw-i686.cmake; tree=build/windows
         winearch=win32; loader=wine ;;
    x64) triple=x86_64-w64-mingw32; toolchain=cmake/mingw-x86_64.cmake; tree=build/windows64
         winearch=win64; loader=/usr/lib/wine/wine64
         command -v wine64 >/dev/null && loader=wine64 ;;
    *) echo "usage: $0 [--arch x86|x64]" >&2; exit 2 ;;
esac

for tool in $triple-g++-posix $triple-windres $triple-objdump wine wineboot wineserver "$loader"; do
    command -v "$tool" >/dev/null || {
        echo "test-windows: $tool is missing (scripts/deps.sh --all installs it)" >&2
        exit 1
    }
done

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
# The 32-bit tree's installer carries the x64 DLLs too, and tests both hosts side by side,
# when the x64 tree has been built (scripts/test.sh builds and tests it first).
x64_tree=()
if [ "$arch" = x86 ] && [ -f build/windows64/src/platform/win32/kavrolink.dll ]; then
    x64_tree=(-DKAVRO_X64_TREE="$PWD/build/windows64")
fi
cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR="${KAVRO_WERROR:-ON}" "${x64_tree[@]}"

# A new prefix for this run (wineboot -i once); the build's test discovery runs in it too.
scripts/wine-run.sh --tree "$tree" --arch "$winearch" --fresh >/dev/null
trap 'scripts/wine-run.sh --tree "$tree" --stop' EXIT
# One wineserver for the whole run, build included (see wine-run.sh --serve): left to itself
# it exits a few seconds after its last client, and a program started while it shuts down
# fails at once ("a wine server seems to be running, but I cannot connect to it").
scripts/wine-run.sh --tree "$tree" --serve

cmake --build "$tree" -j "$jobs"

# The export tables: exactly the ten names and ordinals (the same names on both architectures,
# the four decorated ones included), the four entry points of the COM server, and only system
# DLLs imported by either.
objdump=$triple-objdump
exported() {
    "$objdump" -p "$1" |
        sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^\s*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | sort -n
}
dll="$tree/src/platform/win32/kavrolink.dll"
devinfo="$tree/src/platform/win32/kavrodevinfo.dll"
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
exports=$(exported "$dll")
if [ "$exports" != "$expected" ]; then
    echo "test-windows: kavrolink.dll exports differ from the table (index = ordinal - 1):" >&2
    diff <(echo "$expected") <(echo "$exports") >&2 || true
    exit 1
fi
expected_devinfo="DllCanUnloadNow
DllGetClassObject
DllRegisterServer
DllUnregisterServer"
exports=$(exported "$devinfo" | cut -d' ' -f2- | sort)
if [ "$exports" != "$expected_devinfo" ]; then
    echo "test-windows: kavrodevinfo.dll exports differ from the four entry points:" >&2
    diff <(echo "$expected_devinfo") <(echo "$exports") >&2 || true
    exit 1
fi
case "$arch" in x86) machine="i386," ;; x64) machine="i386:x86-64," ;; esac
for file in "$dll" "$devinfo"; do
    "$objdump" -f "$file" | grep "architecture: $machine" >/dev/null || {
        echo "test-windows: $file is not built for $machine" >&2
        exit 1
    }
    imports=$("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    for name in $imports; do
        case "$name" in
            kernel32.dll|user32.dll|advapi32.dll|ole32.dll|oleaut32.dll|shell32.dll|msvcrt.dll) ;;
            *) echo "test-windows: $(basename "$file") imports $name, not a system DLL" >&2; exit 1 ;;
        esac
    done
    echo "$(basename "$file") ($arch): exports checked; imports: $(echo $imports)"
done

# The prefix first on its own: kavrodevinfo.dll registered with regsvr32, the device file and
# Debug written with `wine reg` (the win32 tests also take this step as their ctest fixture).
ctest --test-dir "$tree" --output-on-failure -R '^win32\.setup$'
# The Wine programs share one prefix; a few at a time keeps wineserver responsive.
ctest --test-dir "$tree" --output-on-failure -j 4 --timeout 300
