#!/bin/sh
# Screenshots of the program under a virtual X server: a photo opened, a
# marker dragged, the Make menu open, the output made, the parameters window
# on both pages, the pasted picture and the About box. The file saved on the
# way is checked with exiftool when it is installed, then removed.
#   scripts/screenshot.sh [PHOTO] [OUTDIR]
# Needs xvfb (xvfb-run) and ImageMagick (import), installed by scripts/setup.sh.
# QUADRATA_BUILD_DIR names a build tree whose driver is used as it is.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
default_photo=$root/../shared/fixtures/orient_1_mm.jpg
[ -f "$default_photo" ] || default_photo=$root/docs/guide-before.jpg
photo=${1:-$default_photo}
outdir=${2:-$root/docs}

if [ -n "${QUADRATA_BUILD_DIR:-}" ]; then
  build=$QUADRATA_BUILD_DIR
else
  build=$root/build/release
  command -v xvfb-run >/dev/null 2>&1 && command -v import >/dev/null 2>&1 || "$root/scripts/setup.sh"
  cmake --preset release -S "$root" >/dev/null
  cmake --build "$build" -j2 --target app_screenshot_driver
fi
mkdir -p "$outdir"
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/app/app_screenshot_driver" "$photo" "$outdir" "import -window root -crop %g"
if command -v exiftool >/dev/null 2>&1; then
  exiftool -s -G1 -ImageSize -Orientation -Make -Model -Artist -Copyright -Software -ThumbnailImage \
    "$outdir/screenshot-saved.jpg" || true
fi
rm -rf "$runtime" "$outdir/screenshot-settings.ini" "$outdir/screenshot-saved.jpg"
