# Cross build for 64-bit Windows with mingw-w64:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The compilers of the POSIX thread model: with GCC 12 only their libstdc++ has std::mutex
# and std::thread, which GoogleTest uses in the Windows build of the unit tests. The tool
# itself starts no thread; its thread_local I/O result would work with either model. The
# thread library is linked statically like the rest, so the .exe still needs no DLL
# beside it.
set(CMAKE_SYSTEM_NAME Windows)
# The 32-bit toolchain file sets i686 before it reads this one.
if(NOT CMAKE_SYSTEM_PROCESSOR)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
endif()

set(RTFLINES_MINGW_PREFIX ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${RTFLINES_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RTFLINES_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RTFLINES_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RTFLINES_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
