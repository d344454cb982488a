#!/usr/bin/env bash
# Fuzzes the converter against the literal passes for a bounded time (default 20 s):
#   bash scripts/fuzz.sh [seconds] [further libFuzzer options]
# Builds build/fuzz with clang, keeps the corpus in build/fuzz/corpus between runs and
# writes a failing input to build/fuzz/crash-*. Installs clang when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages "${build_packages[@]}" clang libclang-rt-14-dev
seconds="${1:-20}"
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus
cp examples/*.rtf build/fuzz/corpus/
build/fuzz/tests/fuzz/rtflines_passes_fuzzer build/fuzz/corpus \
  -dict=tests/fuzz/passes.dict -max_len=4096 -max_total_time="$seconds" \
  -artifact_prefix=build/fuzz/ -print_final_stats=1 "$@"
