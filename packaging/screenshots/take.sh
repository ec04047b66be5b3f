#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the screenshot that the metainfo shows (main-window.png beside this script): the window in a virtual X
# server with the openbox window manager, after it has encoded a short Russian letter into UTF-8. The letter is
# named on the command line, as the menu entry's "Open with" names a file.
#   packaging/screenshots/take.sh [path/to/kestrelon]
# Needs Xvfb, openbox, xdotool and ImageMagick (apt-get install xvfb openbox xdotool imagemagick); the build and
# the tests do not use it. After a new screenshot, publish it at the address the metainfo gives for it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-"$here/../../build/bin/kestrelon"}
for tool in Xvfb openbox xdotool import iconv; do
  if ! command -v "$tool" >/dev/null; then
    echo "take.sh: $tool is missing (apt-get install xvfb openbox xdotool imagemagick)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelon-screenshot-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

printf '%s\r\n' "Дорогой друг!" "" "Съешь же ещё этих мягких французских булок, да выпей чаю." \
  "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства." \
  "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!" "" "Твой Фёдор" |
  iconv -f UTF-8 -t CP1251 >"$work/письмо.txt"

cd "$work"
QT_QPA_PLATFORM=xcb "$program" письмо.txt >/dev/null 2>&1 &
pids+=($!)
window=$(xdotool search --sync --name "Kestrelon Главное окно" | head -1)
xdotool windowactivate --sync "$window"
sleep 0.5
# The focus starts in the input field: four Tabs lead to "Закодировать в UTF8"; Enter closes the message.
xdotool key --delay 100 Tab Tab Tab Tab space
sleep 1
xdotool key Return
sleep 1
import -window "$window" -frame "$here/main-window.png"
echo "$here/main-window.png: $(identify -format '%w x %h' "$here/main-window.png")"
