# Sanitizers and fuzzing instrumentation, applied to every target of the tree.
#
#   -DKAVRO_SANITIZE=address,undefined   AddressSanitizer (leak checking included on Linux) and
#                                        UndefinedBehaviorSanitizer
#   -DKAVRO_SANITIZE=thread              ThreadSanitizer (cannot be combined with address)
#   -DKAVRO_FUZZ=ON                      coverage instrumentation for libFuzzer (clang only);
#                                        fuzz/ adds the fuzz_<what> executables
#
# The flags are added here, before src/ is read, so that the library, the tests and the
# fuzzers are instrumented alike: a sanitizer that sees only half of a call misses the bug.

set(_kavro_sanitizers "")
if(KAVRO_SANITIZE)
  string(REPLACE "," ";" _kavro_requested "${KAVRO_SANITIZE}")
  foreach(_name IN LISTS _kavro_requested)
    string(STRIP "${_name}" _name)
    string(TOLOWER "${_name}" _name)
    if(_name STREQUAL "")
      continue()
    endif()
    if(NOT _name MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "KAVRO_SANITIZE: unknown sanitizer '${_name}' "
                          "(known: address, undefined, thread)")
    endif()
    list(APPEND _kavro_sanitizers ${_name})
  endforeach()
  list(REMOVE_DUPLICATES _kavro_sanitizers)
endif()

if("thread" IN_LIST _kavro_sanitizers AND "address" IN_LIST _kavro_sanitizers)
  message(FATAL_ERROR "KAVRO_SANITIZE: thread and address cannot be combined")
endif()

if(_kavro_sanitizers OR KAVRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "KAVRO_SANITIZE and KAVRO_FUZZ need GCC or Clang")
  endif()
  if(WIN32)
    message(FATAL_ERROR "KAVRO_SANITIZE and KAVRO_FUZZ are for the Linux build")
  endif()
endif()

if(_kavro_sanitizers)
  list(JOIN _kavro_sanitizers "," _kavro_list)
  message(STATUS "kavrolink: sanitizers ${_kavro_list}")
  # Frame pointers give whole stacks in the reports.
  add_compile_options(-fsanitize=${_kavro_list} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_kavro_list})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's maybe-uninitialized analysis sees the instrumented code and reports members of the
    # standard library's own types (std::function inside <regex>) that are set on every path:
    # a false alarm that -Werror would turn into a failed build of the sanitizer tree.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  if("undefined" IN_LIST _kavro_sanitizers)
    # A report that only prints goes unnoticed in a passing test run: make every finding fatal.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND "address" IN_LIST _kavro_sanitizers
     AND NOT KAVRO_FUZZ)
    # libkavrolink.so is linked with --no-undefined; clang leaves the runtime's symbols to the
    # executable unless the runtime is shared. (libFuzzer wants the static runtime, and a fuzz
    # build makes no shared library.)
    add_link_options(-shared-libsan)
    # ... and the runtime then has to be found when the programs start.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE _kavro_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(_kavro_asan_dir "${_kavro_asan_runtime}" DIRECTORY)
    if(IS_DIRECTORY "${_kavro_asan_dir}")
      add_link_options(-Wl,-rpath,${_kavro_asan_dir})
    endif()
  endif()
endif()

if(KAVRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KAVRO_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++ "
                        "-DCMAKE_C_COMPILER=clang)")
  endif()
  # The coverage hooks that -fsanitize=fuzzer-no-link compiles into every object are defined
  # by libFuzzer alone, which only the fuzz_* executables link: a test, the tool or a benchmark
  # built from such objects cannot link, so a fuzz tree builds the static libraries and the
  # fuzzers, and no shared library.
  set(_kavro_not_fuzzable "")
  foreach(_option KAVRO_BUILD_TESTS KAVRO_BUILD_TOOL KAVRO_BUILD_BENCH)
    if(${_option})
      list(APPEND _kavro_not_fuzzable "-D${_option}=OFF")
    endif()
  endforeach()
  if(_kavro_not_fuzzable)
    list(JOIN _kavro_not_fuzzable " " _kavro_add)
    message(FATAL_ERROR "KAVRO_FUZZ builds the fuzzers only: configure with ${_kavro_add} "
                        "as well (or use a separate tree for the tests, the tool and the "
                        "benchmarks)")
  endif()
  # Coverage feedback for everything; only the fuzz_* executables link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# For tests that must know how they were built (timeouts under ThreadSanitizer, for one).
set(KAVRO_SANITIZERS "${_kavro_sanitizers}" CACHE INTERNAL "sanitizers in use")
