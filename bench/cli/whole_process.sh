#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kestrelon-conv as a whole process, every mode on the same 100 MiB of Russian text, beside the floor of a plain
# read/write loop with the tool's block size over the larger of the mode's input and output (kestrelon_copy_loop),
# and beside cat, iconv and uconv. Each command runs RUNS times (5 unless told), the runs of all commands taking
# turns, and its best wall time counts; ratios are to the loop.
#
#   bench/cli/whole_process.sh [BUILD_DIR] [MiB] [RUNS]     (BUILD_DIR: build/release unless told)
#
# Outputs go to a temporary folder on the same disk as $TMPDIR. Every mode is timed two ways: into a named file,
# which the tool writes beside and syncs before putting it in place, and then syncs its folder (the loop gets
# --sync to match: it syncs the file and its folder); and to standard output redirected into a file, which neither
# syncs. utf8-norm also writes into a pipe, where it must
# check the whole input before it sends anything.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build/release"}
mib=${2:-100}
runs=${3:-5}
tool="$build/../bin/kestrelon-conv"
[ -x "$tool" ] || tool=$(find "$build" -name kestrelon-conv -type f -perm -u+x | head -1)
loop="$build/bench/cli/kestrelon_copy_loop"
for program in "$tool" "$loop"; do
  [ -x "$program" ] || { echo "whole_process.sh: build kestrelon-conv and kestrelon_copy_loop first" >&2; exit 2; }
done
block=$((256 * 1024))  # as kWholeRunBlock

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelon-whole-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prose with guillemets, dashes and CR LF line ends of about 70 characters, MiB mebibytes of it in Windows-1251.
/usr/bin/python3 - "$work/text.1251" "$mib" <<'PY'
import random, sys
random.seed(1251)
words = ("и в не на что он с как это по но из к у за от так же было только время человек сказал который жизнь "
         "между вдруг глаза дело рука слово место день ничего теперь голова сторона лицо друг дом ещё работа "
         "вопрос свой всё Москва Россия ёлка подъезд объявление щука жёлтый шесть юность эхо Ярослав Фёдор "
         "Цветаева хорошо пожалуйста здравствуйте 2024").split()
size = int(sys.argv[2]) << 20
parts, total, line = [], 0, 0
while total < size:
    w = random.choice(words)
    r = random.random()
    if r < 0.03:
        w = "«" + w + "»"
    elif r < 0.08:
        w += ","
    w += " — " if random.random() < 0.02 else " "
    if line + len(w) > 70:
        w = w.rstrip() + "\r\n"
        line = 0
    else:
        line += len(w)
    b = w.encode("cp1251")
    parts.append(b)
    total += len(b)
open(sys.argv[1], "wb").write(b"".join(parts)[:size])
PY
iconv -f CP1251 -t UTF-8 "$work/text.1251" > "$work/text.utf8"
"$tool" win-koi "$work/text.1251" "$work/text.koi8"
cat "$work"/text.* > /dev/null

have_uconv=1
command -v uconv > /dev/null || have_uconv=0

# A row of the table: a name, the input, the larger of input and output, and the commands to time (a shell
# command each, with IN, BIG and OUT set), in the order: ours, loop, then peers.
declare -a names commands
measure() {  # name, command...: best wall time of each, RUNS rounds taking turns
  local -a best=()
  local i
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < $#; i++)); do
      rm -f "$work/out"
      local start end t
      start=$(date +%s%N)
      eval "${@:i+1:1}" > /dev/null || echo "whole_process.sh: failed: ${*:i+1:1}" >&2
      end=$(date +%s%N)
      t=$(( (end - start) / 1000 ))
      if [ -z "${best[i]:-}" ] || [ "$t" -lt "${best[i]}" ]; then best[i]=$t; fi
    done
  done
  echo "${best[@]}"
}

printf 'input: %s MiB of Windows-1251 (%d bytes), its UTF-8 %d bytes; block %d bytes; best of %d\n' "$mib" \
  "$(stat -c %s "$work/text.1251")" "$(stat -c %s "$work/text.utf8")" "$block" "$runs"
printf '%-28s %9s %9s %8s %9s %9s %9s\n' "mode, output" "ours ms" "loop ms" "x loop" "cat ms" "iconv ms" "uconv ms"

row() {  # name, ours, loop, cat, iconv, uconv (commands)
  local name=$1
  shift
  local uconv_command=${5:-true}
  [ "$have_uconv" = 1 ] || uconv_command=true
  read -r ours floor cat_t iconv_t uconv_t < <(measure "$1" "$2" "$3" "$4" "$uconv_command")
  awk -v n="$name" -v o="$ours" -v l="$floor" -v c="$cat_t" -v i="$iconv_t" -v u="$uconv_t" -v hu="$have_uconv" \
    -v has_peers="${4:+1}" 'BEGIN {
      printf "%-28s %9.1f %9.1f %7.2fx %9.1f", n, o / 1000, l / 1000, o / l, c / 1000
      if (has_peers) printf " %9.1f", i / 1000; else printf " %9s", "-"
      if (has_peers && hu) printf " %9.1f\n", u / 1000; else printf " %9s\n", "-"
    }'
}

w=$work
t="'$tool'"
l="'$loop' --block $block"
# Whole-text modes into a named file (synced), then to standard output redirected into a file.
row "win-koi, file" "$t win-koi $w/text.1251 $w/out" "$l --sync $w/text.1251 $w/out" "cat $w/text.1251 > $w/out" \
  "iconv -f CP1251 -t KOI8-R//TRANSLIT $w/text.1251 > $w/out" "uconv -f cp1251 -t koi8-r --to-callback substitute $w/text.1251 > $w/out"
row "win-koi, stdout" "$t win-koi $w/text.1251 > $w/out" "$l $w/text.1251 > $w/out" "cat $w/text.1251 > $w/out" "" ""
row "koi-win, file" "$t koi-win $w/text.koi8 $w/out" "$l --sync $w/text.koi8 $w/out" "cat $w/text.koi8 > $w/out" \
  "iconv -f KOI8-R -t CP1251//TRANSLIT $w/text.koi8 > $w/out" \
  "uconv -f koi8-r -t cp1251 --to-callback substitute $w/text.koi8 > $w/out"
row "koi-win, stdout" "$t koi-win $w/text.koi8 > $w/out" "$l $w/text.koi8 > $w/out" "cat $w/text.koi8 > $w/out" "" ""
row "norm-utf8, file" "$t norm-utf8 $w/text.1251 $w/out" "$l --sync $w/text.utf8 $w/out" "cat $w/text.utf8 > $w/out" \
  "iconv -f CP1251 -t UTF-8 $w/text.1251 > $w/out" "uconv -f cp1251 -t utf-8 $w/text.1251 > $w/out"
row "norm-utf8, stdout" "$t norm-utf8 $w/text.1251 > $w/out" "$l $w/text.utf8 > $w/out" "cat $w/text.utf8 > $w/out" "" ""
row "utf8-norm, file" "$t utf8-norm $w/text.utf8 $w/out" "$l --sync $w/text.utf8 $w/out" "cat $w/text.utf8 > $w/out" \
  "iconv -f UTF-8 -t CP1251 $w/text.utf8 > $w/out" "uconv -f utf-8 -t cp1251 $w/text.utf8 > $w/out"
row "utf8-norm, stdout" "$t utf8-norm $w/text.utf8 > $w/out" "$l $w/text.utf8 > $w/out" "cat $w/text.utf8 > $w/out" "" ""
row "utf8-norm, pipe" "$t utf8-norm $w/text.utf8 | cat > /dev/null" "$l $w/text.utf8 | cat > /dev/null" \
  "cat $w/text.utf8 | cat > /dev/null" "" ""
# The line modes name their output: standard output is reached through /dev/stdout.
row "encode, file" "$t encode $w/text.1251 $w/out" "$l --sync $w/text.utf8 $w/out" "cat $w/text.utf8 > $w/out" \
  "iconv -f CP1251 -t UTF-8 $w/text.1251 > $w/out" "uconv -f cp1251 -t utf-8 $w/text.1251 > $w/out"
row "encode, stdout" "$t encode $w/text.1251 /dev/stdout > $w/out" "$l $w/text.utf8 > $w/out" \
  "cat $w/text.utf8 > $w/out" "" ""
row "decode, file" "$t decode $w/text.utf8 $w/out" "$l --sync $w/text.utf8 $w/out" "cat $w/text.utf8 > $w/out" \
  "iconv -f UTF-8 -t CP1251 $w/text.utf8 > $w/out" "uconv -f utf-8 -t cp1251 $w/text.utf8 > $w/out"
row "decode, stdout" "$t decode $w/text.utf8 /dev/stdout > $w/out" "$l $w/text.utf8 > $w/out" \
  "cat $w/text.utf8 > $w/out" "" ""
# The iconv form, through the general converter.
row "-f cp1251 -t utf-8, file" "$t -f cp1251 -t utf-8 -o $w/out $w/text.1251" "$l --sync $w/text.utf8 $w/out" \
  "cat $w/text.utf8 > $w/out" "iconv -f CP1251 -t UTF-8 $w/text.1251 > $w/out" \
  "uconv -f cp1251 -t utf-8 $w/text.1251 > $w/out"
row "-f cp1251 -t utf-8, stdout" "$t -f cp1251 -t utf-8 $w/text.1251 > $w/out" "$l $w/text.utf8 > $w/out" \
  "cat $w/text.utf8 > $w/out" "" ""
# Start-up: the program that does nothing but say its version, beside iconv's.
row "start-up (--version)" "$t --version" "'$loop' /dev/null" "cat /dev/null" "iconv --version" "uconv --version"
