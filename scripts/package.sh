#!/usr/bin/env bash
# Sets up, builds and packages Quadrata as a .deb in build/release/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh release
(cd build/release && cpack -G DEB)
ls -1 build/release/quadrata_*.deb
