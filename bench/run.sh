#!/usr/bin/env bash
# The benchmark: the tool against cp of the same file, side by side, and the instructions
# the tool spends per input byte.
#   bash bench/run.sh [pairs]      (default 7 pairs after a warm-up)
#   bash bench/run.sh --counts     the instruction counts alone (about two minutes)
# Builds the tool (release) and a second release tree that always takes the SSE2 kernels
# (build/bench-sse2, RTFLINES_FORCE_SSE2=ON), writes the inputs into build/bench (once;
# about 2.4 GiB) and prints one row per case and size (16, 64, 256 MiB) with the peak
# memory beside the times (the slow shapes at 16 and 64 MiB only); on each 16 MiB row, the
# instructions per input byte of one run under valgrind's cachegrind, of both builds, and
# their ratio. Then the nestings and the slowest shape against realistic, and the doubling
# check.
# Not part of the test suite. Run as root, it installs valgrind when it is missing.
# RTFLINES_BENCH_TOOL=path times and counts another build of the tool instead;
# RTFLINES_BENCH_SSE2_TOOL=path counts another build in the SSE2 column (given the first
# alone, the SSE2 column stays empty: the tree here need not be the other build's source).
set -euo pipefail
shopt -s inherit_errexit

# resolve PATH WHAT: PATH made absolute, or the reason it cannot be run.
resolve() {
  if [ ! -f "$1" ] || [ ! -x "$1" ]; then
    echo "bench/run.sh: $2 is not an executable file: $1" >&2
    exit 1
  fi
  realpath "$1"
}

tool=""
sse2_tool=""
[ -z "${RTFLINES_BENCH_TOOL:-}" ] || tool=$(resolve "$RTFLINES_BENCH_TOOL" RTFLINES_BENCH_TOOL)
[ -z "${RTFLINES_BENCH_SSE2_TOOL:-}" ] ||
  sse2_tool=$(resolve "$RTFLINES_BENCH_SSE2_TOOL" RTFLINES_BENCH_SSE2_TOOL)

cd "$(dirname "$0")/.."
pairs=7
counts_only=false
case "${1:-}" in
  "") ;;
  --counts) counts_only=true ;;
  *[!0-9]* | 0) echo "usage: bash bench/run.sh [pairs | --counts]" >&2; exit 2 ;;
  *) pairs=$1 ;;
esac

. scripts/packages.sh
install_missing_packages "${build_packages[@]}" "${bench_packages[@]}"
if ! command -v valgrind >/dev/null; then
  echo "bench/run.sh: valgrind is not installed, and the instruction counts need it:" >&2
  echo "run this script once as root (it installs valgrind), or: apt-get install valgrind" >&2
  exit 1
fi

work=build/bench
mkdir -p "$work"
g++ -O2 -o "$work/make_input" bench/make_input.cpp
g++ -O2 -o "$work/bench_runner" bench/bench_runner.cpp

sse2_note=""
if [ -z "$tool" ]; then
  bash scripts/build.sh >/dev/null
  tool=$PWD/build/release/rtflines
  if [ -z "$sse2_tool" ]; then
    log="$work/sse2-build.log"
    if ! { cmake -S . -B build/bench-sse2 -DCMAKE_BUILD_TYPE=Release -DRTFLINES_TESTS=OFF \
             -DRTFLINES_FORCE_SSE2=ON &&
           cmake --build build/bench-sse2 --target rtflines --parallel 6; } >"$log" 2>&1; then
      cat "$log" >&2
      exit 1
    fi
    if grep -q 'not used by the project' "$log"; then
      sse2_note="this tree has no option RTFLINES_FORCE_SSE2: the SSE2 build is the same code"
    fi
    rm -f "$log"
    sse2_tool=$PWD/build/bench-sse2/rtflines
  fi
fi
[ -n "$sse2_tool" ] ||
  sse2_note="no SSE2 column: RTFLINES_BENCH_TOOL is set and RTFLINES_BENCH_SSE2_TOOL is not"
mib=1048576

# input CASE BYTES: the path of that input, made when missing.
input() {
  local file="$work/$1-$2.rtf"
  [ -s "$file" ] || "$work/make_input" "$1" "$2" >"$file"
  echo "$file"
}

# per_byte TOOL FILE: the instructions (cachegrind's I refs) of one run of TOOL on FILE,
# per byte of FILE, with two decimals.
per_byte() {
  local log="$work/cachegrind.log"
  local refs
  rm -f "${2%.*}.txt"
  if ! valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
         --log-file="$log" "$1" "$2" </dev/null >/dev/null; then
    echo "bench/run.sh: $1 failed on $2 under valgrind:" >&2
    cat "$log" >&2
    exit 1
  fi
  rm -f "${2%.*}.txt"
  refs=$(sed -n 's/^==[0-9]*== I *refs: *//p' "$log" | tr -d ,)
  if [ -z "$refs" ]; then
    echo "bench/run.sh: no instruction count in valgrind's report:" >&2
    cat "$log" >&2
    exit 1
  fi
  awk -v refs="$refs" -v bytes="$(stat -c %s "$2")" 'BEGIN { printf "%.2f", refs / bytes }'
}

# counts NAME FILE: the count columns of FILE (the tool, the SSE2 build, SSE2 / tool); also
# kept in counts.txt under NAME.
counts() {
  local own sse2="-" ratio="-"
  own=$(per_byte "$tool" "$2")
  if [ -n "$sse2_tool" ]; then
    sse2=$(per_byte "$sse2_tool" "$2")
    ratio=$(awk -v a="$sse2" -v b="$own" 'BEGIN { printf "%.2f", a / b }')
  fi
  echo "$1 $own $sse2 $ratio" >>"$work/counts.txt"
  printf ' %8s %8s %9s' "$own" "$sse2" "$ratio"
}

# row NAME CASE BYTES BATCH [count]: the times of that input, and its counts when asked.
# (Each command substitution is assigned first: one in an argument would hide its failure.)
row() {
  local file columns="" times
  file=$(input "$2" "$3")
  if $counts_only; then
    columns=$(counts "$1" "$file")
    printf '%-16s%s\n' "$1" "$columns"
    return
  fi
  [ "${5:-}" != count ] || columns=$(counts "$1" "$file")
  times=$("$work/bench_runner" "$1" "$tool" "$file" "$pairs" "$4")
  echo "$times$columns"
}

header() {
  if $counts_only; then
    printf '%-16s %8s %8s %9s\n' case insn/B "SSE2 i/B" SSE2/AVX2
  else
    printf '%-16s %10s %7s %10s %10s %9s %9s %9s %8s %8s %9s\n' \
      case MiB tool/cp "tool ms" "cp ms" MB/s "peak MiB" "cp MiB" insn/B "SSE2 i/B" SSE2/AVX2
  fi
}

rm -f "$work/counts.txt"
echo "$(date -u +%F), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
$counts_only || echo "tool against cp, median of $pairs pairs; peak: resident memory of the process"
echo "insn/B: the tool's instructions per input byte, one run under cachegrind (at 16 MiB);"
echo "SSE2 i/B: the same of the build that always takes the SSE2 kernels; valgrind's CPU" \
  "has AVX2: $(valgrind -q "$work/bench_runner" avx2)"
[ -z "${RTFLINES_BENCH_TOOL:-}" ] || echo "tool: $tool"
[ -z "${RTFLINES_BENCH_SSE2_TOOL:-}" ] || echo "SSE2 tool: $sse2_tool"
[ -z "$sse2_note" ] || echo "note: $sse2_note"
# The shapes of users' files beside realistic, and the slow ones among them, which are timed
# at 16 and 64 MiB only (a slow case takes seconds a run at 256 MiB).
shapes="joined documents partial_lines partials escaped backslashes formed empty_lines lf_lines cr_lines"
slow="partial_lines partials escaped backslashes formed empty_lines lf_lines cr_lines"
header
for kind in realistic continuation cascade cascade_i1 cascade_fs24 many_fs24 short_lines $shapes; do
  if $counts_only; then
    row "$kind" "$kind" $((16 * mib)) 1
    continue
  fi
  row "$kind-16" "$kind" $((16 * mib)) 1 count
  sizes="64 256"
  [[ " $slow " != *" $kind "* ]] || sizes=64
  for size in $sizes; do
    row "$kind-$size" "$kind" $((size * mib)) 1
  done
done | tee "$work/rows.txt"
row small realistic 2048 200 count

echo
echo "nestings of removals, instructions per byte against the \\i0 one (cascade):"
awk '{ k = $1; sub(/-[0-9]+$/, "", k); per[k] = $2 }
     END { for (k in per) if (k ~ /^cascade_/)
             printf "%s: x%.2f\n", k, per[k] / per["cascade"] }' "$work/counts.txt" | sort
echo
echo "the slowest of the shapes from joined on against realistic, instructions per byte:"
awk -v shapes=" $shapes " '{ k = $1; sub(/-[0-9]+$/, "", k); own[k] = $2; sse2[k] = $3 }
     END { for (k in own) if (index(shapes, " " k " ") && (worst == "" || own[k] > own[worst]))
             worst = k
           printf "%s: %s, x%.1f realistic", worst, own[worst], own[worst] / own["realistic"]
           if (sse2[worst] != "-")
             printf "; SSE2 %s, x%.1f realistic", sse2[worst], sse2[worst] / sse2["realistic"]
           printf "\n" }' "$work/counts.txt"
if ! $counts_only; then
  echo
  echo "doubling check: time per MiB should not grow with the size"
  # Two doublings per step: at most x4 time for x4 size.
  awk '{ k = $1; sub(/-[0-9]+$/, "", k)
         if (k == last) printf "%s: x4 size -> x%.2f time (at most x4)\n", $1, $4 / prev
         last = k; prev = $4 }' "$work/rows.txt"
fi
rm -f "$work"/*.txt "$work"/*.copy "$work/cachegrind.log"
