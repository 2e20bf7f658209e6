#!/usr/bin/env bash
# CI stage: builds the libFuzzer targets with clang (address and undefined sanitizers on) in
# build/fuzz and runs each for 60 seconds from its seed corpus in fuzz/corpus/<what>/.
# New inputs go to build/fuzz/corpus/<what>/, so the checkout stays clean; a crash, a leak, a
# timeout or a failed check leaves its input in build/fuzz/artifacts/ and fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
seconds=${KAVRO_FUZZ_SECONDS:-60}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKAVRO_FUZZ=ON -DKAVRO_SANITIZE=address,undefined \
      -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_TOOL=OFF -DKAVRO_BUILD_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target kavro_fuzzers

mkdir -p build/fuzz/artifacts
status=0
ran=0
for seeds in fuzz/corpus/*/; do
  what=$(basename "$seeds")
  exe=build/fuzz/fuzz/fuzz_$what
  if [ ! -x "$exe" ]; then
    echo "fuzz_$what: seed corpus without a fuzzer" >&2
    status=1
    continue
  fi
  mkdir -p "build/fuzz/corpus/$what"
  echo "---- fuzz_$what for ${seconds}s"
  if ! "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="build/fuzz/artifacts/fuzz_$what-" \
         "build/fuzz/corpus/$what" "$seeds"; then
    echo "fuzz_$what FAILED; input in build/fuzz/artifacts/" >&2
    status=1
  fi
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || { echo "no fuzzers ran" >&2; exit 1; }
exit $status
