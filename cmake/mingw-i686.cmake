# Cross build of the 32-bit Windows driver with MinGW-w64 (i686).
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The win32 thread model is chosen on purpose: the posix one links every C++
# program against libwinpthread-1.dll, and the driver must import nothing but
# the host runtime and system libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VUREV_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "MinGW-w64 target prefix")

find_program(VUREV_MINGW_CC NAMES ${VUREV_MINGW_PREFIX}-gcc-win32 ${VUREV_MINGW_PREFIX}-gcc REQUIRED)
find_program(VUREV_MINGW_CXX NAMES ${VUREV_MINGW_PREFIX}-g++-win32 ${VUREV_MINGW_PREFIX}-g++ REQUIRED)
find_program(VUREV_MINGW_RC NAMES ${VUREV_MINGW_PREFIX}-windres)

set(CMAKE_C_COMPILER ${VUREV_MINGW_CC})
set(CMAKE_CXX_COMPILER ${VUREV_MINGW_CXX})
if(VUREV_MINGW_RC)
  set(CMAKE_RC_COMPILER ${VUREV_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VUREV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine when a test needs them.
find_program(VUREV_WINE NAMES wine)
if(VUREV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VUREV_WINE})
endif()
