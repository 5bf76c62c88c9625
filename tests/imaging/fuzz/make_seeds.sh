#!/usr/bin/env bash
# Writes the loaders' seed corpus: small synthetic pictures in the variants
# the decoders branch on (progressive, greyscale, CMYK, restart markers,
# palettes, 16-bit, interlaced, bit fields, top-down rows, tiles, pages,
# alpha, metadata). Needs ImageMagick, heif-enc, cwebp and exiftool.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus && cd corpus
mkdir -p jpeg png bmp heif webp tiff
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

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert $src -quality 90 "$tmp/meta.jpg"
exiftool -q -overwrite_original -Make=Seed -Model=Seed -Orientation#=6 -XMP-dc:Title=seed "$tmp/meta.jpg"
convert $src png24:"$tmp/rgb.png"
convert $src -alpha set -channel A -evaluate set 50% +channel png32:"$tmp/rgba.png"
convert $src -depth 16 png48:"$tmp/rgb16.png"
heif-enc -q 40 -o heif/lossy.heic "$tmp/meta.jpg"
heif-enc -q 40 -o heif/alpha.heic "$tmp/rgba.png"
heif-enc -q 40 -b 10 -o heif/ten-bit.heic "$tmp/rgb16.png"
cwebp -quiet -q 50 -metadata all "$tmp/meta.jpg" -o webp/lossy.webp
cwebp -quiet -lossless "$tmp/rgb.png" -o webp/lossless.webp
cwebp -quiet -q 60 -alpha_q 50 "$tmp/rgba.png" -o webp/alpha.webp
convert $src -compress None tiff/rgb-strips.tif
convert $src -compress LZW -depth 16 tiff/rgb16-lzw.tif
convert $src -compress Zip -define tiff:tile-geometry=16x16 tiff/tiled-deflate.tif
convert $src -colorspace Gray -compress RLE tiff/gray-packbits.tif
convert $src -colors 16 -type Palette tiff/palette.tif
convert "$tmp/rgba.png" -compress LZW tiff/rgba.tif
convert $src -compress JPEG -quality 60 tiff/jpeg.tif
convert $src "$tmp/rgba.png" -compress Zip tiff/two-pages.tif
exiftool -q -overwrite_original -Make=Seed -Model=Seed -Orientation#=6 tiff/rgb-strips.tif
