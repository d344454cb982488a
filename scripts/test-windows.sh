#!/usr/bin/env bash
# Builds rtflines.exe for 64-bit and for 32-bit Windows with mingw-w64, their Windows test
# programs and their zips (build/windows, build/windows32: the presets "windows" and
# "windows32"), and points the test build (build/test) at them, so that its test run also
# runs them under Wine: the end-to-end cases, the unit tests, the check of the imports and
# the .exe unpacked from each zip. Installs the cross compilers and Wine (with its 32-bit
# part) first when run as root; without them it says so and leaves that build out.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386  # for Wine's 32-bit part, wine32:i386
fi
install_missing_packages "${build_packages[@]}" googletest zip wine wine64 wine32:i386 \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix

# Builds the preset with its zip when its compiler and its Wine are there and names its
# tree to the test build in the cache variable; otherwise leaves it out.
windows_builds=()
add_windows_build() {  # preset compiler wine-package variable
  if command -v "$2" >/dev/null && package_installed "$3"; then
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" --target all package
    windows_builds+=("-D$4=$PWD/build/$1")
  else
    echo "no $2 or no $3: the tests leave out the Windows build $1" >&2
    windows_builds+=("-D$4=")
  fi
}
add_windows_build windows x86_64-w64-mingw32-g++-posix wine64 RTFLINES_WINDOWS_BUILD
add_windows_build windows32 i686-w64-mingw32-g++-posix wine32:i386 RTFLINES_WINDOWS32_BUILD
cmake --preset test "${windows_builds[@]}" >/dev/null
