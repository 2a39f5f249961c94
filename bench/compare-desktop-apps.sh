#!/usr/bin/env bash
# Kestrelwick beside two programs for scale: a minimal Qt window (one label; the floor for any
# Qt Widgets program on this machine) and GNOME Calculator (Debian's, used as a black box: a small
# everyday GTK 4 application). Like with like: the same virtual display, one session bus that stays
# warm for every run (each program launched once before any is timed), and the same milestone,
# the window drawn as seen from outside (mapped, then its last paint before a quiet 0.4 s). For
# Kestrelwick, with ten cities, whose window is a popup, that is launch → the item registered →
# Activate sent as a host does on a click → the popup's last paint. Rounds are paired: each round
# launches all three, in an order that rotates, and gives its own ratios. Then memory 10 s after
# drawn (RSS, and Pss_Anon, the program's own pages; plain PSS is left out, since it depends on
# which other programs map the same libraries) and CPU time and wake-ups over an idle span, the
# three windows at the same time, then Kestrelwick again with its panel closed.
#   bench/compare-desktop-apps.sh [ROUNDS] [IDLE_SECONDS]      (defaults 7 and 60)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
idle=${2:-60}

scripts/install-deps.sh xvfb xauth gnome-calculator libglib2.0-bin libxcb-damage0-dev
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

# GTK 4 fades a focused field's caret in and out for its first 10 s, so the calculator's window
# would never fall quiet before then: the caret does not blink here, as a user may set it.
mkdir -p "$XDG_CONFIG_HOME/gtk-4.0"
printf '[Settings]\ngtk-cursor-blink=false\n' >"$XDG_CONFIG_HOME/gtk-4.0/settings.ini"

kestrelwick_zones=Asia/Tokyo,Europe/London,America/New_York,Europe/Paris,Europe/Berlin,Australia/Sydney,America/Los_Angeles,Asia/Singapore,Asia/Dubai,Asia/Kolkata

export KESTRELWICK_ZONES=$kestrelwick_zones ROUNDS=$rounds IDLE=$idle WORK=$work
dbus-run-session -- bash ${BENCH_TRACE:+-x} -c '
  set -euo pipefail
  launch=build/release/bench/measure_launch
  kestrelwick() { $launch --kestrelwick-zones "$KESTRELWICK_ZONES" "$@" -- build/release/src/kestrelwick; }
  calculator() { GSK_RENDERER=cairo $launch "$@" -- gnome-calculator; }  # no GPU here
  qtwindow() { $launch "$@" -- build/release/bench/minimal_qt_window; }
  # The calculator as it first opens (basic mode), and with no exchange rates fetched: nothing
  # leaves the machine, and no network wait of its own.
  gsettings set org.gnome.calculator button-mode basic
  gsettings set org.gnome.calculator refresh-interval 0
  [ "$(gsettings get org.gnome.calculator refresh-interval)" = 0 ]
  # Warm the bus and the caches: every program once, untimed (GNOME Calculator starts the
  # settings service and the accessibility bus here, which then stay).
  kestrelwick >/dev/null; calculator >/dev/null; qtwindow >/dev/null
  for round in $(seq "$ROUNDS"); do
    order=("kestrelwick" "qtwindow" "calculator")
    for shift in $(seq $((round % 3))); do order=("${order[@]:1}" "${order[0]}"); done
    for program in "${order[@]}"; do echo "round=$round program=$program $($program)"; done
  done >"$WORK/rounds"
  # Memory and idle, each with its window drawn; Kestrelwick also with its panel closed.
  kestrelwick --settle 10 --idle "$IDLE" >"$WORK/kestrelwick-open" &
  k=$!
  qtwindow --settle 10 --idle "$IDLE" >"$WORK/qtwindow-idle" &
  q=$!
  calculator --settle 10 --idle "$IDLE" >"$WORK/calculator-idle"
  wait $k; wait $q
  kestrelwick --close --settle 10 --idle "$IDLE" >"$WORK/kestrelwick-closed"
' >/dev/null 2> >(grep -v -e "Failed to set fd limit" -e "Activating service" -e "Successfully activated" \
             -e "SpiRegistry daemon" -e '^$' >&2)

awk '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    r = f["round"]; rounds[r] = 1
    if (f["program"] == "kestrelwick") { kreg[r] = f["registered_ms"]; k[r] = f["drawn_ms"] }
    else if (f["program"] == "calculator") c[r] = f["drawn_ms"]
    else q[r] = f["drawn_ms"] }
  function median(a, n,   i, j, t, s) {
    n = 0; for (i in a) s[++n] = a[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && s[j - 1] > s[j]; j--) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
    return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2 }
  END {
    print "| round | Kestrelwick: item registered | Kestrelwick: window drawn | minimal Qt window: drawn | GNOME Calculator: window drawn | Kestrelwick / minimal Qt window | GNOME Calculator / Kestrelwick |"
    print "|---|---|---|---|---|---|---|"
    for (r = 1; r in rounds; r++) {
      rq[r] = k[r] / q[r]; rc[r] = c[r] / k[r]
      printf "| %d | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.2f× | %.2f× |\n", r, kreg[r], k[r], q[r], c[r], rq[r], rc[r]
    }
    printf "| median | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %.2f× | %.2f× |\n", median(kreg), median(k), median(q), median(c), median(rq), median(rc)
  }' "$work/rounds"

echo
echo "| program | RSS | Pss_Anon | CPU over $idle s idle | wake-ups |"
echo "|---|---|---|---|---|"
row() {
  awk -v name="$1" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    printf "| %s | %.1f MB | %.1f MB | %.1f ms | %d |\n", name, f["rss_kb"] / 1024, f["pss_anon_kb"] / 1024,
           f["idle_cpu_ms"], f["idle_wakeups"] }' "$2"
}
row "Kestrelwick, ten cities, panel closed" "$work/kestrelwick-closed"
row "Kestrelwick, ten cities, panel open" "$work/kestrelwick-open"
row "minimal Qt window" "$work/qtwindow-idle"
row "GNOME Calculator, window open" "$work/calculator-idle"
