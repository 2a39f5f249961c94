#!/usr/bin/env bash
# Runs Kestrelwick and GNOME Clocks the same way on a virtual display, each with a private
# session bus, and prints one table: launch to ready (Kestrelwick: its tray item registered with
# a watcher; GNOME Clocks: its window mapped), RSS and PSS after 10 s, and CPU time and context
# switches summed over all threads during 60 s idle.
#   bench/compare-gnome-clocks.sh [IDLE_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
idle=${1:-60}
settle=10

scripts/install-deps.sh xvfb xauth xdotool gnome-clocks
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick measure_footprint >/dev/null

source scripts/virtual-display.sh
start_virtual_display 1280x800

kestrelwick() {  # zones, panel flag, name
  dbus-run-session -- build/release/bench/measure_footprint build/release/src/kestrelwick \
    --zones "$1" --settle "$settle" --idle "$idle" $2 2>/dev/null | tail -n 1 |
    awk -F'|' -v name="$3" '{ printf "| %s |%s|%s|%s|%s|%s |\n", name, $4, $5, $6, $8, $9 }'
}

gnome_clocks() {
  dbus-run-session -- bash -c '
    home=$(mktemp -d); export HOME=$home XDG_CONFIG_HOME=$home/config GSK_RENDERER=cairo
    start=$(date +%s%N)
    gnome-clocks >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --pid $pid >/dev/null 2>&1; do sleep 0.01; done
    ready=$(( ($(date +%s%N) - start) / 1000000 ))
    sleep '"$settle"'
    rss=$(awk "/^VmRSS:/ {print \$2}" /proc/$pid/status)
    pss=$(awk "/^Pss:/ {print \$2}" /proc/$pid/smaps_rollup)
    declare -A cpu0 sw0
    for t in /proc/$pid/task/*; do id=${t##*/}
      cpu0[$id]=$(cut -d" " -f1 $t/schedstat)
      sw0[$id]=$(awk "/ctxt_switches/ {s+=\$2} END {print s}" $t/status); done
    sleep '"$idle"'
    cpu=0; sw=0
    for t in /proc/$pid/task/*; do id=${t##*/}
      c=$(cut -d" " -f1 $t/schedstat); s=$(awk "/ctxt_switches/ {s+=\$2} END {print s}" $t/status)
      cpu=$((cpu + c - ${cpu0[$id]:-0})); sw=$((sw + s - ${sw0[$id]:-0})); done
    kill $pid; rm -rf "$home"
    awk -v r=$ready -v rss=$rss -v pss=$pss -v cpu=$cpu -v sw=$sw "BEGIN {
      printf \"| GNOME Clocks | %d ms | %.1f MB | %.1f MB | %.1f ms | %d |\\n\", r, rss/1024, pss/1024, cpu/1e6, sw }"
  '
}

echo "| program | launch to ready | RSS after ${settle} s | PSS after ${settle} s | CPU over ${idle} s idle | context switches |"
echo "|---|---|---|---|---|---|"
kestrelwick 10 "" "Kestrelwick, 10 zones"
kestrelwick 10 --open-panel "Kestrelwick, 10 zones, panel open"
kestrelwick 40 "" "Kestrelwick, 40 zones"
gnome_clocks
