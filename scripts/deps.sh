#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
#   scripts/deps.sh           what the Linux build, the tool, the tests and the demo need
#   scripts/deps.sh --all     also the Windows cross build, Wine, clang's fuzzer runtime, and
#                             the programs that some Linux tests run when present (chromium,
#                             zsh, fish); scripts/test.sh installs these
# Needs root (or sudo) only when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

want=$(grep -v '^#' .ci/packages-linux.txt | xargs)
if [ "${1:-}" = "--all" ]; then
  want="$want $(grep -v '^#' .ci/packages-extra.txt | xargs)"
fi

missing=()
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if printf '%s\n' "${missing[@]}" | grep ':i386$' >/dev/null; then
  dpkg --print-foreign-architectures | grep -x i386 >/dev/null || $sudo dpkg --add-architecture i386
fi
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
