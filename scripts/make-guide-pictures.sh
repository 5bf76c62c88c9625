#!/usr/bin/env bash
# Makes the README's before/after pair: a page of our own, photographed at an
# angle (rendered with quadrata-cli itself), and the same photo straightened
# again from the page's four corners.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=build/release/cli/quadrata-cli
[ -x "$cli" ] || ./scripts/build.sh release
command -v convert >/dev/null || ./scripts/setup.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A flat page: title, a coloured figure and lines of "text".
args=(-size 1200x1600 xc:'#f7f3e8' -fill '#222' -font DejaVu-Sans-Bold -pointsize 72 -draw "text 110,210 'Field notes'")
args+=(-fill '#2f6f9f' -draw "rectangle 110,300 1090,720" -fill '#e8a33d' -draw "circle 600,510 600,640")
args+=(-fill '#555')
for y in $(seq 820 70 1480); do
  w=$(( 980 - (y * 37 % 260) ))
  args+=(-draw "rectangle 110,$y $((110 + w)),$((y + 22))")
done
convert "${args[@]}" "$work/page.png"

# Where the page's corners land in the "photo", and back again.
corners="470,90 1150,170 350,1110 1230,1060"
"$cli" "$work/page.png" -o docs/guide-before.jpg --force --size 1600x1200 --corners "$corners" \
  --background 5A4632 --quality 90
"$cli" docs/guide-before.jpg -o docs/guide-after.jpg --force --subject "$corners" --aspect 3:4 \
  --long-side 1200 --enhance 2 --quality 90
echo "docs/guide-before.jpg and docs/guide-after.jpg written"
