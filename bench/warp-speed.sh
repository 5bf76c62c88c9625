#!/usr/bin/env bash
# Whole-process speed of the default (bilinear) warp beside ImageMagick, both
# programs run alternately in one session on a 12 MP JPEG (quality 94):
#   subject: a tilted subject straightened into 3600 x 2700, quadrata-cli
#            with enhancer 3 and sepia;
#   unmoved: the photo's corners unmoved, reduced to 3000 x 2250.
# Prints each program's median wall time, median CPU time (user + system)
# and peak memory per job, the ratio quadrata / ImageMagick of the wall
# times, that of the CPU times (the fairer one while other work loads the
# machine) and the load average.
#   bench/warp-speed.sh [runs] [build/release/cli/quadrata-cli]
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

# Wall seconds, peak resident kilobytes and CPU seconds of one run.
measure() { /usr/bin/time -f "%e %M %U %S" -o "$work/t" "$@" >/dev/null 2>&1; awk '{print $1, $2, $3 + $4}' "$work/t"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

for job in subject unmoved; do
  : >"$work/q.txt"
  : >"$work/m.txt"
  for _ in $(seq "$runs"); do
    if [[ $job == subject ]]; then
      measure "$cli" "$work/p12.jpg" -o "$work/q.jpg" --force --subject "$subject" --size 3600x2700 \
        --enhance 3 --effect 50005 --quality 94 >>"$work/q.txt"
      measure "$magick" "$work/p12.jpg" -virtual-pixel white -define distort:viewport=3600x2700+0+0 \
        -distort Perspective "$a 0,0  $b 3600,0  $c 0,2700  $d 3600,2700" +repage -quality 94 "$work/m.jpg" >>"$work/m.txt"
    else
      measure "$cli" "$work/p12.jpg" -o "$work/q.jpg" --force --size 3000x2250 --quality 94 >>"$work/q.txt"
      measure "$magick" "$work/p12.jpg" -virtual-pixel white -define distort:viewport=3000x2250+0+0 \
        -distort Perspective "0,0 0,0  4000,0 3000,0  0,3000 0,2250  4000,3000 3000,2250" +repage -quality 94 \
        "$work/m.jpg" >>"$work/m.txt"
    fi
  done
  q=$(cut -d' ' -f1 "$work/q.txt" | median)
  m=$(cut -d' ' -f1 "$work/m.txt" | median)
  qc=$(cut -d' ' -f3 "$work/q.txt" | median)
  mc=$(cut -d' ' -f3 "$work/m.txt" | median)
  qm=$(cut -d' ' -f2 "$work/q.txt" | sort -g | tail -1)
  mm=$(cut -d' ' -f2 "$work/m.txt" | sort -g | tail -1)
  printf '%-8s quadrata-cli %.3f s (CPU %.3f s) %d MB   ImageMagick %.3f s (CPU %.3f s) %d MB   ratio %.3f, CPU %.3f   load %s\n' \
    "$job" "$q" "$qc" $((qm / 1024)) "$m" "$mc" $((mm / 1024)) "$(awk -v q="$q" -v m="$m" 'BEGIN {print q / m}')" \
    "$(awk -v q="$qc" -v m="$mc" 'BEGIN {print q / m}')" "$(cut -d' ' -f1 /proc/loadavg)"
done
