#!/usr/bin/env bash
# A stack of pages in the window beside quadrata-cli on the same pages and
# recipes: COUNT links to one 12 MP photo of a page (made with ImageMagick)
# opened at once in the real window offscreen (bench/StackWindowRun.cpp:
# first page, thumbnails, detection, PgDn latency, Make All, peak memory),
# then the stack's manifest made by quadrata-cli. Prints the window's
# figures, the command line's wall time and peak memory, Make All's
# throughput as a share of the command line's, and whether every file is
# byte-identical.
# With EXIF_THUMBNAIL=1 the photo carries a 160 x 120 Exif thumbnail, as
# camera and phone photos do (the strip then needs no decoding at all).
#   bench/stack-figures.sh [count] [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-200}
build=${2:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -seed 3 -size 4000x3000 plasma:fractal -fill white \
  -draw "polygon 700,420 3300,520 3180,2700 820,2610" -fill black \
  -draw "rectangle 1000,800 2900,860" -draw "rectangle 1000,1000 2700,1060" -quality 94 "$work/page.jpg"
if [[ ${EXIF_THUMBNAIL:-0} == 1 ]]; then
  convert "$work/page.jpg" -resize 160x120 -quality 80 "$work/thumb.jpg"
  exiftool -q -overwrite_original "-ThumbnailImage<=$work/thumb.jpg" "$work/page.jpg"
fi
mkdir -p "$work/pages" "$work/window"
for i in $(seq -f %03g "$count"); do ln -s "$work/page.jpg" "$work/pages/page-$i.jpg"; done

QT_QPA_PLATFORM=offscreen "$build/bench/stack_window_run" "$work/pages" "$work/window" | tee "$work/window.txt"
make_all=$(awk '/^make all/ {print $3}' "$work/window.txt")

# The command line makes the manifest the window saved, into its own folder.
mkdir -p "$work/cli"
sed "s#$work/window/#$work/cli/#g" "$work/window/pages.jsonl" >"$work/cli.jsonl"
/usr/bin/time -f "%e %M" -o "$work/t" "$build/cli/quadrata-cli" --manifest "$work/cli.jsonl" >/dev/null
read -r cli_wall cli_kb <"$work/t"
echo "cli          $cli_wall s, peak memory $((cli_kb / 1024)) MB"
awk -v w="$make_all" -v c="$cli_wall" 'BEGIN {printf "make all throughput %.0f %% of the command line\n", 100 * c / w}'
same=0
for f in "$work/window/"*-straight.jpg; do cmp -s "$f" "$work/cli/$(basename "$f")" && same=$((same + 1)); done
echo "identical    $same of $count files"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
