#!/usr/bin/env bash
# Writes the loaders' seed corpus: small synthetic pictures in the variants
# the decoders branch on (progressive, greyscale, CMYK, restart markers,
# palettes, 16-bit, interlaced, bit fields, top-down rows). Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus && cd corpus
mkdir -p jpeg png bmp
src="-size 23x17 plasma:fractal -seed 3"
convert $src -quality 80 jpeg/baseline.jpg
convert $src -interlace Plane -quality 70 jpeg/progressive.jpg
convert $src -colorspace Gray -quality 85 jpeg/gray.jpg
convert $src -colorspace CMYK -quality 75 jpeg/cmyk.jpg
convert $src -define jpeg:restart-interval=1 -quality 60 jpeg/restart.jpg
convert $src -sampling-factor 1x1 -quality 90 jpeg/444.jpg
convert $src -strip png24:png/rgb.png
convert $src -alpha set -channel A -evaluate set 50% +channel -strip png32:png/rgba.png
convert $src -colors 16 -strip png8:png/palette.png
convert $src -colorspace Gray -depth 16 -strip png/gray16.png
convert $src -interlace PNG -strip png24:png/interlaced.png
convert $src -colorspace Gray -depth 1 -strip png/bilevel.png
convert $src bmp3:bmp/rgb24.bmp
convert $src -colors 16 -type Palette bmp3:bmp/palette4.bmp
convert $src -colors 200 -type Palette bmp3:bmp/palette8.bmp
convert $src -alpha set bmp:bmp/argb32.bmp
convert $src -define bmp:subtype=RGB565 bmp:bmp/rgb565.bmp
