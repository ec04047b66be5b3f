#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The peak resident memory of kestrelon-conv in every mode over a large input (1 GiB of Windows-1251 Russian prose
# unless told, and its UTF-8), as /usr/bin/time -v reports it: into a named file, to standard output redirected
# into a file, and to standard output into a pipe (utf8-norm also from a pipe). Each row says whether it stays within the bound (64 MiB).
#
#   bench/cli/peak_memory.sh [BUILD_DIR] [MiB]     (BUILD_DIR: build/release unless told)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build/release"}
mib=${2:-1024}
bound_kib=$((64 * 1024))
tool="$build/../bin/kestrelon-conv"
[ -x "$tool" ] || tool=$(find "$build" -name kestrelon-conv -type f -perm -u+x | head -1)
[ -x "$tool" ] || { echo "peak_memory.sh: build kestrelon-conv first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "peak_memory.sh: needs /usr/bin/time (Debian package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelon-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT

# One MiB of prose with CR LF lines, repeated.
/usr/bin/python3 - "$work/text.1251" "$mib" <<'PY'
import random, sys
random.seed(1251)
words = ("и в не на что он с как это по но из к у за от так же было только время человек сказал который жизнь "
         "между вдруг глаза дело «рука» слово, место — день ничего теперь голова сторона лицо друг дом ещё").split()
lines, size = [], 0
while size < 1 << 20:
    line = " ".join(random.choice(words) for _ in range(12)).encode("cp1251") + b"\r\n"
    lines.append(line)
    size += len(line)
chunk = b"".join(lines)[: 1 << 20]
chunk = chunk[: chunk.rindex(b"\n") + 1]
with open(sys.argv[1], "wb") as f:
    for _ in range(int(sys.argv[2])):
        f.write(chunk)
PY
"$tool" norm-utf8 "$work/text.1251" "$work/text.utf8"
"$tool" win-koi "$work/text.1251" "$work/text.koi8"

printf 'input: %s MiB of Windows-1251 (%d bytes), its UTF-8 %d bytes\n' "$mib" "$(stat -c %s "$work/text.1251")" \
  "$(stat -c %s "$work/text.utf8")"
printf '%-22s %12s\n' "mode, output" "peak KiB"
status=0
peak() {  # name, shell command with the tool as $T
  local kib
  kib=$(T="$tool" /usr/bin/time -f %M bash -c "$2" 2>&1 > /dev/null | tail -1)
  local verdict=ok
  [ "$kib" -le "$bound_kib" ] || { verdict="over $bound_kib KiB"; status=1; }
  printf '%-22s %12s  %s\n' "$1" "$kib" "$verdict"
  rm -f "$work/out"
}
w=$work
for mode in win-koi:text.1251 koi-win:text.koi8 norm-utf8:text.1251 utf8-norm:text.utf8; do
  name=${mode%%:*}
  in=$w/${mode#*:}
  peak "$name, file" "exec \"\$T\" $name $in $w/out"
  peak "$name, stdout" "exec \"\$T\" $name $in > $w/out"
  peak "$name, pipe" "\"\$T\" $name $in | cat > /dev/null"
done
peak "utf8-norm, from a pipe" "cat $w/text.utf8 | \"\$T\" utf8-norm > $w/out"
peak "encode, file" "exec \"\$T\" encode $w/text.1251 $w/out"
peak "decode, file" "exec \"\$T\" decode $w/text.utf8 $w/out"
# The detector's modes: detect samples a file and reads a stream up to what it decides on; repair streams (its
# mojibake is the UTF-8 text read as Windows-1251, which norm-utf8 makes).
"$tool" norm-utf8 "$w/text.utf8" "$w/mojibake"
peak "detect, file" "exec \"\$T\" detect $w/text.koi8"
peak "detect, pipe" "cat $w/text.koi8 | \"\$T\" detect -"
peak "repair, fine text" "exec \"\$T\" repair $w/text.utf8 > $w/out"
peak "repair, mojibake" "exec \"\$T\" repair $w/mojibake > $w/out"
peak "repair, from a pipe" "cat $w/mojibake | \"\$T\" repair | cat > /dev/null"
exit $status
