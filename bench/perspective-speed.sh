#!/usr/bin/env bash
# Whole-process speed of the perspective model beside its anchors: a 12 MP
# JPEG straightened from its subject's corners into a 3600 x 2700 JPEG at
# quality 94 (quadrata-cli also runs the pixel enhancer at level 3). The
# jobs run alternately in one session:
#   quadrata     quadrata-cli --model perspective
#   ImageMagick  convert -distort Perspective
#   OpenCV       bench/OpenCvAnchor.cpp, built here against Debian's
#                libopencv-imgcodecs-dev: imread, warpPerspective (bilinear,
#                no anti-aliasing), imwrite at quality 94
#   floor        the codecs alone (libjpeg-turbo-progs): djpeg of the photo,
#                then cjpeg -quality 94 of an output-sized picture (the
#                quadrata output decoded beforehand), the least any program
#                that decodes and encodes these JPEGs must spend
# Prints each job's median wall time, median CPU time (user + system) and
# peak memory, then quadrata's ratios to each anchor (wall and CPU; CPU is
# the fairer one while other work loads the machine) and the load average.
#   bench/perspective-speed.sh [runs] [build/release/cli/quadrata-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cli=${2:-build/release/cli/quadrata-cli}
magick=${MAGICK_CONVERT:-convert}
cxx=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in djpeg cjpeg; do
  command -v "$tool" >/dev/null || { echo "$tool missing: install libjpeg-turbo-progs" >&2; exit 1; }
done
[[ -f /usr/include/opencv4/opencv2/imgcodecs.hpp ]] || { echo "install libopencv-imgcodecs-dev" >&2; exit 1; }
"$cxx" -O2 -std=c++17 -I/usr/include/opencv4 bench/OpenCvAnchor.cpp -o "$work/opencv-anchor" \
  -lopencv_imgcodecs -lopencv_imgproc -lopencv_core

"$magick" -seed 7 -size 4000x3000 plasma:fractal -quality 94 "$work/p12.jpg"
subject="120,90 3880,40 60,2950 3950,2900"
read -r a b c d <<<"$subject"

q=("$cli" "$work/p12.jpg" -o "$work/q.jpg" --force --model perspective --subject "$subject" --size 3600x2700
  --enhance 3 --quality 94)
m=("$magick" "$work/p12.jpg" -virtual-pixel white -define distort:viewport=3600x2700+0+0
  -distort Perspective "$a 0,0  $b 3600,0  $c 0,2700  $d 3600,2700" +repage -quality 94 "$work/m.jpg")
o=("$work/opencv-anchor" "$work/p12.jpg" "$work/o.jpg" 3600 2700 $subject)
# The output-sized picture the floor encodes.
"${q[@]}" >/dev/null 2>&1
djpeg "$work/q.jpg" >"$work/out.ppm"
f=(bash -c "djpeg '$work/p12.jpg' >/dev/null && cjpeg -quality 94 '$work/out.ppm' >'$work/f.jpg'")

# Wall seconds, peak resident kilobytes and CPU seconds of one run.
measure() { /usr/bin/time -f "%e %M %U %S" -o "$work/t" "$@" >/dev/null 2>&1; awk '{print $1, $2, $3 + $4}' "$work/t"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

for p in q m o f; do : >"$work/$p.txt"; done
for _ in $(seq "$runs"); do
  measure "${q[@]}" >>"$work/q.txt"
  measure "${m[@]}" >>"$work/m.txt"
  measure "${o[@]}" >>"$work/o.txt"
  measure "${f[@]}" >>"$work/f.txt"
done

declare -A wall cpu
for p in q m o f; do
  case $p in q) name=quadrata-cli ;; m) name=ImageMagick ;; o) name=OpenCV ;; f) name="codec floor" ;; esac
  wall[$p]=$(cut -d' ' -f1 "$work/$p.txt" | median)
  cpu[$p]=$(cut -d' ' -f3 "$work/$p.txt" | median)
  mem=$(cut -d' ' -f2 "$work/$p.txt" | sort -g | tail -1)
  printf '%-12s median %.3f s  CPU %.3f s  %4d MB   (wall %s)\n' "$name" "${wall[$p]}" "${cpu[$p]}" $((mem / 1024)) \
    "$(cut -d' ' -f1 "$work/$p.txt" | tr '\n' ' ')"
done
for p in m o f; do
  case $p in m) name=ImageMagick ;; o) name=OpenCV ;; f) name="codec floor" ;; esac
  awk -v n="$name" -v q="${wall[q]}" -v m="${wall[$p]}" -v qc="${cpu[q]}" -v mc="${cpu[$p]}" \
    'BEGIN {printf "ratio quadrata / %-11s %.3f, CPU %.3f\n", n, q / m, qc / mc}'
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
