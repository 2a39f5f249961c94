#!/usr/bin/env bash
# Builds Kestrelwick in release mode and starts the clock.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kestrelwick
exec build/release/src/kestrelwick "$@"
