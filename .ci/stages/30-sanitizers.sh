#!/usr/bin/env bash
# CI stage: the whole Linux test suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checking on, every finding fatal), built once with GCC and once with clang (clang only
# on a machine of few cores, see below), then the thread stress test under ThreadSanitizer. Each build has its own folder: build/asan,
# build/asan-clang and build/tsan.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

# abort_on_error turns a report into a failed test even where a test catches the exit code.
# verify_asan_link_order=0: the install tests build an outside program, without the sanitizer,
# against the installed (sanitized) library; the runtime then comes in with the library.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="report_objects=1"

# Twice: with GCC (build/asan) and with clang (build/asan-clang). clang's undefined-behaviour
# sanitizer has checks that GCC's lacks, "function" among them: a call through a function
# pointer whose type differs from the function's own (an entry point called as
# int(int, char16_t*) when it is int(int, const char16_t*)).
# On a machine of few cores (fewer than 6, or KAVRO_CI_SHORT=1) only the clang pass runs: it has
# every check of the GCC one and more, and the GCC build with its whole suite would take a third
# of the run there. KAVRO_CI_SHORT=0 keeps both passes whatever the machine.
compilers="gcc clang"
short=${KAVRO_CI_SHORT:-}
if [ -z "$short" ]; then
  if [ "$jobs" -lt 6 ]; then short=1; else short=0; fi
fi
if [ "$short" = 1 ]; then
  compilers="clang"
  echo "---- short mode ($jobs cores): address,undefined with clang only"
fi
for compiler in $compilers; do
  if [ "$compiler" = gcc ]; then
    tree=build/asan
    cc=gcc cxx=g++
  else
    tree=build/asan-clang
    cc=clang cxx=clang++
  fi
  echo "---- address,undefined ($compiler): build"
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR=ON \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DKAVRO_SANITIZE=address,undefined -DKAVRO_BUILD_BENCH=OFF
  cmake --build "$tree" -j "$jobs"
  echo "---- address,undefined ($compiler): every test"
  ctest --test-dir "$tree" --output-on-failure -j "$jobs" --timeout 600
done

echo "---- thread: build the stress test"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR=ON \
      -DKAVRO_SANITIZE=thread -DKAVRO_BUILD_BENCH=OFF -DKAVRO_BUILD_TOOL=OFF
cmake --build build/tsan -j "$jobs" --target kavro_stress_tests
echo "---- thread: stress test"
# A race report exits 66, which fails the test; halt_on_error stops at the first one.
# The test sends the library's standard error (the message boxes) to a file, so the reports
# go to files of their own and are shown here.
rm -f build/tsan/tsan-report.*
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:log_path=$PWD/build/tsan/tsan-report"
if ! ctest --test-dir build/tsan --output-on-failure -L stress --timeout 1200 --no-tests=error; then
  cat build/tsan/tsan-report.* 2>/dev/null || true
  exit 1
fi
if ls build/tsan/tsan-report.* >/dev/null 2>&1; then
  cat build/tsan/tsan-report.*
  echo "ThreadSanitizer reported during the stress test" >&2
  exit 1
fi
