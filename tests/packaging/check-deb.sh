#!/usr/bin/env bash
# Builds the .deb from a configured build tree, unpacks it into a scratch
# root with dpkg -x and runs the programs from there.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/quadrata_*.deb)
echo "built $(basename "$deb")"

info=$(dpkg-deb -I "$deb")
grep -q '^ Depends:.*libqt6widgets6' <<<"$info" || { echo "no Qt dependency derived:"; echo "$info"; exit 1; }
grep -q '^ Depends:.*libjpeg62-turbo' <<<"$info" || { echo "no libjpeg dependency derived:"; echo "$info"; exit 1; }
grep -q '^ Recommends:.*fonts-ipafont-gothic' <<<"$info" || { echo "no CJK font recommended:"; echo "$info"; exit 1; }

root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/quadrata usr/bin/quadrata-cli \
         usr/share/applications/io.github.quadrata.Quadrata.desktop \
         usr/share/metainfo/io.github.quadrata.Quadrata.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/io.github.quadrata.Quadrata.svg \
         usr/share/icons/hicolor/48x48/apps/io.github.quadrata.Quadrata.png; do
  [ -e "$root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
version=$("$root/usr/bin/quadrata-cli" --version)
echo "$version"
grep -q '^quadrata-cli [0-9]' <<<"$version"
