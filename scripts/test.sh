#!/usr/bin/env bash
# Builds everything and runs every test: the Linux tree (unit, backend, integration, tool and
# install tests) and the two Windows trees under Wine: x64 (build/windows64), then 32-bit
# (build/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --all

jobs=$(nproc)
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR="${KAVRO_WERROR:-ON}"
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs" --timeout 300

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh --arch x64
  scripts/test-windows.sh
fi
