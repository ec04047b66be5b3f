#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what landed there as a desktop would use it: the menu
# entry and the metainfo pass their validators, the icon is there at every size, both man pages render without a
# warning, the completion loads, and the installed programs run.
#   install_test.sh BUILD-DIR APP-ID VERSION "ICON-SIZES" WITH-WINDOW(ON|OFF)
set -uo pipefail

build=$1
id=$2
version=$3
read -ra sizes <<<"$4"
with_window=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelon-install-XXXXXX")
window_pid=""
cleanup() {
  [[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/usr
share=$prefix/share

failures=0
fail() {
  echo "FAIL: $*"
  ((failures++))
}
# Runs a check: its label, then the command; the command's output is shown only when it fails.
check() {
  local label=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "ok: $label"
  else
    fail "$label"
    printf '%s\n' "$out" | sed 's/^/    /'
  fi
}
# Succeeds when the command succeeds and prints nothing at all.
silent() {
  local out
  out=$("$@" 2>&1) || { printf '%s\n' "$out"; return 1; }
  [[ -z $out ]] || { printf '%s\n' "$out"; return 1; }
}

check "cmake --install into $prefix" cmake --install "$build" --prefix "$prefix"

# ---- the tool, its page and its completion --------------------------------------------------------------------
check "kestrelon-conv --version" \
  bash -c '[[ $("$1" --version) == "kestrelon-conv $2" ]]' _ "$prefix/bin/kestrelon-conv" "$version"
man_pages=(kestrelon-conv)
[[ $with_window == ON ]] && man_pages+=(kestrelon)
for page in "${man_pages[@]}"; do
  file=$share/man/man1/$page.1.gz
  # man-db's own run of groff, with every warning groff can give (-ww), as lintian reads pages; the page
  # itself goes nowhere, the warnings come out.
  check "man -l $page.1.gz renders without warnings" \
    silent bash -c 'LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$1" 2>&1 >/dev/null' _ "$file"
done
check "man -L ru kestrelon-conv finds the Russian page, which renders without warnings" \
  silent bash -c 'MANPATH="$1" LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -L ru kestrelon-conv 2>&1 |
    grep -q "ПАРАМЕТРЫ" && LC_ALL=C.UTF-8 man --warnings=w -E UTF-8 -l "$1/ru/man1/kestrelon-conv.1.gz" 2>&1 >/dev/null' \
  _ "$share/man"
check "man -L ru kestrelon finds the window's Russian page, which renders without warnings" \
  silent bash -c 'MANPATH="$1" LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -L ru kestrelon 2>&1 |
    grep -q "КОД ВОЗВРАТА" && LC_ALL=C.UTF-8 man --warnings=w -E UTF-8 -l "$1/ru/man1/kestrelon.1.gz" 2>&1 >/dev/null' \
  _ "$share/man"
check "kestrelon-conv's Russian messages" test -s "$share/locale/ru/LC_MESSAGES/kestrelon-conv.mo"
check "bash completion loads and registers kestrelon-conv" bash -c \
  'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p kestrelon-conv' _ \
  "$share/bash-completion/completions/kestrelon-conv"
check "copyright and changelog.Debian.gz" \
  test -s "$share/doc/kestrelon/copyright" -a -s "$share/doc/kestrelon/changelog.Debian.gz"

# ---- the window and its desktop files -------------------------------------------------------------------------
if [[ $with_window == ON ]]; then
  desktop=$share/applications/$id.desktop
  metainfo=$share/metainfo/$id.metainfo.xml
  check "desktop-file-validate $id.desktop" silent desktop-file-validate "$desktop"
  # The validators read each file alone; what one file names must also be installed.
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
  check "the menu entry's program (${exec_line%% *}) is installed" test -x "$prefix/bin/${exec_line%% *}"
  check "the menu entry's icon ($icon) is installed" test -f "$share/icons/hicolor/scalable/apps/$icon.svg"
  check "appstreamcli validate --no-net $id.metainfo.xml" appstreamcli validate --no-net "$metainfo"
  check "the metainfo's launchable ($launchable) is installed" test -f "$share/applications/$launchable"
  # What software centres show says what the programs do now: detection and repair among it.
  for word in detect repair KOI8-RU iconv; do
    check "the metainfo's description names $word" \
      bash -c 'sed -n "/<description>/,/<\/description>/p" "$1" | grep -qi -- "$2"' _ "$metainfo" "$word"
  done
  for size in "${sizes[@]}"; do
    png=$share/icons/hicolor/${size}x${size}/apps/$id.png
    check "icon ${size}x${size}" bash -c 'file -b "$1" | grep -q "^PNG image data, $2 x $2,"' _ "$png" "$size"
  done
  check "scalable icon" bash -c 'file -b "$1" | grep -q "SVG"' _ "$share/icons/hicolor/scalable/apps/$id.svg"

  # The window starts, with a file named as the menu entry's "Open with" names it, and stays up until it is
  # asked to quit.
  touch "$work/letter.txt"
  QT_QPA_PLATFORM=offscreen "$prefix/bin/kestrelon" "$work/letter.txt" >"$work/window.log" 2>&1 &
  window_pid=$!
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.2
    kill -0 "$window_pid" 2>/dev/null || break
  done
  if kill -0 "$window_pid" 2>/dev/null; then
    kill -TERM "$window_pid"
    wait "$window_pid"
    status=$?
    window_pid=""
    if [[ $status -eq 143 ]]; then
      echo "ok: the installed window starts with a file named, and quits when told to"
    else
      fail "the window ended with status $status when told to quit"
      sed 's/^/    /' "$work/window.log"
    fi
  else
    wait "$window_pid"
    fail "the installed window ended at once with status $?"
    window_pid=""
    sed 's/^/    /' "$work/window.log"
  fi
fi

if ((failures > 0)); then
  echo "$failures failures"
  exit 1
fi
