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

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display
unset WAYLAND_DISPLAY
for panel in "" --open-panel; do
  dbus-run-session -- build/release/bench/measure_footprint build/release/src/kestrelwick \
    --zones "$zones" --settle 10 --idle "$idle" $panel 2>/dev/null | tail -n 1
done
