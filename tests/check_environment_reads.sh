#!/usr/bin/env bash
# The library reads the environment in one place only: platform/posix/environment.cpp, which
# ignores every variable in a set-user-ID or set-group-ID process. A getenv (or secure_getenv)
# anywhere else in src/ would obey a variable that such a host must not.
#
#   check_environment_reads.sh [SRC]     (default: the src/ beside this script's folder)
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

found=$(grep -rnE '\b(secure_)?getenv[[:space:]]*\(' "$src" --include='*.cpp' --include='*.h' |
        grep -v "^$src/platform/posix/environment.cpp:" || true)
if [[ -n $found ]]; then
  echo "environment read outside platform/posix/environment.cpp (use environment::Variable):"
  echo "$found"
  exit 1
fi
# The check must have looked at something: the one place itself reads the environment.
grep -q 'secure_getenv' "$src/platform/posix/environment.cpp"
echo "environment reads: only platform/posix/environment.cpp"
