#!/usr/bin/env bash
# Converts a generated input larger than 4 GiB and checks the output against a checksum
# computed without the tool; prints the time and peak memory of the tool, and of cp for
# the same file. Not part of the test suite.
#
#   bash bench/large_file.sh [FOLDER] [GIB] [COMMAND...]
#
# FOLDER (default build/bench-large) needs room for the input, the output and a copy:
# about 3 x GIB (default 4.5) GiB of disk; the tool reads the input in pieces, so its
# memory does not grow with the size. The files are removed at the end. COMMAND runs the tool instead of the native
# build, which is then not built, e.g. the Windows build under Wine (build it first):
#
#   bash bench/large_file.sh build/bench-large 4.5 wine build/windows/rtflines.exe
set -euo pipefail
folder=$(realpath -m "${1:-$(dirname "$0")/../build/bench-large}")
gib=${2:-4.5}
tool=("${@:3}")
for i in "${!tool[@]}"; do  # a path relative to the caller's folder
  if [ -f "${tool[$i]}" ]; then tool[$i]=$(realpath "${tool[$i]}"); fi
done
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_missing_packages time coreutils
if [ ${#tool[@]} -eq 0 ]; then
  bash scripts/build.sh >/dev/null
  tool=("$PWD/build/release/rtflines")
fi
mkdir -p "$folder"
cd "$folder"
trap 'rm -f klein.rtf klein.txt gross.rtf gross.txt kopie.rtf tool.time cp.time tool.out' EXIT

# One block of the body, and its conversion worked out by hand from the rules:
#   \li0\fi0 \ul1 Titel\ul0 \par      -> "\ul0 \par " and "\li0\fi0 \ul1 " go: Titel
#   \pard\plain\f1 \b0 Absatz\i1  kursiv\i0 \fs24
#                                     -> "\i0 ", "\i1 " go; "\fs24 " goes; "\f1 \b0" -> " "
#   Text ... (no backslash first)     -> joined onto the line above
#   (empty line)                      -> dropped
#   und weiter.\par \par              -> joined; the first "\par " of the joined line goes
filler=$(printf 'Text mit Umlauten \\'"'"'e4\\'"'"'f6\\'"'"'fc und \xe4\xf6\xfc, %.0s' $(seq 1 24))
block_in=$'\\li0\\fi0 \\ul1 Titel\\ul0 \\par \r\n\\pard\\plain\\f1 \\b0 Absatz\\i1  kursiv\\i0 \\fs24 \r\n'"$filler"$'\r\n\r\nund weiter.\\par \\par \r'
block_out=$'Titel\r\n\\pard\\plain  Absatz kursiv'"$filler"$'und weiter.\\par \r'
header=$'{\\rtf1\\ansi\r\n{\\fonttbl}\r\n{\\colortbl}\r\nH4\r\nH5\r\nH6\r\nH7\r\nH8\r\n'
trailer=$'\\par \r\n}\r\n'
in_lines=5   # line feeds per block, the last one added by yes
out_lines=2

# The input: header, `count` blocks, trailer; the expected output: `count` converted
# blocks, generated the same way and only ever hashed.
make_input() {  # count file
  { printf '%s' "$header"; { yes "$block_in" || true; } | head -n $(( $1 * in_lines )); printf '%s' "$trailer"; } > "$2"
}
expected_output() {  # count
  { yes "$block_out" || true; } | head -n $(( $1 * out_lines ))
}

# The rule itself, on three blocks, byte for byte.
make_input 3 klein.rtf
"${tool[@]}" klein.rtf >/dev/null
expected_output 3 | cmp - klein.txt
rm -f klein.rtf klein.txt

block_size=$(printf '%s\n' "$block_in" | wc -c)
count=$(awk -v g="$gib" -v b="$block_size" 'BEGIN { printf "%d", g * 1073741824 / b + 1 }')
echo "generating $count blocks of $block_size bytes"
make_input "$count" gross.rtf
input_size=$(stat -c %s gross.rtf)
expected_size=$(expected_output "$count" | wc -c)
expected_sum=$(expected_output "$count" | sha256sum | cut -d' ' -f1)

sync
/usr/bin/time -f '%e %M' -o tool.time "${tool[@]}" gross.rtf > tool.out
/usr/bin/time -f '%e %M' -o cp.time cp gross.rtf kopie.rtf
rm -f kopie.rtf
output_size=$(stat -c %s gross.txt)
output_sum=$(sha256sum < gross.txt | cut -d' ' -f1)
rm -f gross.rtf gross.txt

read -r tool_s tool_kib < tool.time
read -r cp_s cp_kib < cp.time
printf 'tool said:     %s' "$(tr -d '\r' < tool.out)"; echo
printf 'input:         %d bytes (%.2f GiB)\n' "$input_size" "$(awk -v s="$input_size" 'BEGIN{print s/1073741824}')"
printf 'output:        %d bytes, expected %d\n' "$output_size" "$expected_size"
printf 'sha256:        %s\n               %s expected\n' "$output_sum" "$expected_sum"
printf 'tool:          %s s, peak %.1f MiB (at most 32)\n' "$tool_s" \
  "$(awk -v k="$tool_kib" 'BEGIN{print k/1024}')"
printf 'cp:            %s s, peak %d MiB\n' "$cp_s" $(( cp_kib / 1024 ))
rm -f tool.time cp.time tool.out
[ "$output_size" = "$expected_size" ] && [ "$output_sum" = "$expected_sum" ] && echo "output correct"
