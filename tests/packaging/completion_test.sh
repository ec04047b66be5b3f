#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tab completion of kestrelon-conv: modes, options and option arguments, read from the program that is being
# completed. Run on the real program, and on stand-ins whose help has the iconv-like options (-f, -l, --line-ends,
# ...) so that the rules for those hold before the program has them.
#   completion_test.sh COMPLETION-SCRIPT KESTRELON-CONV
set -uo pipefail

completion=$1
program=$2

# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$completion"
# Outside a real completion compopt refuses to work; what it would set is not what these cases check.
compopt() { :; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelon-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/sub" "$work/iconv-form" "$work/no-list"
touch "$work/files/a.txt" "$work/files/b.koi"

# A stand-in with the iconv-like options and a list of encodings.
cat >"$work/iconv-form/kestrelon-conv" <<'EOF'
#!/bin/sh
case $1 in
  --help) cat <<'HELP'
Usage: kestrelon-conv MODE [INPUT [OUTPUT]]
       kestrelon-conv -f FROM -t TO [-o OUTPUT] [FILE...]

Modes:
  win-koi     Windows-1251 to KOI8-R
  detect      tell the encoding of each FILE
  repair-mojibake-long-name text decoded twice, mended

Options:
  -f, --from-code=NAME    the input's encoding
  -t, --to-code=NAME      the output's encoding
  -o, --output=FILE       write into FILE
  -c                      leave out what cannot be converted
  -l, --list              list the encoding names
  -r DIR                  every file under DIR
      --line-ends=crlf|lf|keep   line ends of the output
      --subst[=best-fit]  look-alikes for characters the target lacks
  -h, --help              show this help and exit
HELP
  ;;
  -l) printf 'CP1251, WINDOWS-1251, 1251 //\nKOI8-R, KOI8R //\nUTF-8, UTF8 //\n' ;;
esac
EOF
# The same options without -l: nothing to offer for an encoding.
sed -e '/--list/d' "$work/iconv-form/kestrelon-conv" >"$work/no-list/kestrelon-conv"
chmod +x "$work/iconv-form/kestrelon-conv" "$work/no-list/kestrelon-conv"

# Prints what Tab offers at the end of LINE, one a line, as bash would: the line cut into words at blanks and
# at "=", which bash takes for a word of its own.
complete_line() {
  local line=$1
  local -a words
  read -ra words <<<"${line//=/ = }"
  [[ $line == *[\ =] ]] && words+=("")
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  _kestrelon_conv kestrelon-conv "${words[-1]}" "${words[-2]:-}"
  printf '%s\n' "${COMPREPLY[@]}"
}

failures=0
# label | program folder ("" for the real program) | line | offered (all of these, or "(nothing)") | not offered
cases=(
  "the first word is a mode||kestrelon-conv |win-koi koi-win norm-utf8 utf8-norm encode decode|--help a.txt"
  "a mode by its beginning||kestrelon-conv nor|norm-utf8|koi-win"
  "the detector's modes||kestrelon-conv |detect repair|--all"
  "--all among the options||kestrelon-conv --a|--all|"
  "-f offers auto||kestrelon-conv -f au|auto|"
  "-t does not offer auto||kestrelon-conv -t au|(nothing)|auto"
  "names in any letter case, in the case typed||kestrelon-conv -f KOI8-|KOI8-R KOI8-U KOI8-RU|koi8-r"
  "mixed case: the names as listed||kestrelon-conv -t Koi8-r|koi8-r koi8-ru|KOI8-R"
  "glibc's names||kestrelon-conv -t ms-c|ms-cyrl|"
  "options||kestrelon-conv --|--help --version|win-koi"
  "after a mode, file names||kestrelon-conv koi-win |a.txt b.koi sub|win-koi --help"
  "after the input, file names||kestrelon-conv encode a.txt |a.txt b.koi|encode"
  "after --, a mode||kestrelon-conv -- |win-koi|a.txt"
  "modes of another help|iconv-form|kestrelon-conv |win-koi detect repair-mojibake-long-name|kestrelon-conv Usage"
  "short and long options|iconv-form|kestrelon-conv -|-f --from-code= -c -l --list -r --line-ends= --subst= -h|"
  "a long option with an argument ends in =|iconv-form|kestrelon-conv --to|--to-code=|--to-code"
  "-f takes an encoding|iconv-form|kestrelon-conv -f |CP1251 WINDOWS-1251 1251 KOI8-R UTF8|a.txt //"
  "--from-code= takes an encoding|iconv-form|kestrelon-conv --from-code=KOI|KOI8-R KOI8R|UTF8"
  "-t after -f takes an encoding|iconv-form|kestrelon-conv -f cp1251 -t U|UTF-8 UTF8|CP1251"
  "-o takes a file|iconv-form|kestrelon-conv -o |a.txt b.koi|CP1251 win-koi"
  "-r takes a folder|iconv-form|kestrelon-conv -r |sub|a.txt"
  "a choice of words|iconv-form|kestrelon-conv --line-ends=|crlf lf keep|a.txt"
  "an optional argument after =|iconv-form|kestrelon-conv --subst=|best-fit|a.txt"
  "an optional argument is not the next word|iconv-form|kestrelon-conv --subst |a.txt|best-fit"
  "options first, then files|iconv-form|kestrelon-conv -f cp1251 -t utf8 |a.txt b.koi|win-koi CP1251"
  "an option without an argument, then files|iconv-form|kestrelon-conv -c |a.txt|win-koi"
  "no list of encodings, no names|no-list|kestrelon-conv -f |(nothing)|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r label folder line offered not_offered <<<"$c"
  if [[ -z $folder ]]; then
    bin=$(dirname "$program")
  else
    bin=$work/$folder
  fi
  got=$(cd "$work/files" && PATH="$bin:$PATH" complete_line "$line")
  shown=$(tr '\n' ' ' <<<"$got")
  if [[ $offered == "(nothing)" ]]; then
    [[ -z $got ]] || { echo "FAIL $label: '$line' offers: $shown"; ((failures++)); }
    offered=""
  fi
  for want in $offered; do
    if ! grep -qxF -- "$want" <<<"$got"; then
      echo "FAIL $label: '$line' does not offer $want; it offers: $shown"
      ((failures++))
    fi
  done
  for unwanted in $not_offered; do
    grep -qxF -- "$unwanted" <<<"$got" && { echo "FAIL $label: '$line' offers $unwanted"; ((failures++)); }
  done
done

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
echo "${#cases[@]} completion cases passed"
