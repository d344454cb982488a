#!/usr/bin/env bash
# Fuzzes the converter against the literal passes for a bounded time (default 20 s):
#   bash scripts/fuzz.sh [seconds] [further libFuzzer options]
# Builds the preset "fuzz" (clang) in build/fuzz, or the preset named by FUZZ_PRESET
# (one that inherits "fuzz", in build/FUZZ_PRESET), keeps the corpus in its corpus/
# between runs and writes a failing input to its crash-*. Installs clang when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}" clang libclang-rt-14-dev
seconds="${1:-20}"
shift || true
preset="${FUZZ_PRESET:-fuzz}"
build="build/$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
mkdir -p "$build/corpus"
cp examples/*.rtf "$build/corpus/"
"$build/tests/fuzz/rtflines_passes_fuzzer" "$build/corpus" \
  -dict=tests/fuzz/passes.dict -max_len=4096 -max_total_time="$seconds" \
  -artifact_prefix="$build/" -print_final_stats=1 "$@"
