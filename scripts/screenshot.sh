#!/bin/sh
# Screenshots of the program under a virtual X server with a window manager
# (openbox): a photo opened, a marker dragged, the Make menu open, the output
# made, the parameters window on both pages, an error in front of both
# windows, the pasted picture, the About box and a bent page flattened with
# the curved page model (docs/curved-before.jpg); once in Japanese
# (screenshot-*.png) and once in English (screenshot-*-en.png), and the
# source and output views at scale factor 2 (screenshot-*-hidpi.png). The
# file saved on the way is checked with exiftool when it is installed, then
# removed.
#   scripts/screenshot.sh [PHOTO] [OUTDIR]
# Needs xvfb (xvfb-run), openbox and ImageMagick (import), installed by scripts/setup.sh.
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
  command -v xvfb-run >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && command -v openbox >/dev/null 2>&1 ||
    "$root/scripts/setup.sh"
  cmake --preset release -S "$root" >/dev/null
  cmake --build "$build" -j2 --target app_screenshot_driver
fi
mkdir -p "$outdir"
runtime=$(mktemp -d)
chmod 700 "$runtime"
driver=$build/tests/app/app_screenshot_driver

# One run of the driver under its own X server of WIDTHxHEIGHT with openbox;
# the remaining arguments are environment settings for the driver.
run() {
  size=$1 suffix=$2
  shift 2
  XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${size}x24" \
    env "$@" sh -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 1
      "$0" "$1" "$2" "import -window root -crop %g" "$3"; rc=$?; kill $wm; exit $rc' \
    "$driver" "$photo" "$outdir" "$suffix"
  rm -f "$outdir/screenshot-settings.ini"
}

run 1280x800 "" LANGUAGE=ja
run 1280x800 -en LANGUAGE=en
run 2560x1600 -hidpi LANGUAGE=en QT_SCALE_FACTOR=2
# Of the high-density run the two views are kept.
for f in "$outdir"/screenshot-*-hidpi.png; do
  case $f in
    */screenshot-source-hidpi.png | */screenshot-output-hidpi.png) ;;
    *) rm -f "$f" ;;
  esac
done

if command -v exiftool >/dev/null 2>&1; then
  exiftool -s -G1 -ImageSize -Orientation -Make -Model -Artist -Copyright -Software -ThumbnailImage \
    "$outdir/screenshot-saved.jpg" || true
fi
rm -rf "$runtime" "$outdir/screenshot-saved.jpg"
