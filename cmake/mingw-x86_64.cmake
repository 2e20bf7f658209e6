# Cross build for 64-bit Windows (x64) with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#
#   cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
#
# The same DLLs as the 32-bit tree (cmake/mingw-i686.cmake), for x64 hosts. As there, the
# posix-threads variant of the compiler is used and the GCC and C++ runtimes (and winpthread)
# are linked statically, so the DLLs import nothing but the system's own DLLs.
#
# Programs built here run under Wine through scripts/wine-run.sh in a 64-bit prefix of this
# tree's own (KAVRO_WINE_ARCH below), made in a temporary folder on first use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KAVRO_MINGW_TRIPLE x86_64-w64-mingw32)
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

# Every program of this tree runs under Wine with the build tree's own 64-bit prefix.
get_filename_component(KAVRO_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(KAVRO_WINE_ARCH win64)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KAVRO_WINE_RUN};--tree;${CMAKE_BINARY_DIR};--arch;${KAVRO_WINE_ARCH}")
