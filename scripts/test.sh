#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs the whole test suite:
# once optimised, once under AddressSanitizer + UndefinedBehaviorSanitizer.
# Pass --quick to skip the sanitizer run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

./scripts/build.sh release
ctest --preset release -j "$(nproc)"

if [ "${1:-}" != "--quick" ]; then
  ./scripts/build.sh debug-asan
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset debug-asan -j "$(nproc)"
fi
echo "All tests passed."
