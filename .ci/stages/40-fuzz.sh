#!/usr/bin/env bash
# CI stage: builds the libFuzzer targets with clang (address and undefined sanitizers on) in
# build/fuzz and runs each for 60 seconds, side by side, from its seed corpus in fuzz/corpus/<what>/
# and the folders of real inputs that the tree holds elsewhere (more_seeds below).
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

# Seeds that are the tree's own files, read where they are rather than copied into fuzz/corpus:
# the demo's help project is what the viewer's readers read.
declare -A more_seeds=([sitemap]="examples/demo/guide-src")

mkdir -p build/fuzz/artifacts build/fuzz/logs
# The fuzzers run side by side (one core each), each with its own log, shown when all are done.
status=0
pids=()
names=()
for what in $( (ls fuzz/corpus; printf '%s\n' "${!more_seeds[@]}") | sort -u); do
  seeds=()
  [ -d "fuzz/corpus/$what" ] && seeds+=("fuzz/corpus/$what")
  for folder in ${more_seeds[$what]:-}; do
    [ -d "$folder" ] || { echo "fuzz_$what: no seed folder $folder" >&2; status=1; }
    seeds+=("$folder")
  done
  exe=build/fuzz/fuzz/fuzz_$what
  if [ ! -x "$exe" ]; then
    echo "fuzz_$what: seed corpus without a fuzzer" >&2
    status=1
    continue
  fi
  mkdir -p "build/fuzz/corpus/$what"
  echo "---- fuzz_$what for ${seconds}s"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="build/fuzz/artifacts/fuzz_$what-" \
         "build/fuzz/corpus/$what" "${seeds[@]}" > "build/fuzz/logs/$what.log" 2>&1 &
  pids+=($!)
  names+=("$what")
done
[ ${#pids[@]} -gt 0 ] || { echo "no fuzzers ran" >&2; exit 1; }
for i in "${!pids[@]}"; do
  what=${names[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$what: $(grep -a '^Done' "build/fuzz/logs/$what.log" || echo done)"
  else
    echo "==== fuzz_$what FAILED; its input is in build/fuzz/artifacts/" >&2
    tail -n 60 "build/fuzz/logs/$what.log" >&2
    status=1
  fi
done
exit $status
