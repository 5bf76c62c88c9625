#!/usr/bin/env bash
# Whole-process speed of the perspective model beside ImageMagick: a 12 MP
# JPEG straightened from its subject's corners into a 3600 x 2700 JPEG at
# quality 94 (quadrata-cli also runs the pixel enhancer at level 3), both
# programs run alternately in one session. Prints each program's median wall
# time over the runs and the ratio quadrata / ImageMagick.
#   bench/perspective-speed.sh [runs] [build/release/cli/quadrata-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cli=${2:-build/release/cli/quadrata-cli}
magick=${MAGICK_CONVERT:-convert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$magick" -seed 7 -size 4000x3000 plasma:fractal -quality 94 "$work/p12.jpg"
subject="120,90 3880,40 60,2950 3950,2900"
read -r a b c d <<<"$subject"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

: >"$work/q.txt"
: >"$work/m.txt"
for _ in $(seq "$runs"); do
  seconds "$cli" "$work/p12.jpg" -o "$work/q.jpg" --force --model perspective --subject "$subject" \
    --size 3600x2700 --enhance 3 --quality 94 >>"$work/q.txt"
  seconds "$magick" "$work/p12.jpg" -virtual-pixel white -define distort:viewport=3600x2700+0+0 \
    -distort Perspective "$a 0,0  $b 3600,0  $c 0,2700  $d 3600,2700" +repage -quality 94 "$work/m.jpg" >>"$work/m.txt"
done
q=$(median <"$work/q.txt")
m=$(median <"$work/m.txt")
printf 'quadrata-cli  median %.3f s  (%s)\n' "$q" "$(tr '\n' ' ' <"$work/q.txt")"
printf 'ImageMagick   median %.3f s  (%s)\n' "$m" "$(tr '\n' ' ' <"$work/m.txt")"
awk -v q="$q" -v m="$m" 'BEGIN {printf "ratio quadrata / ImageMagick: %.3f\n", q / m}'
