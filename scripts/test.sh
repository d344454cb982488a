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
# The converter once more with buffers of a few bytes, and with the portable block code
# (also under the fuzzer), so that every border between pieces and both kernels are met.
cmake -S . -B build/tiny -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTFLINES_TINY_BUFFERS=ON >/dev/null
cmake --build build/tiny -j"$(nproc)" && ctest --test-dir build/tiny -j"$(nproc)" --output-on-failure --timeout 300
cmake -S . -B build/portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRTFLINES_PORTABLE_BLOCKS=ON >/dev/null
cmake --build build/portable -j"$(nproc)" && ctest --test-dir build/portable -j"$(nproc)" --output-on-failure --timeout 300
cmake -S . -B build/fuzz-portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DRTFLINES_TESTS=OFF -DRTFLINES_FUZZ=ON -DRTFLINES_PORTABLE_BLOCKS=ON >/dev/null
cmake --build build/fuzz-portable -j"$(nproc)" --target rtflines_passes_fuzzer
build/fuzz-portable/tests/fuzz/rtflines_passes_fuzzer build/fuzz/corpus -dict=tests/fuzz/passes.dict \
  -max_len=4096 -max_total_time=10 -artifact_prefix=build/fuzz-portable/ -print_final_stats=1
