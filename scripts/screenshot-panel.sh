#!/usr/bin/env bash
# Starts the real program on a virtual display beside a real Xfce panel whose StatusNotifier
# plugin shows item labels, and saves a screenshot of the panel and one with the popup open.
#   scripts/screenshot-panel.sh [OUTPUT_DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
mkdir -p "$out"

scripts/install-deps.sh xvfb xauth xfce4-panel xfce4-sntray-plugin xfconf xdotool imagemagick
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick >/dev/null

home=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml" "$XDG_CONFIG_HOME/kestrelwick"
cat > "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="sntray">
      <property name="show-ayatana-labels" type="bool" value="true"/>
    </property>
    <property name="plugin-3" type="string" value="clock"/>
  </property>
</channel>
XML
cat > "$XDG_CONFIG_HOME/kestrelwick/settings.json" <<'JSON'
{ "zoneIDs": ["America/New_York", "Europe/London", "Asia/Kolkata", "Asia/Tokyo"],
  "menuBarZoneID": "Europe/London", "zoneLabels": { "Europe/London": "Acme Ltd" } }
JSON

display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display
dbus-run-session -- bash -c '
  xfce4-panel >/dev/null 2>&1 &
  sleep 4
  '"$PWD"'/build/release/src/kestrelwick >/dev/null 2>&1 &
  sleep 4
  import -window root -crop 1280x30+0+0 "'"$out"'/tray.png"
  # Click the item: it is the labelled button left of the clock.
  xdotool mousemove 1100 15
  '"$PWD"'/build/release/src/kestrelwick >/dev/null 2>&1 || true
  sleep 2
  import -window root -crop 760x560+520+0 "'"$out"'/tray-open.png"
'
echo "saved $out/tray.png and $out/tray-open.png"
