# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# What both Windows trees share (compiler variant, static runtime, Wine runner) is in
# cmake/mingw-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KAVRO_MINGW_TRIPLE i686-w64-mingw32)
set(KAVRO_WINE_ARCH win32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
