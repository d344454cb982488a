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
install_missing_packages "${build_packages[@]}" googletest wine wine64 wine32:i386 \
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix

windows_builds=()
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  windows_builds+=(-DRTFLINES_WINDOWS_BUILD="$PWD/build/windows")
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target package
else
  echo "no mingw-w64 for x86_64 or no Wine: the tests leave out the 64-bit Windows build" >&2
  windows_builds+=(-DRTFLINES_WINDOWS_BUILD=)
fi
if command -v i686-w64-mingw32-g++-posix >/dev/null &&
   dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  windows_builds+=(-DRTFLINES_WINDOWS32_BUILD="$PWD/build/windows32")
  cmake --preset windows32 >/dev/null
  cmake --build --preset windows32 --target package
else
  echo "no mingw-w64 for i686 or no 32-bit Wine: the tests leave out the 32-bit Windows build" >&2
  windows_builds+=(-DRTFLINES_WINDOWS32_BUILD=)
fi
cmake --preset test "${windows_builds[@]}" >/dev/null
