#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process speed of kestrelon-conv beside the iconv command (and ICU's uconv, where it is installed) on the
# same 100 MiB file of Russian text, in one command:
#   - the iconv form (-f FROM -t TO -o OUTPUT FILE): CP1251 -> UTF-8, UTF-8 -> CP1251, CP866 -> UTF-8,
#     UTF-16LE -> UTF-8, each beside iconv and uconv with the same encodings;
#   - the whole-text modes norm-utf8, utf8-norm and win-koi, and the line modes encode and decode, which convert
#     the file line by line as the window does, beside iconv in the same directions (the text's lines have nothing
#     to trim and end in CR LF, so all give iconv's bytes).
#
#   bench/cli/compare_iconv.sh [path/to/kestrelon-conv] [MiB]
#
# Each command runs five times after a warm-up that brings the input into the page cache; the best wall time
# counts. All write their output into a new file in the same folder, so all pay the kernel's cost of storing the
# text: iconv and the iconv form through the shell's redirection, uconv by -o, the modes by their OUTPUT argument,
# which (as -o) is the replacing output: it syncs the text and its folder before the rename, a cost iconv does not
# pay; one row shows the iconv form with -o. Outputs are written to
# files in a temporary folder. Our KOI8-R table of the win-koi mode differs from iconv's outside the letters, so
# that direction compares only times; the others compare the bytes too. Ratios are iconv's (or uconv's) time over
# ours: 4.0x means four times as fast as iconv.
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
run_uconv() { rm -f "$4"; uconv -f "$1" -t "$2" -o "$4" "$3"; }
run_mode() { rm -f "$3"; "$tool" "$1" "$2" "$3"; }
run_form() { rm -f "$4"; "$tool" -f "$1" -t "$2" "$3" > "$4"; }
run_form_o() { rm -f "$4"; "$tool" -f "$1" -t "$2" -o "$4" "$3"; }
have_uconv=false
command -v uconv > /dev/null && have_uconv=true

# name, input, iconv's FROM and TO, uconv's FROM and TO ("" for none), then our command: mode MODE or form FROM TO.
compare() {
  local name=$1 input=$2 ifrom=$3 ito=$4 ufrom=$5 uto=$6 kind=$7
  shift 7
  local bytes
  bytes=$(stat -c %s "$input")
  cat "$input" > /dev/null
  local ours=(run_mode "$1")
  [ "$kind" = form ] && ours=(run_form "$1" "$2")
  [ "$kind" = form-o ] && ours=(run_form_o "$1" "$2")
  run_iconv "$ifrom" "$ito" "$input" "$work/out.iconv"
  "${ours[@]}" "$input" "$work/out.ours"
  local t_iconv t_uconv="" t_ours
  t_iconv=$(best_time run_iconv "$ifrom" "$ito" "$input" "$work/out.iconv")
  if $have_uconv && [ -n "$ufrom" ]; then
    t_uconv=$(best_time run_uconv "$ufrom" "$uto" "$input" "$work/out.uconv")
  fi
  t_ours=$(best_time "${ours[@]}" "$input" "$work/out.ours")
  awk -v n="$name" -v b="$bytes" -v ti="$t_iconv" -v tu="$t_uconv" -v to="$t_ours" 'BEGIN {
    u = tu == "" ? sprintf("%10s %8s", "-", "-") : sprintf("%10.3f %7.1fx", tu, tu / to)
    printf "%-22s %10.3f %10s %10.3f %12.0f %7.1fx\n", n, ti, u, to, b / to / 1e6, ti / to }'
  if [ "$ito" != KOI8-R ] && ! cmp -s "$work/out.iconv" "$work/out.ours"; then
    echo "  (outputs differ from iconv's)"
  fi
}

iconv -f CP1251 -t CP866 "$work/text.1251" > "$work/text.866"
iconv -f CP1251 -t UTF-16LE "$work/text.1251" > "$work/text.utf16le"
echo "input: $(stat -c %s "$work/text.1251") bytes of CP1251, $(stat -c %s "$work/text.utf8") bytes of UTF-8"
printf '%-22s %10s %10s %8s %10s %12s %8s\n' direction "iconv s" "uconv s" "u/ours" "ours s" "ours MB/s" "i/ours"
compare "-f cp1251 -t utf-8" "$work/text.1251" CP1251 UTF-8 windows-1251 utf-8 form cp1251 utf-8
compare "-f utf-8 -t cp1251" "$work/text.utf8" UTF-8 CP1251 utf-8 windows-1251 form utf-8 cp1251
compare "  the same with -o" "$work/text.1251" CP1251 UTF-8 windows-1251 utf-8 form-o cp1251 utf-8
compare "-f cp866 -t utf-8" "$work/text.866" CP866 UTF-8 ibm-866 utf-8 form cp866 utf-8
compare "-f utf-16le -t utf-8" "$work/text.utf16le" UTF-16LE UTF-8 utf-16le utf-8 form utf-16le utf-8
compare "norm-utf8" "$work/text.1251" CP1251 UTF-8 "" "" mode norm-utf8
compare "utf8-norm" "$work/text.utf8" UTF-8 CP1251 "" "" mode utf8-norm
compare "win-koi" "$work/text.1251" CP1251 KOI8-R "" "" mode win-koi
compare "encode (lines)" "$work/text.1251" CP1251 UTF-8 "" "" mode encode
compare "decode (lines)" "$work/text.utf8" UTF-8 CP1251 "" "" mode decode
