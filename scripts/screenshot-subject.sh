#!/bin/sh
# Screenshots of subject mode under a virtual X server with openbox: the
# handles where detection put them, a handle
# dragged with the loupe up, the live output beside the photo in a wide
# window, a corner zoomed in, and the output made; in Japanese
# (screenshot-subject-*.png) and English (screenshot-subject-*-en.png).
#   scripts/screenshot-subject.sh [PHOTO [OUTDIR]]
# The handles go to the page of docs/guide-before.jpg; the driver takes other
# corners as further arguments.
# Needs xvfb (xvfb-run), openbox and ImageMagick (import), installed by scripts/setup.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
photo=${1:-$root/docs/guide-before.jpg}
outdir=${2:-$root/docs}
build=${QUADRATA_BUILD_DIR:-$root/build/release}
[ -n "${QUADRATA_BUILD_DIR:-}" ] || cmake --build "$build" -j2 --target app_subject_screenshot_driver
mkdir -p "$outdir"
runtime=$(mktemp -d)
chmod 700 "$runtime"
driver=$build/tests/app/app_subject_screenshot_driver

run() {
  suffix=$1
  shift
  XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    env "$@" sh -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 1
      "$0" "$1" "$2" "import -window root -crop %g" "$3"; rc=$?; kill $wm; exit $rc' \
    "$driver" "$photo" "$outdir" "$suffix" "$@"
  rm -f "$outdir/screenshot-subject-settings.ini"
}

run "" LANGUAGE=ja
run -en LANGUAGE=en
rmdir "$runtime" 2>/dev/null || true
