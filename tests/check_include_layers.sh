#!/usr/bin/env bash
# The include layering of src/: no file includes a header of a layer above its own.
#   0  the portable helpers and types (base/, included from its own root base/include as
#      "base/utf8.h"), resources/, service/ and the help reader's viewer pages (reader/viewer.h,
#      with the page text they read, reader/html_text.h, and the files a topic references,
#      reader/references.h: the target kavroviewer)
#   1  the platform interface (the rest of platform/) and its backends (platform/posix,
#      platform/win32); a backend includes nothing of the other one
#   2  the core: request/, devinfo/, database/, records/, handlers/ (the interface only, no
#      backend header)
#   3  the exports (exports/)
#   4  the help reader (reader/), a program of its own over the posix backend
# The tool, the tests, the benchmarks and the fuzzers stand above all of them. The public
# header kavrolink.h is the C interface itself and may be included anywhere.
#
# The compiler enforces most of it: the layer-0 targets (kavroresources, kavroservice,
# kavroviewer) compile with no include root of src/, so an include of a higher layer fails
# there (check_include_roots.cmake). This script backs that up where a root cannot: the targets
# of layers 1 to 4 compile with src/ as their root, and a bare include of a file beside the
# includer (reader/viewer.cpp including "reader.h") is found whatever the roots are.
#
#   check_include_layers.sh [SRC]     (default: the src/ beside this script's folder)
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

# layer PATH: the layer of a path under src/, or nothing for one outside every layer.
layer() {
  case "$1" in
    base/*|resources/*|service/*) echo 0 ;;
    reader/viewer.*|reader/html_text.*|reader/references.*) echo 0 ;;
    platform/*) echo 1 ;;
    request/*|devinfo/*|database/*|records/*|handlers/*) echo 2 ;;
    exports/*) echo 3 ;;
    reader/*) echo 4 ;;
  esac
}

status=0
checked=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  own=$(layer "$rel")
  [ -n "$own" ] || { echo "$rel: in no layer (add its folder to check_include_layers.sh)"; status=1; continue; }
  while IFS= read -r line; do
    included=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
    [ "$included" = kavrolink.h ] && continue
    # As the compiler looks: beside the including file first (the layer-0 targets include
    # their own headers bare, "profile_reader.h"), then the helpers' root base/include, then
    # src/ for the targets that have it.
    here=$(dirname "$rel")
    if [ "$here" != . ] && [ -e "$src/$here/$included" ]; then
      included=$here/$included
    elif [ -e "$src/base/include/$included" ]; then
      included=base/include/$included
    elif [ ! -e "$src/$included" ]; then
      echo "$rel: includes \"$included\", which is no file of src/"; status=1; continue
    fi
    checked=$((checked + 1))
    theirs=$(layer "$included")
    if [ "$theirs" -gt "$own" ]; then
      echo "$rel (layer $own) includes $included (layer $theirs)"
      status=1
    fi
    case "$rel:$included" in
      platform/posix/*:platform/win32/*|platform/win32/*:platform/posix/*)
        echo "$rel includes the other backend's $included"; status=1 ;;
    esac
    if [ "$own" -ge 2 ] && [ "$own" -le 3 ]; then
      case "$included" in
        platform/posix/*|platform/win32/*) echo "$rel includes the backend header $included"; status=1 ;;
      esac
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)

# A check that saw nothing proves nothing.
if [ "$checked" -lt 50 ]; then
  echo "only $checked includes found under $src: wrong folder?"
  status=1
fi
[ $status -eq 0 ] && echo "include layering holds ($checked includes)"
exit $status
