#!/usr/bin/env bash
# Builds the packages from a clean tree of their own:
#   the Debian packages libkavrolink1, libkavrolink-dev and kavro (cpack -G DEB in
#   build/package-linux, configured for /usr with its configuration in /etc), and
#   kavrolink-setup.exe (makensis in build/package-windows, the mingw-w64 cross build, with
#   the x64 DLLs of build/package-windows64) and the developer kits
#   kavrolink-<version>-win32.zip and kavrolink-<version>-win64.zip beside it,
# and copies them into out/packages (or --out DIR). Prints where they are.
#   scripts/package.sh                  both
#   scripts/package.sh --deb            only the Debian packages
#   scripts/package.sh --windows        only the Windows installer
#   scripts/package.sh --out DIR --build-dir DIR   other folders (the build folder is emptied)
# Installs the Debian packages it needs when they are missing (scripts/deps.sh; with --all
# for the Windows installer). Should the cross compiler or makensis still be missing, the
# installer is skipped with a note; asked for alone, it is an error then.
# KAVRO_PACKAGE_JOBS sets the number of build jobs (default: one per processor).
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
# Folders given on the command line are taken from where the script was called.
from_caller() { case "$1" in /*) echo "$1" ;; *) echo "$caller/$1" ;; esac; }

want_deb=1 want_win=1 asked_win=0
out=out/packages
build_linux=build/package-linux
build_windows=build/package-windows
while [ $# -gt 0 ]; do
  case "$1" in
    --deb) want_deb=1 want_win=0 ;;
    --windows) want_deb=0 want_win=1 asked_win=1 ;;
    --out) out=$(from_caller "$2"); shift ;;
    --build-dir) build_linux=$(from_caller "$2") build_windows=$build_linux; shift ;;
    *) echo "usage: $0 [--deb|--windows] [--out DIR] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done
# What the builds need, installed when missing (the cross compiler, Wine and nsis are among
# the extra packages).
if [ "$want_win" = 1 ]; then scripts/deps.sh --all; else scripts/deps.sh; fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${KAVRO_PACKAGE_JOBS:-$(nproc)}  # build jobs

# A clean tree: the build folder is made afresh, but only one that this script made (it
# holds CMakeCache.txt and our mark) or an empty one is ever removed.
fresh_tree() {
  local dir=$1
  if [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ] && [ ! -f "$dir/.kavro-package-tree" ]; then
    echo "package: $dir exists and was not made by this script; give another --build-dir" >&2
    exit 2
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  : >"$dir/.kavro-package-tree"
}

if [ "$want_deb" = 1 ]; then
  for tool in dpkg-shlibdeps dpkg-buildflags fakeroot; do
    command -v "$tool" >/dev/null ||
      { echo "package: $tool is missing (scripts/deps.sh installs dpkg-dev and fakeroot)" >&2; exit 1; }
  done
  fresh_tree "$build_linux"
  # Debian's build flags, with all hardening (fortify, stack protector, relro, bindnow, PIE).
  export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  cmake -S . -B "$build_linux" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_SYSCONFDIR=/etc \
        -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF -DKAVRO_WERROR="${KAVRO_WERROR:-OFF}" \
        >/dev/null
  cmake --build "$build_linux" -j "$jobs"
  # fakeroot: the files of the packages belong to root whoever builds them.
  (cd "$build_linux" && fakeroot cpack -G DEB >/dev/null)
  debs=("$build_linux"/packages/*.deb)
  [ ${#debs[@]} -eq 3 ] || { echo "package: cpack made ${#debs[@]} packages, not 3" >&2; exit 1; }
  rm -f "$out"/*.deb
  cp "${debs[@]}" "$out/"
fi

if [ "$want_win" = 1 ]; then
  missing=""
  for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix makensis; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
  done
  if [ -n "$missing" ]; then
    echo "package: no kavrolink-setup.exe:$missing missing (scripts/deps.sh --all)" >&2
    [ "$asked_win" = 0 ] || exit 1
  else
    [ "$build_windows" != "$build_linux" ] || build_windows=$build_linux-windows
    build_windows64=$build_windows"64"
    # The x64 DLLs and their kit first: the 32-bit tree's installer carries them.
    fresh_tree "$build_windows64"
    cmake -S . -B "$build_windows64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
          -DCMAKE_BUILD_TYPE=Release -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF \
          -DKAVRO_WERROR="${KAVRO_WERROR:-OFF}" >/dev/null
    cmake --build "$build_windows64" -j "$jobs" --target kavrolink-kit
    fresh_tree "$build_windows"
    cmake -S . -B "$build_windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=Release -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF \
          -DKAVRO_X64_TREE="$(cd "$build_windows64" && pwd)" \
          -DKAVRO_WERROR="${KAVRO_WERROR:-OFF}" >/dev/null
    cmake --build "$build_windows" -j "$jobs" --target kavrolink-setup kavrolink-kit
    rm -f "$out"/kavrolink-*-win32.zip "$out"/kavrolink-*-win64.zip
    cp "$build_windows/kavrolink-setup.exe" "$build_windows"/kavrolink-*-win32.zip \
       "$build_windows64"/kavrolink-*-win64.zip "$out/"
  fi
fi

echo "packages in $out:"
ls -1 "$out" | sed 's/^/  /'
