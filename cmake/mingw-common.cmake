# What the two mingw-w64 toolchain files share. Each of them sets CMAKE_SYSTEM_PROCESSOR,
# KAVRO_MINGW_TRIPLE (the compiler prefix) and KAVRO_WINE_ARCH (the Wine prefix's kind) and then
# includes this file.
#
# The posix-threads variant of the compiler is used: its libstdc++ has std::mutex and friends,
# which the tests (and GoogleTest) rely on, and winpthread is linked statically like the rest of
# the runtime, so the DLLs still import nothing but the system's own DLLs.
#
# Programs built here run under Wine through scripts/wine-run.sh (ctest and the test discovery
# of GoogleTest both go through CMAKE_CROSSCOMPILING_EMULATOR). The wrapper keeps one prefix of
# KAVRO_WINE_ARCH's kind per build tree, in a temporary folder, created on first use.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${KAVRO_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KAVRO_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KAVRO_MINGW_TRIPLE}-windres REQUIRED)
find_program(KAVRO_MINGW_OBJDUMP NAMES ${KAVRO_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVRO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC and C++ runtimes (and winpthread) go into every binary.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Every program of this tree runs under Wine with the build tree's own prefix, started again
# when Wine failed to start it (wine-run.sh --restart-silent).
get_filename_component(KAVRO_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${KAVRO_WINE_RUN};--tree;${CMAKE_BINARY_DIR};--arch;${KAVRO_WINE_ARCH};--restart-silent")
