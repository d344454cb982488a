# Cross build for 32-bit Windows with mingw-w64, for the systems that run no 64-bit
# program:
#   cmake -S . -B build/windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The same as the 64-bit build but for one thing: the .exe is marked large-address-aware,
# so that on a 64-bit system it may use 4 GiB of address space instead of 2 for the file
# it holds.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--large-address-aware)
