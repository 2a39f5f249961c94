#!/usr/bin/env bash
# Measures the real program's start-up, memory and idle cost on a virtual display with a private
# session bus: launch to the tray item registered, RSS and anonymous PSS after 10 s, and CPU time
# and context switches over 60 s idle, with the panel closed and open.
#   bench/measure-desktop.sh [ZONES] [IDLE_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
zones=${1:-10}
idle=${2:-60}

scripts/install-deps.sh xvfb xauth
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick measure_footprint >/dev/null

source scripts/virtual-display.sh
start_virtual_display 1280x800
for panel in "" --open-panel; do
  dbus-run-session -- build/release/bench/measure_footprint build/release/src/kestrelwick \
    --zones "$zones" --settle 10 --idle "$idle" $panel 2>/dev/null | tail -n 1
done
