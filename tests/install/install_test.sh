#!/usr/bin/env bash
# The install, and a consumer built against the installed tree.
#   install_test.sh install      BUILD PREFIX [TOOL]      cmake --install into PREFIX
#   install_test.sh pkg-config   PREFIX WORK CC SOURCE     build with pkg-config's flags, run
#   install_test.sh find-package PREFIX WORK CMAKE SOURCE  build with find_package, run
set -euo pipefail
mode=$1
shift

fail() { echo "install test: $*" >&2; exit 1; }

# A device file whose current device has a help folder with one link named Home (42): the
# consumer asks for it through the installed library.
fixture() {
  local work=$1
  mkdir -p "$work/help"
  printf '[LinkNames]\nHome=42\n[Links]\n42=Home,WL,http://www.example.com/\n' > "$work/help/zvqkav10.kdb"
  printf '[Service]\nCurrentDevice=T#M1\n[#T#M1]\n$HelpDir$=%s/help\n' "$work" > "$work/devices.ini"
}

run_consumer() {
  local work=$1 program=$2
  local out
  out=$(env KAVRO_REGISTRY=/nonexistent KAVRO_DEVICE_INFO="$work/devices.ini" \
        "$program" Home)
  [ "$out" = "Home=42" ] || fail "consumer printed '$out', expected 'Home=42'"
  echo "consumer: $out"
}

case "$mode" in
  install)
    build=$1 prefix=$2 tool=${3:-OFF}
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix"
    libdir=$(dirname "$(find "$prefix" -name 'libkavrolink.so' -print -quit)")
    [ -n "$libdir" ] && [ "$libdir" != . ] || fail "no libkavrolink.so under $prefix"
    for f in "$prefix/include/kavrolink.h" "$libdir/pkgconfig/kavrolink.pc" \
             "$libdir/cmake/kavrolink/kavrolinkConfig.cmake" \
             "$libdir/cmake/kavrolink/kavrolinkConfigVersion.cmake"; do
      [ -f "$f" ] || fail "missing $f"
    done
    # The library exports the link functions and the BSTR functions, and nothing of the core.
    exports=$(nm -D --defined-only "$libdir/libkavrolink.so" | awk '{print $3}' | sort)
    for s in KAVROLink KAVROLinkEx KAVROLookupLinkIDByName KAVROLookupLinkIDByNameEx \
             KAVROGetLinkHelpType KAVROPreLinkTestLink KAVROPreLinkTestLinkEx \
             KavroHandleContextSensitiveHelp KavroHandleHelpButton KavroValidateLink \
             SysAllocString SysAllocStringLen SysStringLen SysFreeString KavroSetWindowQueries; do
      grep -qx "$s" <<<"$exports" || fail "libkavrolink.so does not export $s"
    done
    if grep -q '^_Z' <<<"$exports"; then fail "libkavrolink.so exports C++ symbols"; fi
    if [ "$tool" = ON ]; then
      [ -x "$prefix/bin/kavro" ] || fail "missing $prefix/bin/kavro"
      "$prefix/bin/kavro" --version | grep '^kavro ' >/dev/null || fail "the installed kavro does not run"
    fi
    echo "installed into $prefix"
    ;;
  pkg-config)
    prefix=$1 work=$2 cc=$3 source=$4
    rm -rf "$work" && mkdir -p "$work"
    fixture "$work"
    pc=$(dirname "$(find "$prefix" -name kavrolink.pc -print -quit)")
    export PKG_CONFIG_PATH="$pc" PKG_CONFIG_LIBDIR="$pc"
    pkg-config --exists kavrolink || fail "pkg-config does not find kavrolink in $pc"
    [ "$(pkg-config --modversion kavrolink)" = "$(sed -n 's/^Version: //p' "$pc/kavrolink.pc")" ] \
      || fail "pkg-config reports another version"
    # The file names the tree it lies in, wherever that is.
    [ "$(cd "$(pkg-config --variable=includedir kavrolink)" && pwd -P)" = \
      "$(cd "$prefix/include" && pwd -P)" ] || fail "includedir is not $prefix/include"
    # shellcheck disable=SC2046
    "$cc" -std=c11 -Wall -Wextra -Werror -o "$work/consumer" "$source" \
      $(pkg-config --cflags --libs kavrolink)
    LD_LIBRARY_PATH="$(pkg-config --variable=libdir kavrolink)" run_consumer "$work" "$work/consumer"
    ;;
  find-package)
    prefix=$1 work=$2 cmake=$3 source=$4
    rm -rf "$work" && mkdir -p "$work"
    fixture "$work"
    "$cmake" -S "$source" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
    "$cmake" --build "$work/build" >/dev/null
    # The imported target carries the installed library's location into the program's RPATH.
    run_consumer "$work" "$work/build/consumer"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
