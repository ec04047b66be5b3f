#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kestrelon-conv under a Russian locale speaks Russian: its messages, its help and the system's reason, from the
# catalogue built in the tree. The locale is built with localedef into a temporary folder; where that cannot be
# done the test is skipped (exit 77).
# Usage: speaks_russian_test.sh KESTRELON_CONV LOCALE_DIR
set -u
tool=$1 catalogues=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
localedef -i ru_RU -f UTF-8 "$work/ru_RU.UTF-8" >/dev/null 2>&1
[ -d "$work/ru_RU.UTF-8" ] || { echo "SKIP: no Russian locale can be built here"; exit 77; }

failures=0
check() {  # LABEL EXPECTED ACTUAL
  if [[ "$3" != *"$2"* ]]; then
    printf 'FAIL %s\n  expected to contain: %s\n  got: %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
ru() { LOCPATH="$work" LC_ALL=ru_RU.UTF-8 LANGUAGE= TEXTDOMAINDIR="$catalogues" "$tool" "$@"; }

check "a usage error" "kestrelon-conv: неизвестная кодировка 'nope' (-l перечисляет известные)" "$(ru -f nope -t utf-8 2>&1 </dev/null)"
check "its hint" "Подробнее: «kestrelon-conv --help»." "$(ru -f nope -t utf-8 2>&1 </dev/null)"
check "a file that is not there, with the system's reason" "kestrelon-conv: не удаётся открыть '$work/nofile': " \
  "$(ru -f cp1251 -t utf-8 "$work/nofile" 2>&1)"
check "a stop and its hint" "используйте -c, чтобы пропускать такие знаки, или --subst=best-fit" \
  "$(printf '\xe2\x82\xac' | ru -f utf-8 -t koi8-r 2>&1)"
check "plural forms" "стандартный ввод: 3 знака, которых нет в koi8-r, пропущены" \
  "$(printf '\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac' | ru -c -f utf-8 -t koi8-r 2>&1)"
check "the help" "Перекодирует текст: кириллические кодировки" "$(ru --help)"
check "the help's modes" "назвать кодировку каждого FILE" "$(ru --help)"
check "English where the locale is not Russian" "unknown encoding 'nope'" \
  "$(LC_ALL=C.UTF-8 TEXTDOMAINDIR="$catalogues" "$tool" -f nope -t utf-8 2>&1 </dev/null)"
[ "$failures" -eq 0 ] && echo "the tool speaks Russian"
exit $((failures > 0))
