#!/usr/bin/env bash
# The benchmark: the tool against cp of the same file, side by side.
#   bash bench/run.sh [pairs]      (default 7 pairs after a warm-up)
# Builds the tool (release), writes the inputs into build/bench (once; about 1.7 GiB) and
# prints one row per case and size (16, 64, 256 MiB) with the peak memory beside the
# times, then the doubling check. Not part of the test suite.
# RTFLINES_BENCH_TOOL=path times another build of the tool instead.
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-7}"
bash scripts/build.sh >/dev/null
work=build/bench
mkdir -p "$work"
g++ -O2 -o "$work/make_input" bench/make_input.cpp
g++ -O2 -o "$work/bench_runner" bench/bench_runner.cpp
tool="${RTFLINES_BENCH_TOOL:-$PWD/build/release/rtflines}"
mib=1048576

# input CASE BYTES: the path of that input, made when missing.
input() {
  local file="$work/$1-$2.rtf"
  [ -s "$file" ] || "$work/make_input" "$1" "$2" >"$file"
  echo "$file"
}

# row NAME CASE BYTES BATCH
row() {
  "$work/bench_runner" "$1" "$tool" "$(input "$2" "$3")" "$pairs" "$4"
}

header() {
  printf '%-16s %10s %7s %10s %10s %9s %9s %9s\n' \
    case MiB tool/cp "tool ms" "cp ms" MB/s "peak MiB" "cp MiB"
}

echo "$(date -u +%F), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
echo "tool against cp, median of $pairs pairs; peak: resident memory of the process"
header
for kind in realistic continuation cascade many_fs24 short_lines; do
  for size in 16 64 256; do
    row "$kind-$size" "$kind" $((size * mib)) 1
  done
done | tee "$work/rows.txt"
row small realistic 2048 200

echo
echo "doubling check: time per MiB should not grow with the size"
# Two doublings per step: at most x4 time for x4 size.
awk '{ k = $1; sub(/-[0-9]+$/, "", k)
       if (k == last) printf "%s: x4 size -> x%.2f time (at most x4)\n", $1, $4 / prev
       last = k; prev = $4 }' "$work/rows.txt"
rm -f "$work"/*.txt "$work"/*.copy
