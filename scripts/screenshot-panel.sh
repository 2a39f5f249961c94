#!/usr/bin/env bash
# Starts the real program on a virtual display beside a real MATE panel, whose notification area
# shows StatusNotifierItem labels, clicks the item, and saves a screenshot of the panel and one
# with the popup open.
#   scripts/screenshot-panel.sh [OUTPUT_DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
mkdir -p "$out"

scripts/install-deps.sh xvfb xauth mate-panel xdotool imagemagick
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick >/dev/null

home=$(mktemp -d)
export HOME=$home XDG_CONFIG_HOME=$home/config
mkdir -p "$XDG_CONFIG_HOME/kestrelwick"
cat > "$XDG_CONFIG_HOME/kestrelwick/settings.json" <<'JSON'
{ "zoneIDs": ["America/New_York", "Europe/London", "Asia/Kolkata", "Asia/Tokyo"],
  "menuBarZoneID": "Europe/London", "zoneLabels": { "Europe/London": "Acme Ltd" } }
JSON

source scripts/virtual-display.sh
start_virtual_display 1280x720
trap 'kill $virtual_display_pid 2>/dev/null || true; rm -rf "$home"' EXIT
dbus-run-session -- bash -c '
  mate-panel >/dev/null 2>&1 &
  sleep 6
  '"$PWD"'/build/release/src/kestrelwick >/dev/null 2>&1 &
  sleep 4
  import -window root -crop 1280x26+0+0 "'"$out"'/tray.png"
  # The item is the label left of the clock at the top right: click it.
  xdotool mousemove 1080 12 click 1
  sleep 2
  import -window root -crop 640x560+640+0 "'"$out"'/tray-open.png"
'
echo "saved $out/tray.png and $out/tray-open.png"
