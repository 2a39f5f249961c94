#!/usr/bin/env bash
# The work a later open and close of the panel takes, in instructions the program runs (valgrind's
# callgrind), for each zone count; and the same for the ideal popup (bench/ideal_popup). Unlike the
# times of bench/measure-open.sh, these counts do not move with the machine's speed (runs of one
# build differed by up to 5 %, 5.82 to 6.10 million at 419 zones: a run that takes in a minute's
# change counts the refresh of the rows too), so two builds can be compared in any hour, one after
# the other; take a few runs of each. They leave out what the program waits for (the X server's and the bus's replies) and what
# memory costs beyond instructions, so they say where the program's own work goes, not how long an
# open takes: that is still measure-open.sh's figure.
#   bench/count-open.sh [--clock BINARY] [--duplicates] [ZONES...]   (zones: 10 419)
# --clock BINARY counts another build of the program (the same bench tools drive it).
# --duplicates lists every zone three times, as measure-open.sh does.
#
# Each count is the difference between a run with 25 later opens and one with 5, over 20: what
# one open and close adds, without the launch and the first open.
set -euo pipefail
cd "$(dirname "$0")/.."
clock=build/release/src/kestrelwick
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --clock) clock=$(realpath "$2"); shift 2 ;;
    --duplicates) extra+=(--duplicates); shift ;;
    *) break ;;
  esac
done
zones=("$@")
[ ${#zones[@]} -gt 0 ] || zones=(10 419)

scripts/install-deps.sh xvfb xauth libxcb-damage0-dev valgrind
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick measure_open ideal_popup >/dev/null

work=$(mktemp -d)
source scripts/virtual-display.sh
trap 'stop_virtual_displays; rm -rf "$work"' EXIT
start_virtual_display 1920x1080
export DISPLAY=$virtual_display

# A program run under callgrind, its count written to OUT.
counted() {
  local program=$1 out=$2 wrapper
  wrapper=$(mktemp "$work/counted-XXXXXX")
  printf '#!/bin/sh\nexec valgrind --tool=callgrind --callgrind-out-file=%s %s "$@"\n' "$out" "$program" >"$wrapper"
  chmod +x "$wrapper"
  echo "$wrapper"
}
# The instructions in a callgrind file, once valgrind has finished writing it.
total() {
  for _ in $(seq 50); do
    if [ -s "$1" ] && grep -q '^totals:' "$1"; then
      awk '/^totals:/ {print $2}' "$1"
      return
    fi
    sleep 0.2
  done
  echo "no count in $1" >&2
  exit 1
}
run() {
  mkdir -p -m 700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" dbus-run-session -- build/release/bench/measure_open "$@" --no-minutes \
    ${extra[@]+"${extra[@]}"} >"$work/out" 2>"$work/err" || { grep -v "Failed to set fd limit" "$work/err" >&2; exit 1; }
  grep -q "ok=1" "$work/out" || { echo "measure_open did not see the opens" >&2; exit 1; }
}

printf '%-6s %24s %24s %8s\n' zones "clock per open+close" "ideal popup per cycle" ratio
for z in "${zones[@]}"; do
  declare -A counts=()
  for n in 5 25; do
    run "$(counted "$clock" "$work/clock-$n")" --zones "$z" --later "$n"
    counts[clock-$n]=$(total "$work/clock-$n")
    run "$clock" --zones "$z" --later 1 --ideal "$(counted "$PWD/build/release/bench/ideal_popup" "$work/ideal-$n")" --rounds "$n"
    counts[ideal-$n]=$(total "$work/ideal-$n")
  done
  c=$(( (counts[clock-25] - counts[clock-5]) / 20 ))
  i=$(( (counts[ideal-25] - counts[ideal-5]) / 20 ))
  awk -v z="$z" -v c="$c" -v i="$i" 'BEGIN { printf "%-6s %24d %24d %7.2fx\n", z, c, i, c / i }'
  rm -f "$work"/clock-* "$work"/ideal-*
  unset counts
done
