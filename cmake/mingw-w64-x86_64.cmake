# Cross-building for 64-bit Windows with Debian's MinGW-w64 toolchain:
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake
# Tests run under Wine, found here as CMake's emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model: the default one has no std::mutex, which
# GoogleTest needs.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(RINGPACK_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(RINGPACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RINGPACK_WINE})
endif()
