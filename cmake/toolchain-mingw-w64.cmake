# toolchain-mingw-w64.cmake: builds kvlib.exe for 64-bit Windows with
# MinGW-w64's GCC (the "-posix" compilers, whose C++ library has threads),
# on a Linux host:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
#         -DGTest_DIR=<GoogleTest built with this file>/lib/cmake/GTest
#
# Test programs run under Wine (wine-run.sh beside this file), so that test
# discovery and CTest work on the build machine. The static linking that
# makes kvlib.exe one file is in the project itself (CMakeLists.txt), so
# that a MinGW build on Windows gets it too.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KVLIB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVLIB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVLIB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KVLIB_MINGW_TRIPLE}-windres)

# Headers and libraries of the target only; programs (cmake, python) of the
# host. A package built for the target is found by its <Name>_DIR (such as
# GTest_DIR): the find-root modes re-root CMAKE_PREFIX_PATH below
# CMAKE_FIND_ROOT_PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${KVLIB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
