#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Quadrata and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh release
if [ -x build/release/app/quadrata ]; then
  exec build/release/app/quadrata "$@"
fi
# Until the window exists: decode a sample picture and report it.
exec build/release/bench/imaging_bench --benchmark_filter=Decode --benchmark_min_time=0.1
