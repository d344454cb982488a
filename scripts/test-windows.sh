#!/usr/bin/env bash
# Builds rtflines.exe and its Windows test programs with mingw-w64 (build/windows) and
# points the test build (build/test) at them, so that its test run also runs them under
# Wine: the end-to-end cases, the unit tests and the check of the imports. Installs the
# cross compiler and Wine first when run as root; without them it says so and leaves the
# Windows part out.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}" googletest g++-mingw-w64-x86-64-posix wine wine64
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  echo "no mingw-w64 or Wine: the tests leave out the Windows build" >&2
  cmake -S . -B build/test -DRTFLINES_WINDOWS_BUILD= >/dev/null
  exit 0
fi
cmake --preset windows -DRTFLINES_TESTS=ON >/dev/null
cmake --build build/windows -j"$(nproc)"
cmake -S . -B build/test -DRTFLINES_WINDOWS_BUILD="$PWD/build/windows" >/dev/null
