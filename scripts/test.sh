#!/usr/bin/env bash
# Builds the tool and its tests and runs the whole suite, installing what is missing first
# when run as root: a short fuzz run, the sanitized build, the Windows builds and the main
# build, whose run takes in the Wine suites. Each build is a preset of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
. scripts/suite.sh
install_missing_packages "${build_packages[@]}" libgtest-dev
bash scripts/fuzz.sh 20
bash scripts/test-sanitizers.sh
bash scripts/test-windows.sh
run_suite test
# The converter once more with buffers of a few bytes, with the portable block code and
# with the SSE2 kernel where the machine would take AVX2 (the last two also under the
# fuzzer), so that every border between pieces and every kernel are met.
run_suite tiny
run_suite portable
run_suite sse2
FUZZ_PRESET=fuzz-portable bash scripts/fuzz.sh 10
FUZZ_PRESET=fuzz-sse2 bash scripts/fuzz.sh 10
