#!/usr/bin/env bash
# Every C and C++ source of the tree is named in some CMakeLists.txt: the build lists its
# sources one by one (no GLOB), so a file that is added and not listed would otherwise be
# silently left out of every build.
#
# A source D/F counts as listed when a CMakeLists.txt names it
#   - relative to that file's own folder (an ancestor of D), bare or after
#     ${CMAKE_CURRENT_SOURCE_DIR}/, or
#   - relative to the top of the tree, after ${PROJECT_SOURCE_DIR}/, ${CMAKE_SOURCE_DIR}/ or
#     ${KAVRO_BENCH_ROOT}/ (bench/win32 standing alone).
# Comments of the CMakeLists do not count.
#
#   check_sources_listed.sh [ROOT]     (default: the tree above this script's folder)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The CMakeLists of the tree, without their comments, one token per line, each token prefixed
# by its file's folder ("." for the top): FOLDER<TAB>TOKEN.
tokens=$(mktemp)
trap 'rm -f "$tokens"' EXIT
while IFS= read -r list; do
  folder=$(dirname "$list")
  folder=${folder#./}
  sed -e 's/#.*//' "$list" | tr -s ' \t()"' '\n' | grep -E '\.(c|cpp)$' |
    sed -e "s|^|$folder\t|" >>"$tokens" || true
done < <(find . -name CMakeLists.txt -not -path './build/*' -not -path './.git/*' | sort)

listed() {
  local file=$1 dir rel
  cut -f2 "$tokens" | grep -xF -e "\${PROJECT_SOURCE_DIR}/$file" -e "\${CMAKE_SOURCE_DIR}/$file" \
    -e "\${KAVRO_BENCH_ROOT}/$file" >/dev/null && return 0
  dir=$(dirname "$file")
  while :; do
    if [ "$dir" = . ]; then rel=$file; else rel=${file#"$dir"/}; fi
    grep -qxF -e "$(printf '%s\t%s' "$dir" "$rel")" \
      -e "$(printf '%s\t${CMAKE_CURRENT_SOURCE_DIR}/%s' "$dir" "$rel")" "$tokens" && return 0
    [ "$dir" = . ] && return 1
    dir=$(dirname "$dir")
  done
}

status=0
checked=0
while IFS= read -r file; do
  checked=$((checked + 1))
  if ! listed "$file"; then
    echo "$file: named in no CMakeLists.txt, so no build compiles it"
    status=1
  fi
done < <(find src tests tools fuzz bench examples -type f \( -name '*.cpp' -o -name '*.c' \) | sort)

# A check that saw nothing proves nothing.
if [ "$checked" -lt 100 ]; then
  echo "only $checked sources found under $root: wrong folder?"
  status=1
fi
[ $status -eq 0 ] && echo "every source is listed ($checked sources)"
exit $status
