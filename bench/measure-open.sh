#!/usr/bin/env bash
# What a user with many zones feels, measured on the release build from outside the program:
# for each zone count, the first open of the panel (Activate sent over D-Bus, as a tray host does
# on a click → the popup's last paint reaching the X server), later opens, memory before the first
# open and after one open and close, and a real minute's CPU time and wake-ups with the panel open,
# hidden after opening, and never opened. Then which targets pass.
#   bench/measure-open.sh [--quick] [--runs N] [--rounds N] [--raw FILE] [--duplicates] [ZONES...]
#   (zones: 1 10 40 200 419)
# --raw FILE keeps every run's own figures (key=value lines) in FILE.
# --quick leaves out the three minutes (about 2 min in all instead of about 6).
# --rounds N: paired rounds of a later open beside the ideal popup (default 7).
# --duplicates lists every zone three times in the settings file, as a hand-edited one may; a
# count above the zones the system lists by region takes the zone files' other names (aliases,
# posix/, right/), up to 1,243 distinct rows here.
#
# Besides the times themselves, every run measures the ratios the targets are set on, since this
# machine's speed changes by up to 4x within an hour: a later open against an ideal popup (a bare
# Qt window with the popup's flags and size, shown again; bench/ideal_popup) in paired rounds that
# take turns in alternating order, and the first open against a minimal Qt program's window
# appearing (launch to last paint), measured just before and just after it.
#
# Each zone count runs N times (default 2), all runs at the same time, each on its own virtual
# display and private session bus; the opens themselves take turns (a lock), so no two are timed
# at once. Times to open and memory are the mean of the runs; the minutes' CPU time and wake-ups
# are the lower of the runs, since other work on the machine can only ever add to them.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=""
runs=2
rounds=7
raw=""
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) minutes=--no-minutes; shift ;;
    --runs) runs=$2; shift 2 ;;
    --raw) raw=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --duplicates) extra+=(--duplicates); shift ;;
    *) break ;;
  esac
done
zones=("$@")
[ ${#zones[@]} -gt 0 ] || zones=(1 10 40 200 419)

scripts/install-deps.sh xvfb xauth libxcb-damage0-dev
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick measure_open ideal_popup minimal_qt_window >/dev/null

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
      --ideal build/release/bench/ideal_popup --minimal build/release/bench/minimal_qt_window --rounds "$rounds" \
      ${extra[@]+"${extra[@]}"} \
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
      if (key ~ /_(cpu_ms|wakeups)$/ || key ~ /_min$/) { if (runs[n] == 1 || f[key] < value[n, key]) value[n, key] = f[key] }
      else if (key ~ /_max$/) { if (runs[n] == 1 || f[key] > value[n, key]) value[n, key] = f[key] }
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
    printf "\n| zones | later open / ideal popup: median (lowest–highest round) | ideal popup | first open / minimal Qt window | minimal Qt window |\n|---|---|---|---|---|\n"
    for (n = 1; n <= rows; n++)
      if (v("later_ratio") != "")
        printf "| %d | %.2f× (%.2f–%.2f) | %.1f ms | %.2f× | %.0f ms |\n", v("zones"), v("later_ratio"),
               v("later_ratio_min"), v("later_ratio_max"), v("ideal_open_ms"), v("first_ratio"), v("minimal_window_ms")
    # Memory per row: between the fewest and the most zones measured.
    lo = 0; hi = 0
    for (n = 1; n <= rows; n++) {
      if (!lo || v("zones") < zlo) { lo = n; zlo = v("zones") }
      if (!hi || v("zones") > zhi) { hi = n; zhi = v("zones") }
    }
    if (zhi > zlo) {
      n = hi; a = v("pss_anon_after_kb"); r = v("rss_after_kb")
      n = lo; a -= v("pss_anon_after_kb"); r -= v("rss_after_kb")
      perRow = a / (zhi - zlo)
      printf "\nGrowth per zone after open+close, %d to %d zones: Pss_Anon %.1f KB, RSS %.1f KB\n", zlo, zhi, perRow, r / (zhi - zlo)
    }
    for (n = 1; n <= rows; n++)
      printf "Threads at %d zones: %.0f before the first open, %.0f just after it\n", v("zones"), v("threads_before"), v("threads_after_first_open")
    print "\nTargets:"
    # On ratios measured in the same rounds, never on milliseconds.
    for (n = 1; n <= rows; n++)
      if (v("later_ratio") != "")
        printf "  %s  later open at %d zones: %.2f× the ideal popup (target 1.5× at most)\n",
               v("later_ratio") <= 1.5 ? "PASS" : "FAIL", v("zones"), v("later_ratio")
    if ((10 in row) && (419 in row)) {
      n = row[10]; ten = v("later_ratio"); n = row[419]; all = v("later_ratio")
      if (ten != "" && all != "")
        printf "  %s  later open at 419 zones against 10: %.2f× (target 1.5× at most)\n", all <= 1.5 * ten ? "PASS" : "FAIL", all / ten
    }
    if (419 in row) {
      n = row[419]
      if (v("first_ratio") != "")
        printf "  %s  first open at 419 zones: %.2f× the minimal Qt window (target 1.2× at most)\n",
               v("first_ratio") <= 1.2 ? "PASS" : "FAIL", v("first_ratio")
    }
    for (n = 1; n <= rows; n++)
      printf "  %s  no thread started by the first open at %d zones: %+.0f\n",
             v("threads_after_first_open") <= v("threads_before") ? "PASS" : "FAIL", v("zones"), v("threads_after_first_open") - v("threads_before")
    for (n = 1; n <= rows; n++)
      printf "  %s  Pss_Anon before the first open at %d zones: %.2f MB (target 3.5 MB at most)\n",
             v("pss_anon_before_kb") <= 3.5 * 1024 ? "PASS" : "FAIL", v("zones"), v("pss_anon_before_kb") / 1024
    if (zhi > zlo) printf "  %s  Pss_Anon per zone after open+close: %.1f KB (target 8 KB at most)\n", perRow <= 8 ? "PASS" : "FAIL", perRow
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
