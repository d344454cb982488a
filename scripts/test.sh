#!/usr/bin/env bash
# Builds the tool and its tests and runs the whole suite, installing what is missing first
# when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}" libgtest-dev
bash scripts/fuzz.sh 20
bash scripts/test-sanitizers.sh
bash scripts/test-windows.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$(nproc)"
ctest --test-dir build/test -j"$(nproc)" --output-on-failure --timeout 300
