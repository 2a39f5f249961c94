#!/usr/bin/env bash
# Builds Kestrelwick and runs the whole test suite: in the debug build, then the Debian package's
# check, then each fuzz target for a short run from its seed corpus (FUZZ_SECONDS each, 15 by
# default), then the suite again in the AddressSanitizer + UndefinedBehaviorSanitizer build.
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

# The Debian package from a release build, as the README makes it: `cmake --install` must place
# the manual page too, and lintian (when installed) must report no error and no warning.
package() {
  echo "== package"
  local dir=build/package stage
  cmake --preset release -B "$dir" -DKESTRELWICK_TESTS=OFF -DKESTRELWICK_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  stage=$(mktemp -d)
  cmake --install "$dir" --prefix "$stage" >/dev/null
  for f in bin/kestrelwick share/man/man1/kestrelwick.1.gz share/doc/kestrelwick/copyright \
           share/doc/kestrelwick/changelog.gz; do
    [ -f "$stage/$f" ] || { echo "cmake --install: $f missing"; rm -rf "$stage"; return 1; }
  done
  rm -rf "$stage"
  rm -f "$dir"/kestrelwick_*.deb
  (cd "$dir" && cpack -G DEB >/dev/null)
  local deb
  deb=$(ls "$dir"/kestrelwick_*.deb)
  if ! command -v lintian >/dev/null; then
    echo "package: $deb made; lintian is not installed, so it is not checked"
    return 0
  fi
  # Its findings are on stdout; stderr has its own troubles (and a warning when run as root).
  local findings
  if ! findings=$(lintian --fail-on error,warning "$deb" 2>"$dir/lintian.err") || [ -n "$findings" ]; then
    echo "$findings"
    cat "$dir/lintian.err"
    echo "lintian: $deb FAILED"
    return 1
  fi
  echo "lintian $(lintian --print-version): $deb has no errors or warnings"
}

suite debug
package
fuzz
suite asan
