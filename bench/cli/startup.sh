#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up of kestrelon-conv beside iconv in the same run: saying the version, and converting one short line.
# With perf (Debian package linux-perf) each command runs RUNS times under `perf stat` and the CPU time and wall
# time per run are given; without it, RUNS runs are timed in a loop (which counts the shell's fork as well).
#
#   bench/cli/startup.sh [BUILD_DIR] [RUNS]     (BUILD_DIR: build/release unless told; RUNS 200)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../../build/release"}
runs=${2:-200}
tool="$build/../bin/kestrelon-conv"
[ -x "$tool" ] || { echo "startup.sh: build kestrelon-conv first" >&2; exit 2; }
line=$(mktemp)
trap 'rm -f "$line"' EXIT
printf 'Съешь же ещё этих мягких французских булок\r\n' | iconv -f UTF-8 -t CP1251 > "$line"

per_run() {  # command...: "cpu_ms wall_ms" per run
  if command -v perf > /dev/null && perf stat -e task-clock true 2> /dev/null; then
    perf stat -r "$runs" -x, -e task-clock "$@" < "$line" 2>&1 > /dev/null |
      awk -F, '/task-clock/ { printf "%.3f ", $1 }'
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" < "$line" > /dev/null; done
    end=$(date +%s%N)
    awk -v t=$((end - start)) -v n="$runs" 'BEGIN { printf "%.3f\n", t / n / 1e6 }'
  else
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" < "$line" > /dev/null; done
    end=$(date +%s%N)
    awk -v t=$((end - start)) -v n="$runs" 'BEGIN { printf "- %.3f\n", t / n / 1e6 }'
  fi
}

printf '%-12s %12s %12s %12s %12s %9s\n' "" "ours cpu ms" "ours wall ms" "iconv cpu ms" "iconv wall" "x iconv"
row() {  # name, our command, iconv's command (strings)
  read -r oc ow < <(eval "per_run $2")
  read -r ic iw < <(eval "per_run $3")
  awk -v n="$1" -v oc="$oc" -v ow="$ow" -v ic="$ic" -v iw="$iw" 'BEGIN {
    printf "%-12s %12s %12s %12s %12s %8.2fx\n", n, oc, ow, ic, iw, (oc != "-" ? oc / ic : ow / iw) }'
}
row "--version" "'$tool' --version" "iconv --version"
row "one line" "'$tool' win-koi" "iconv -f CP1251 -t KOI8-R"
