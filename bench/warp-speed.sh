#!/usr/bin/env bash
# Whole-process speed of the default (bilinear) warp beside its anchors, all
# programs run alternately in one session on a 12 MP JPEG (quality 94):
#   subject: a tilted subject straightened into 3600 x 2700, quadrata-cli
#            with enhancer 3 and sepia;
#   unmoved: the photo's corners unmoved, reduced to 3000 x 2250.
# The anchors: ImageMagick's -distort Perspective; the OpenCV program of
# bench/OpenCvAnchor.cpp (warpPerspective, bilinear, quality 94), built here
# against Debian's libopencv-imgcodecs-dev; and the codec floor, djpeg of the
# photo plus cjpeg -quality 94 of an output-sized picture (libjpeg-turbo-progs).
# Prints each program's median wall time, median CPU time (user + system)
# and peak memory per job, the ratios quadrata / anchor of the wall times
# and of the CPU times (the fairer one while other work loads the machine)
# and the load average.
#   bench/warp-speed.sh [runs] [build/release/cli/quadrata-cli]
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

# Wall seconds, peak resident kilobytes and CPU seconds of one run.
measure() { /usr/bin/time -f "%e %M %U %S" -o "$work/t" "$@" >/dev/null 2>&1; awk '{print $1, $2, $3 + $4}' "$work/t"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

for job in subject unmoved; do
  if [[ $job == subject ]]; then
    q=("$cli" "$work/p12.jpg" -o "$work/q.jpg" --force --subject "$subject" --size 3600x2700 --enhance 3
      --effect 50005 --quality 94)
    m=("$magick" "$work/p12.jpg" -virtual-pixel white -define distort:viewport=3600x2700+0+0
      -distort Perspective "$a 0,0  $b 3600,0  $c 0,2700  $d 3600,2700" +repage -quality 94 "$work/m.jpg")
    o=("$work/opencv-anchor" "$work/p12.jpg" "$work/o.jpg" 3600 2700 $subject)
  else
    q=("$cli" "$work/p12.jpg" -o "$work/q.jpg" --force --size 3000x2250 --quality 94)
    m=("$magick" "$work/p12.jpg" -virtual-pixel white -define distort:viewport=3000x2250+0+0
      -distort Perspective "0,0 0,0  4000,0 3000,0  0,3000 0,2250  4000,3000 3000,2250" +repage -quality 94
      "$work/m.jpg")
    o=("$work/opencv-anchor" "$work/p12.jpg" "$work/o.jpg" 3000 2250 0,0 4000,0 0,3000 4000,3000)
  fi
  # The output-sized picture the floor encodes.
  "${q[@]}" >/dev/null 2>&1
  djpeg "$work/q.jpg" >"$work/out.ppm"
  f=(bash -c "djpeg '$work/p12.jpg' >/dev/null && cjpeg -quality 94 '$work/out.ppm' >'$work/f.jpg'")
  for p in q m o f; do : >"$work/$p.txt"; done
  for _ in $(seq "$runs"); do
    measure "${q[@]}" >>"$work/q.txt"
    measure "${m[@]}" >>"$work/m.txt"
    measure "${o[@]}" >>"$work/o.txt"
    measure "${f[@]}" >>"$work/f.txt"
  done
  declare -A wall cpu mem
  for p in q m o f; do
    wall[$p]=$(cut -d' ' -f1 "$work/$p.txt" | median)
    cpu[$p]=$(cut -d' ' -f3 "$work/$p.txt" | median)
    mem[$p]=$(($(cut -d' ' -f2 "$work/$p.txt" | sort -g | tail -1) / 1024))
  done
  printf '%-8s quadrata-cli %.3f s (CPU %.3f s) %d MB   ImageMagick %.3f s (CPU %.3f s) %d MB\n' "$job" \
    "${wall[q]}" "${cpu[q]}" "${mem[q]}" "${wall[m]}" "${cpu[m]}" "${mem[m]}"
  printf '%-8s OpenCV %.3f s (CPU %.3f s) %d MB   codec floor %.3f s (CPU %.3f s)\n' "$job" \
    "${wall[o]}" "${cpu[o]}" "${mem[o]}" "${wall[f]}" "${cpu[f]}"
  for p in m o f; do
    case $p in m) name=ImageMagick ;; o) name=OpenCV ;; f) name="codec floor" ;; esac
    printf '%-8s ratio quadrata / %-11s %.3f, CPU %.3f\n' "$job" "$name" \
      "$(awk -v q="${wall[q]}" -v m="${wall[$p]}" 'BEGIN {print q / m}')" \
      "$(awk -v q="${cpu[q]}" -v m="${cpu[$p]}" 'BEGIN {print q / m}')"
  done
  echo "$job load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
