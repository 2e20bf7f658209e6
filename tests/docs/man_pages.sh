#!/usr/bin/env bash
# The man pages: each renders with groff and with man without a single warning, has a NAME
# line that the whatis index can read, and `cmake --install` puts each in its component.
#   man_pages.sh lint    PAGE...
#   man_pages.sh install BUILD PREFIX TOOL
set -euo pipefail
mode=$1
shift

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case "$mode" in
  lint)
    [ $# -gt 0 ] || fail "no pages given"
    scratch=$(mktemp)
    trap 'rm -f "$scratch"' EXIT
    for page in "$@"; do
      [ -f "$page" ] || fail "no such page: $page"
      # groff and man both warn on standard error and still exit 0: any output there fails.
      # Rendered for a terminal (-Tutf8, where "cannot adjust line" shows), with tbl and
      # without it, as a reader who runs groff on the page by hand would.
      for tbl in -t ""; do
        errors=$(LC_ALL=C.UTF-8 groff -ww $tbl -man -Tutf8 "$page" 2>&1 >/dev/null) ||
          fail "groff failed on $page"
        [ -z "$errors" ] || fail "groff -ww $tbl -man -Tutf8 warns on $page:"$'\n'"$errors"
      done
      text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$scratch") ||
        fail "man -l failed on $page"
      errors=$(cat "$scratch")
      [ -z "$errors" ] || fail "man -l warns on $page:"$'\n'"$errors"
      grep -q '^NAME' <<<"$text" || fail "$page renders without a NAME section"
      grep -q '^SEE ALSO' <<<"$text" || fail "$page renders without a SEE ALSO section"
      lexgrog "$page" >/dev/null || fail "the whatis index cannot read the NAME line of $page"
      echo "ok: $page"
    done
    ;;
  install)
    build=$1 prefix=$2 tool=$3
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix/development" --component development >/dev/null
    [ -f "$prefix/development/share/man/man3/kavrolink.3" ] ||
      fail "component development lacks share/man/man3/kavrolink.3"
    [ ! -e "$prefix/development/share/man/man1/kavro.1" ] ||
      fail "component development holds kavro.1"
    if [ "$tool" = ON ]; then
      cmake --install "$build" --prefix "$prefix/tool" --component tool >/dev/null
      for page in man1/kavro.1 man5/kavro-databases.5; do
        [ -f "$prefix/tool/share/man/$page" ] || fail "component tool lacks share/man/$page"
      done
      [ ! -e "$prefix/tool/share/man/man3/kavrolink.3" ] || fail "component tool holds kavrolink.3"
      # man finds them through the installed tree.
      MANPATH=$prefix/tool/share/man man -w kavro-databases >/dev/null ||
        fail "man does not find kavro-databases(5) in the installed tree"
    fi
    echo "ok: man pages installed by component"
    ;;
  *) fail "unknown mode $mode" ;;
esac
