#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kestrelon-conv(1) describes every mode and option that "kestrelon-conv --help" names, and no other. The help is
# read as Tab completion reads it; the page's modes and options are the tags of its MODES and OPTIONS sections.
# A translated page names its sections in its own language: MODES-SECTION and OPTIONS-SECTION give them.
#   man_page_test.sh KESTRELON-CONV MAN-PAGE-SOURCE COMPLETION-SCRIPT [MODES-SECTION OPTIONS-SECTION]
set -euo pipefail

program=$1
page=$2
completion=$3
modes_section=${4:-MODES}
options_section=${5:-OPTIONS}

# shellcheck source=/dev/null
source "$completion"

# The tags (the line after each .TP) of the page's section $1, with roff's escapes for "-" and fonts taken out.
tags() {
  awk -v section="$1" '
    /^\.SH/ { inside = ($2 == section) }
    inside && tag { print; tag = 0 }
    inside && /^\.TP/ { tag = 1 }' "$page" |
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/^\.[A-Z]* *//' -e 's/"//g'
}

help_modes=$(_kestrelon_conv_modes "$program" | sort -u)
help_options=$(_kestrelon_conv_options "$program" | cut -d' ' -f1 | sort -u)
page_modes=$(tags "$modes_section" | awk '{ print $1 }' | sort -u)
page_options=$(tags "$options_section" | grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed 's/^[^-]*//' | sort -u)

status=0
compare() {  # what, the help's list, the page's list
  local what=$1 help=$2 man=$3
  if [[ -z $help ]]; then
    echo "FAIL: no $what found in '$program --help'"
    status=1
    return
  fi
  local only_help only_page
  only_help=$(comm -23 <(echo "$help") <(echo "$man"))
  only_page=$(comm -13 <(echo "$help") <(echo "$man"))
  if [[ -n $only_help ]]; then
    echo "FAIL: $what in --help that $(basename "$page") does not describe:" $only_help
    status=1
  fi
  if [[ -n $only_page ]]; then
    echo "FAIL: $what in $(basename "$page") that --help does not name:" $only_page
    status=1
  fi
  [[ -n $only_help || -n $only_page ]] || echo "ok: the same $what:" $help
}
compare modes "$help_modes" "$page_modes"
compare options "$help_options" "$page_options"
exit $status
