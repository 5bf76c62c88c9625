#!/usr/bin/env bash
# The throughput table of docs/scale.md: six copies of a 12 MP photo per
# run, made into 2400-pixel JPEGs at quality 94 by one quadrata-cli process
# pinned to one core with --jobs 1. Prints per road the CPU time per photo
# (user + system), photos per second per core, the peak memory and the
# load average. Photos: "plasma" (a fractal texture, dense detail, slowest
# to decode) and "page" (docs/guide-before.jpg enlarged to 4000 x 3000).
#   bench/scale-figures.sh [build/release/cli/quadrata-cli]
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/release/cli/quadrata-cli}")
magick=${MAGICK_CONVERT:-convert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$magick" -seed 7 -size 4000x3000 plasma:fractal -quality 94 "$work/plasma.jpg"
"$magick" docs/guide-before.jpg -resize 4000x3000 -quality 94 "$work/page.jpg"
for p in plasma page; do
  mkdir -p "$work/$p" "$work/$p-out"
  for i in 1 2 3 4 5 6; do cp "$work/$p.jpg" "$work/$p/$i.jpg"; done
done
# The page's subject as the detector finds it, given as corners in the
# "given corners" row.
pageSubject=$("$cli" "$work/page.jpg" -o "$work/probe.jpg" --subject auto --dry-run --report - 2>/dev/null |
  sed -n 's/.*"subject":\[\[\([^]]*\)\],\[\([^]]*\)\],\[\([^]]*\)\],\[\([^]]*\)\]\].*/\1 \2 \3 \4/p')
[[ -n $pageSubject ]] || { echo "no subject found on the page photo" >&2; exit 1; }

row() { # label photo options...
  local label=$1 photo=$2
  shift 2
  /usr/bin/time -f "%U %S %M" -o "$work/t" taskset -c 0 "$cli" "$work/$photo"/*.jpg -o "$work/$photo-out/" --force \
    --jobs 1 --long-side 2400 --quality 94 "$@" >/dev/null 2>&1 || true
  read -r user sys kb <"$work/t"
  awk -v l="$label" -v p="$photo" -v u="$user" -v s="$sys" -v k="$kb" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN {c = (u + s) / 6; printf "%-58s %-6s CPU per photo %.3f s  %.1f photos/s/core  %d MB  load %s\n", l, p, c, 1 / c, k / 1024, load}'
}

row "bilinear model (the default road)" plasma
row "perspective model, whole photo" plasma --model perspective
row "--subject auto --model perspective --aspect estimated" plasma --subject auto --model perspective \
  --aspect estimated --if-none full
row "bilinear model" page
row "perspective model, given corners" page --model perspective --subject "$pageSubject"
row "--subject auto --model perspective --aspect estimated" page --subject auto --model perspective \
  --aspect estimated
