#!/usr/bin/env bash
# Installs every Debian package Quadrata needs to build, test and run.
# Packages already present are skipped; sudo is used when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libstb-dev nlohmann-json3-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libheif-dev libwebp-dev libtiff-dev libheif-examples webp libtiff-tools
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox imagemagick fonts-ipafont-gothic
  libimage-exiftool-perl exiv2 libjpeg-turbo-progs
  appstream desktop-file-utils file parallel
  libqpdf-dev libtesseract-dev tesseract-ocr-eng tesseract-ocr-jpn colord-data qpdf poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
