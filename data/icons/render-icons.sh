#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo; $sudo apt-get install -y --no-install-recommends librsvg2-bin; }
for s in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$s" -h "$s" io.github.quadrata.Quadrata.svg -o "quadrata-$s.png"
done
