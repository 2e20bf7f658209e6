# Cross build for 64-bit Windows (x64) with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#
#   cmake -S . -B build/windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
#
# The same DLLs as the 32-bit tree (cmake/mingw-i686.cmake), for x64 hosts, run under Wine in a
# 64-bit prefix. What both trees share is in cmake/mingw-common.cmake.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KAVRO_MINGW_TRIPLE x86_64-w64-mingw32)
set(KAVRO_WINE_ARCH win64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
