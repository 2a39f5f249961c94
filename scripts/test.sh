#!/usr/bin/env bash
# Builds Kestrelwick and runs the whole test suite: in the debug build, then each fuzz target
# for a short run from its seed corpus (FUZZ_SECONDS each, 15 by default), then the suite again
# in the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)

# Nothing in the suite may see the developer's own desktop or session.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

suite() {
  echo "== $1 build"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  echo "== $1 tests"
  ctest --preset "$1" -j "$jobs" --no-tests=error
}

fuzz() {
  echo "== fuzz build"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  local seconds=${FUZZ_SECONDS:-15} target corpus log
  for target in settings search labels store_ops; do
    corpus=build/fuzz/corpus/$target
    log=build/fuzz/fuzz_$target.log
    mkdir -p "$corpus"
    cp tests/fuzz/corpus/$target/* "$corpus"/
    if ! build/fuzz/tests/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 \
         -dict=tests/fuzz/kestrelwick.dict -print_final_stats=1 "$corpus" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "fuzz $target: FAILED (crash input kept in the working directory)"
      return 1
    fi
    echo "fuzz $target: $(grep -oE 'exec/s: [0-9]+' "$log" | tail -n 1), corpus $(ls "$corpus" | wc -l) inputs"
  done
}

suite debug
fuzz
suite asan
