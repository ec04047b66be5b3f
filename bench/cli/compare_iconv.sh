#!/usr/bin/env bash
# Whole-process speed of kestrelon-conv beside the iconv command on the same 100 MiB file of Russian text, in the
# three directions iconv can do: CP1251 -> UTF-8, UTF-8 -> CP1251, CP1251 -> KOI8-R; and the line modes encode and
# decode, which convert the file line by line as the window does, beside iconv in the same two directions (the
# text's lines have nothing to trim and end in CR LF, so all four give iconv's bytes).
#
#   bench/cli/compare_iconv.sh [path/to/kestrelon-conv] [MiB]
#
# Each command runs five times after a warm-up that brings the input into the page cache; the best wall time
# counts. Both write their output into a new file in the same folder (iconv through the shell's redirection, ours
# by its OUTPUT argument), so both pay the kernel's cost of storing the text. Outputs are written to files in a temporary folder. Our KOI8-R table differs from iconv's outside the
# letters, so that direction compares only times; the two UTF-8 directions also compare the bytes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-"$here/../../build/bin/kestrelon-conv"}
mib=${2:-100}
[ -x "$tool" ] || { echo "compare_iconv.sh: no program at $tool (build it first)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelon-cli-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A paragraph of Russian prose with ASCII punctuation and CR LF line ends, repeated to the size asked in each of
# the two source encodings (a whole number of paragraphs, so that the UTF-8 file is whole UTF-8).
paragraph=$'В начале было слово, и слово было у Бога. Мы шли по тёмной улице, и вдруг\r\nкто-то окликнул нас: "Подождите!" Объявление висело на подъезде уже третий день;\r\nЁлка стояла в углу, жёлтая от времени. Щука, юла, эхо, цапля, хвост, фьорд, шёпот.\r\n'
printf '%s' "$paragraph" > "$work/block.utf8"
iconv -f UTF-8 -t CP1251 "$work/block.utf8" > "$work/block.1251"
grow() {  # block file, result file: the block repeated to $mib MiB, cut to a whole number of blocks
  local block=$1 out=$2 target=$((mib * 1024 * 1024))
  cp "$block" "$out"
  while [ "$(stat -c %s "$out")" -lt "$target" ]; do cat "$out" "$out" > "$out.2"; mv "$out.2" "$out"; done
  local size
  size=$(stat -c %s "$block")
  truncate -s "$(( target / size * size ))" "$out"
}
grow "$work/block.utf8" "$work/text.utf8"
grow "$work/block.1251" "$work/text.1251"

best_time() {  # best wall time in seconds of five runs of "$@"
  local best=""
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    best=$(awk -v a="$start" -v b="$end" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; print best }')
  done
  echo "$best"
}

run_iconv() { rm -f "$4"; iconv -f "$1" -t "$2" "$3" > "$4"; }
run_ours() { rm -f "$4"; "$tool" "$1" "$2" "$3"; }

compare() {  # name, iconv from, iconv to, our mode, input
  local name=$1 from=$2 to=$3 mode=$4 input=$5
  local bytes
  bytes=$(stat -c %s "$input")
  cat "$input" > /dev/null
  run_iconv "$from" "$to" "$input" "$work/out.iconv"
  run_ours "$mode" "$input" "$work/out.ours" "$work/out.ours"
  local t_iconv t_ours
  t_iconv=$(best_time run_iconv "$from" "$to" "$input" "$work/out.iconv")
  t_ours=$(best_time run_ours "$mode" "$input" "$work/out.ours" "$work/out.ours")
  awk -v n="$name" -v b="$bytes" -v ti="$t_iconv" -v to="$t_ours" \
    'BEGIN { printf "%-18s %10.3f %14.0f %10.3f %14.0f %7.1fx\n", n, ti, b / ti / 1e6, to, b / to / 1e6, ti / to }'
  if [ "$to" != "KOI8-R" ] && ! cmp -s "$work/out.iconv" "$work/out.ours"; then
    echo "  (outputs differ)"
  fi
}

echo "input: $(stat -c %s "$work/text.1251") bytes of CP1251, $(stat -c %s "$work/text.utf8") bytes of UTF-8"
printf '%-18s %10s %14s %10s %14s %8s\n' direction "iconv s" "iconv MB/s" "ours s" "ours MB/s" ratio
compare "CP1251 -> UTF-8" CP1251 UTF-8 norm-utf8 "$work/text.1251"
compare "UTF-8 -> CP1251" UTF-8 CP1251 utf8-norm "$work/text.utf8"
compare "CP1251 -> KOI8-R" CP1251 KOI8-R win-koi "$work/text.1251"
compare "encode (lines)" CP1251 UTF-8 encode "$work/text.1251"
compare "decode (lines)" UTF-8 CP1251 decode "$work/text.utf8"
