#!/usr/bin/env bash
# What a user with many zones feels, measured on the release build from outside the program:
# for each zone count, the first open of the panel (Activate sent over D-Bus, as a tray host does
# on a click → the popup's last paint reaching the X server), later opens, memory before the first
# open and after one open and close, and a real minute's CPU time and wake-ups with the panel open,
# hidden after opening, and never opened. Then which targets pass.
#   bench/measure-open.sh [--quick] [--runs N] [--raw FILE] [ZONES...]   (zones: 1 10 40 100 200)
# --raw FILE keeps every run's own figures (key=value lines) in FILE.
# --quick leaves out the three minutes (about 1 min in all instead of about 5).
#
# Each zone count runs N times (default 2), all runs at the same time, each on its own virtual
# display and private session bus; the opens themselves take turns (a lock), so no two are timed
# at once. Times to open and memory are the mean of the runs; the minutes' CPU time and wake-ups
# are the lower of the runs, since other work on the machine can only ever add to them.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=""
runs=2
raw=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) minutes=--no-minutes; shift ;;
    --runs) runs=$2; shift 2 ;;
    --raw) raw=$2; shift 2 ;;
    *) break ;;
  esac
done
zones=("$@")
[ ${#zones[@]} -gt 0 ] || zones=(1 10 40 100 200)

scripts/install-deps.sh xvfb xauth libxcb-damage0-dev
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick measure_open >/dev/null

work=$(mktemp -d)
source scripts/virtual-display.sh
trap 'stop_virtual_displays; rm -rf "$work"' EXIT

pids=()
names=()
for z in "${zones[@]}"; do
  for run in $(seq "$runs"); do
    start_virtual_display 1920x1080
    mkdir -m 700 "$work/runtime-$z-$run"
    DISPLAY=$virtual_display XDG_RUNTIME_DIR="$work/runtime-$z-$run" dbus-run-session -- \
      build/release/bench/measure_open build/release/src/kestrelwick --zones "$z" --lock "$work/lock" $minutes \
      >"$work/$z-$run.out" 2>"$work/$z-$run.err" &
    pids+=($!)
    names+=("$z-$run")
  done
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "zones ${names[$i]%-*}, run ${names[$i]#*-}: failed:" >&2
    grep -v "Failed to set fd limit" "$work/${names[$i]}.err" >&2 || true
    failed=1
  fi
done

for z in "${zones[@]}"; do cat "$work/$z"-*.out; done >"$work/all"
[ -z "$raw" ] || cp "$work/all" "$raw"
awk -v minutes="${minutes:-yes}" '
  function v(key) { return value[n, key] }
  # One row per zone count: the mean of the runs, or the lowest for the minutes figures.
  {
    for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    z = f["zones"]
    if (!(z in row)) { row[z] = ++rows; runs[rows] = 0 }
    n = row[z]; runs[n]++
    for (key in f) {
      if (key ~ /_(cpu_ms|wakeups)$/) { if (runs[n] == 1 || f[key] < value[n, key]) value[n, key] = f[key] }
      else value[n, key] = (value[n, key] * (runs[n] - 1) + f[key]) / runs[n]
    }
    delete f
  }
  END {
    printf "| zones | first open | later opens | RSS before / after open+close | Pss_Anon before / after |"
    if (minutes == "yes") printf " open minute: CPU, wake-ups | at the minute change | hidden minute | at the change | never opened | at the change |"
    printf "\n|---|---|---|---|---|"
    if (minutes == "yes") printf "---|---|---|---|---|---|"
    printf "\n"
    for (n = 1; n <= rows; n++) {
      printf "| %d | %.0f ms | %.1f ms | %.1f / %.1f MB | %.1f / %.1f MB |", v("zones"), v("first_open_ms"),
             v("later_open_ms"), v("rss_before_kb") / 1024, v("rss_after_kb") / 1024,
             v("pss_anon_before_kb") / 1024, v("pss_anon_after_kb") / 1024
      if (minutes == "yes")
        printf " %.1f ms, %d | %.2f ms, %+.0f | %.1f ms, %d | %.2f ms, %+.0f | %.1f ms, %d | %.2f ms, %+.0f |",
               v("open_cpu_ms"), v("open_wakeups"), v("open_change_cpu_ms"), v("open_change_wakeups"),
               v("hidden_cpu_ms"), v("hidden_wakeups"), v("hidden_change_cpu_ms"), v("hidden_change_wakeups"),
               v("never_cpu_ms"), v("never_wakeups"), v("never_change_cpu_ms"), v("never_change_wakeups")
      printf "\n"
    }
    if ((1 in row) && (200 in row)) {
      n = row[200]; a = v("pss_anon_after_kb"); r = v("rss_after_kb")
      n = row[1]; a -= v("pss_anon_after_kb"); r -= v("rss_after_kb")
      printf "\nGrowth per zone after open+close, 1 to 200 zones: Pss_Anon %.0f KB, RSS %.0f KB\n", a / 199, r / 199
    }
    print "\nTargets:"
    target(40, "first_open_ms", 50, "first open at 40 zones", "ms")
    target(200, "first_open_ms", 150, "first open at 200 zones", "ms")
    target(40, "later_open_ms", 10, "later opens at 40 zones", "ms")
    target(40, "rss_after_kb", 35 * 1024, "RSS after open+close at 40 zones", "KB")
    if (minutes == "yes") {
      target(40, "open_change_cpu_ms", 3, "refresh+paint of a minute, open, 40 zones", "ms")
      target(200, "open_change_cpu_ms", 6, "refresh+paint of a minute, open, 200 zones", "ms")
      # Hidden, nothing of the panel runs: its minute change costs what it costs before the panel
      # was ever made (the tray label), within 0.2 ms, about what refreshing 15 hidden rows costs.
      for (n = 1; n <= rows; n++) {
        z = v("zones")
        extra = v("hidden_change_cpu_ms") - v("never_change_cpu_ms")
        printf "  %s  hidden at %d zones, the minute change costs what it does before the first open: %+.2f ms (target +0.2 ms at most; over the whole minute %+.1f ms, %+d wake-ups)\n",
               extra <= 0.2 ? "PASS" : "FAIL", z, extra, v("hidden_cpu_ms") - v("never_cpu_ms"), v("hidden_wakeups") - v("never_wakeups")
      }
    }
  }
  function target(z, key, limit, text, unit,   x) {
    if (!(z in row)) return
    n = row[z]; x = v(key)
    if (unit == "KB") printf "  %s  %s: %.1f MB (target %.0f MB)\n", x <= limit ? "PASS" : "FAIL", text, x / 1024, limit / 1024
    else printf "  %s  %s: %.1f %s (target %s %s)\n", x <= limit ? "PASS" : "FAIL", text, x, unit, limit, unit
  }' "$work/all"
exit $failed
