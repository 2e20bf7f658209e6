#!/usr/bin/env bash
# Benchmarks in a short mode: builds every benchmark program and runs each briefly, so that CI
# catches a benchmark that no longer builds, crashes or reads a wrong answer. The figures of a
# short run are rough; this stage never fails because of a ratio (bench/README.md has the real
# run and how to reproduce it).
#   KAVRO_BENCH_BUILD   the Linux build tree to use (default build/linux, which scripts/test.sh
#                       has just built; configured here when it is missing)
set -euo pipefail
cd "$(dirname "$0")/../.."

tree=${KAVRO_BENCH_BUILD:-build/linux}
jobs=$(nproc)
if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR="${KAVRO_WERROR:-ON}"
fi
cmake --build "$tree" -j "$jobs" --target kavro_benchmarks

failed=()
for name in profile getfield products exports hot_call check; do
  program="$tree/bench/kavro_bench_$name"
  echo "---- kavro_bench_$name"
  if [ ! -x "$program" ]; then
    echo "missing: $program was not built" >&2
    failed+=("$name")
    continue
  fi
  if ! "$program" --benchmark_min_time=0.01 --benchmark_counters_tabular=true; then
    failed+=("$name")
  fi
done

# The first HH link beside the whole unpack, on the short help file only (about 3 MB, compiled
# by chmcmd into the build tree at its first run, a few seconds), in a few iterations. It fails
# when the program crashes, the call shows no topic or not the right one, or the copy is not
# whole at the end; never because of the ratio.
if ! command -v chmcmd >/dev/null && ! command -v chmcmd-3.2.2 >/dev/null; then
  echo "---- kavro_bench_first_link skipped: chmcmd (fp-utils-3.2.2) is not installed"
elif echo "---- kavro_bench_first_link (short)" && [ ! -x "$tree/bench/kavro_bench_first_link" ]; then
  echo "missing: $tree/bench/kavro_bench_first_link was not built" >&2
  failed+=("first_link")
elif ! "$tree/bench/kavro_bench_first_link" --benchmark_filter='BM_FirstLink/short' \
        --benchmark_counters_tabular=true; then
  failed+=("first_link")
fi

# The system calls of a hot call: a count, not a timing, so it holds as a goal even here.
echo "---- system calls of a hot call"
if ! bench/count_syscalls.sh "$tree/bench/kavro_bench_hot_syscalls" 12; then
  failed+=("hot_syscalls")
fi

# The Windows profile timing program, under Wine, when the cross compiler and Wine are here.
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  wtree=build/bench-win32
  echo "---- kavro_bench_profile_win32 (Wine)"
  if cmake -S bench/win32 -B "$wtree" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DKAVRO_WERROR="${KAVRO_WERROR:-ON}" &&
     cmake --build "$wtree" -j "$jobs"; then
    scripts/wine-run.sh --tree "$wtree" "$wtree/kavro_bench_profile_win32.exe" --short ||
      failed+=("profile_win32")
    scripts/wine-run.sh --tree "$wtree" --stop || true
  else
    failed+=("profile_win32 (build)")
  fi
else
  echo "---- kavro_bench_profile_win32 skipped: no mingw-w64 cross compiler or no Wine"
fi

if [ ${#failed[@]} -ne 0 ]; then
  echo "benchmarks that failed to run: ${failed[*]}" >&2
  exit 1
fi
echo "all benchmarks ran"
