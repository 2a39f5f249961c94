#!/usr/bin/env bash
# Kestrelwick beside GNOME Clocks (Debian's, used as a black box) and a minimal Qt window, like
# with like: the same virtual display, one session bus that stays warm for every run (each
# program launched once before any is timed), the same ten cities in both clocks (GNOME Clocks'
# world clocks set through its settings key org.gnome.clocks world-clocks),
# and the same milestone, the window drawn as seen from outside (mapped, then its last paint
# before a quiet 0.4 s). For Kestrelwick, whose window is a popup, that is launch → the item
# registered → Activate sent as a host does on a click → the popup's last paint. Rounds are
# paired: each round launches all three, in an order that rotates, and gives its own ratios.
# Then memory 10 s after drawn (RSS, and Pss_Anon, the program's own pages; plain PSS is left out,
# since it depends on which other programs map the same libraries) and CPU time and wake-ups
# over an idle span, Kestrelwick and GNOME Clocks at the same time.
#   bench/compare-gnome-clocks.sh [ROUNDS] [IDLE_SECONDS]      (defaults 7 and 60)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
idle=${2:-60}

scripts/install-deps.sh xvfb xauth gnome-clocks libglib2.0-bin libxcb-damage0-dev
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick measure_launch minimal_qt_window >/dev/null

work=$(mktemp -d)
source scripts/virtual-display.sh
trap 'stop_virtual_displays; rm -rf "$work"' EXIT
start_virtual_display 1920x1080
# Everything runs in a home of its own, the bus and the services it starts (dconf, the
# accessibility bus) included, so nothing reads or writes the real one.
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home XDG_CONFIG_HOME=$work/home/config
export XDG_CACHE_HOME=$work/home/cache XDG_DATA_HOME=$work/home/data XDG_STATE_HOME=$work/home/state

# The same ten cities: GNOME Clocks' locations (name, weather station, the city's and the
# station's latitude and longitude in radians) and Kestrelwick's zones.
kestrelwick_zones=Asia/Tokyo,Europe/London,America/New_York,Europe/Paris,Europe/Berlin,Australia/Sydney,America/Los_Angeles,Asia/Singapore,Asia/Dubai,Asia/Kolkata
world_clocks=$(awk 'BEGIN {
  n = split("Tokyo RJTT 35.69 139.69 35.55 139.78|London EGLL 51.51 -0.13 51.48 -0.46|New_York KNYC 40.71 -74.01 40.78 -73.97|Paris LFPO 48.86 2.35 48.72 2.38|Berlin EDDT 52.52 13.40 52.56 13.29|Sydney YSSY -33.87 151.21 -33.95 151.18|Los_Angeles KCQT 34.05 -118.24 34.02 -118.29|Singapore WSSS 1.29 103.85 1.36 103.99|Dubai OMDB 25.26 55.30 25.25 55.36|Mumbai VABB 19.08 72.88 19.09 72.87", city, "|")
  r = atan2(0, -1) / 180; printf "["
  for (i = 1; i <= n; i++) {
    split(city[i], f, " "); gsub("_", " ", f[1])
    printf "%s{'"'"'location'"'"': <(uint32 2, <('"'"'%s'"'"', '"'"'%s'"'"', true, [(%.6f, %.6f)], [(%.6f, %.6f)])>)>}",
      (i > 1 ? ", " : ""), f[1], f[2], f[3] * r, f[4] * r, f[5] * r, f[6] * r
  }
  printf "]" }')

export KESTRELWICK_ZONES=$kestrelwick_zones WORLD_CLOCKS=$world_clocks ROUNDS=$rounds IDLE=$idle WORK=$work
dbus-run-session -- bash ${BENCH_TRACE:+-x} -c '
  set -euo pipefail
  launch=build/release/bench/measure_launch
  clocks_env() { GSK_RENDERER=cairo "$@"; }
  kestrelwick() { $launch --kestrelwick-zones "$KESTRELWICK_ZONES" "$@" -- build/release/src/kestrelwick; }
  clocks() { clocks_env $launch "$@" -- gnome-clocks; }
  qtwindow() { $launch "$@" -- build/release/bench/minimal_qt_window; }
  clocks_env gsettings set org.gnome.clocks world-clocks "$WORLD_CLOCKS"
  [ "$(clocks_env gsettings get org.gnome.clocks world-clocks | grep -o "location" | wc -l)" -eq 10 ]
  # Warm the bus and the caches: every program once, untimed (GNOME Clocks starts the
  # settings service and the accessibility bus here, which then stay).
  kestrelwick >/dev/null; clocks >/dev/null; qtwindow >/dev/null
  for round in $(seq "$ROUNDS"); do
    order=("kestrelwick" "clocks" "qtwindow")
    for shift in $(seq $((round % 3))); do order=("${order[@]:1}" "${order[0]}"); done
    for program in "${order[@]}"; do echo "round=$round program=$program $($program)"; done
  done >"$WORK/rounds"
  # Memory and idle, each clock with its window drawn; Kestrelwick also with its panel closed.
  kestrelwick --settle 10 --idle "$IDLE" >"$WORK/kestrelwick-open" &
  k=$!
  clocks --settle 10 --idle "$IDLE" >"$WORK/clocks-idle"
  wait $k
  kestrelwick --close --settle 10 --idle "$IDLE" >"$WORK/kestrelwick-closed"
' >/dev/null 2> >(grep -v -e "Failed to set fd limit" -e "Activating service" -e "Successfully activated" \
             -e "SpiRegistry daemon" -e "GeoClue2" -e '^$' >&2)

awk '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    r = f["round"]; rounds[r] = 1
    if (f["program"] == "kestrelwick") { kreg[r] = f["registered_ms"]; k[r] = f["drawn_ms"] }
    else if (f["program"] == "clocks") c[r] = f["drawn_ms"]
    else q[r] = f["drawn_ms"] }
  function median(a, n,   i, j, t, s) {
    n = 0; for (i in a) s[++n] = a[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && s[j - 1] > s[j]; j--) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
    return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2 }
  END {
    print "| round | Kestrelwick: item registered | Kestrelwick: window drawn | GNOME Clocks: window drawn | minimal Qt window: drawn | GNOME Clocks / Kestrelwick | Kestrelwick / minimal Qt |"
    print "|---|---|---|---|---|---|---|"
    for (r = 1; r in rounds; r++) {
      rc[r] = c[r] / k[r]; rq[r] = k[r] / q[r]
      printf "| %d | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.2f× | %.2f× |\n", r, kreg[r], k[r], c[r], q[r], rc[r], rq[r]
    }
    printf "| median | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.2f× | %.2f× |\n", median(kreg), median(k), median(c), median(q), median(rc), median(rq)
  }' "$work/rounds"

echo
echo "| program, ten cities | RSS | Pss_Anon | CPU over $idle s idle | wake-ups |"
echo "|---|---|---|---|---|"
row() {
  awk -v name="$1" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    printf "| %s | %.1f MB | %.1f MB | %.1f ms | %d |\n", name, f["rss_kb"] / 1024, f["pss_anon_kb"] / 1024,
           f["idle_cpu_ms"], f["idle_wakeups"] }' "$2"
}
row "Kestrelwick, panel closed" "$work/kestrelwick-closed"
row "Kestrelwick, panel open" "$work/kestrelwick-open"
row "GNOME Clocks, window open" "$work/clocks-idle"
