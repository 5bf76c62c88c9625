#!/usr/bin/env bash
# Quality of the perspective model beside ImageMagick's -distort Perspective.
#
# A flat target with fine and smooth detail (a fractal texture, a grid of
# one-pixel lines, text) is photographed through known homographies: each
# synthetic photo is rendered by ImageMagick at three times the size and
# reduced by 3 x 3 block means, so that it is free of aliasing and favours
# neither rectifier. Both programs then rectify the photo from the target's
# four corners back to the target's size; each result is compared with the
# target (PSNR over all pixels, in dB; higher is better).
#   bench/perspective-psnr.sh [build/release/cli/quadrata-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/release/cli/quadrata-cli}
magick=${MAGICK_CONVERT:-convert}
compare=${MAGICK_COMPARE:-compare}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PW=2000 PH=1500
target() { # width height file
  "$magick" -seed 11 -size ${1}x${2} plasma:fractal -blur 0x1 \
    \( -size ${1}x${2} xc:none -stroke '#101010' -strokewidth 1 \
       -draw "$(for x in $(seq 12 24 "$1"); do printf 'line %d,0 %d,%d ' "$x" "$x" "$2"; done)" \
       -draw "$(for y in $(seq 12 24 "$2"); do printf 'line 0,%d %d,%d ' "$y" "$1" "$y"; done)" \) -composite \
    -fill black -stroke none -pointsize $(($1 / 30)) -draw "text $(($1 / 20)),$(($2 / 7)) 'Straight lines stay straight 0123456789'" \
    -type TrueColor "$3"
}

# Target size, then where the target's corners lie in the photo (top-left,
# top-right, bottom-left, bottom-right): mild, strong and rolled
# perspectives, rectified at about 1.2 photo pixels per target pixel, and the
# same three rectified into a target a third that size (strong reduction).
cases=(
  "1200 900 300,200 1700,260 260,1300 1750,1240"
  "1200 900 500,150 1500,330 180,1400 1850,1150"
  "1200 900 420,380 1560,140 380,1350 1700,1200"
  "400 300 300,200 1700,260 260,1300 1750,1240"
  "400 300 500,150 1500,330 180,1400 1850,1150"
  "400 300 420,380 1560,140 380,1350 1700,1200"
)
printf '%-10s %-40s %10s %12s\n' target "target corners in the photo" quadrata imagemagick
for entry in "${cases[@]}"; do
  read -r TW TH a b c d <<<"$entry"
  quad="$a $b $c $d"
  target "$TW" "$TH" "$work/target.png"
  scaled=$(for p in $a $b $c $d; do echo "$p" | awk -F, '{printf "%s,%s ", $1*3, $2*3}'; done)
  read -r A B C D <<<"$scaled"
  "$magick" "$work/target.png" -virtual-pixel black -define distort:viewport=$((PW * 3))x$((PH * 3))+0+0 \
    -distort Perspective "0,0 $A  $TW,0 $B  0,$TH $C  $TW,$TH $D" +repage \
    -filter box -resize ${PW}x${PH}! -type TrueColor "$work/photo.png"

  "$cli" "$work/photo.png" -o "$work/quadrata.png" --force --model perspective --size ${TW}x${TH} \
    --subject "$quad" --background 000000
  "$magick" "$work/photo.png" -virtual-pixel black -define distort:viewport=${TW}x${TH}+0+0 \
    -distort Perspective "${a} 0,0  ${b} $TW,0  ${c} 0,$TH  ${d} $TW,$TH" +repage -type TrueColor "$work/im.png"

  q=$("$compare" -metric PSNR "$work/target.png" "$work/quadrata.png" null: 2>&1 || true)
  i=$("$compare" -metric PSNR "$work/target.png" "$work/im.png" null: 2>&1 || true)
  printf '%-10s %-40s %10s %12s\n' "${TW}x${TH}" "$quad" "$q" "$i"
done
