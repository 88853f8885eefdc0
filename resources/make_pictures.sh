#!/usr/bin/env bash
# Makes the program's pictures from resources/src:
#   crest.jpg (100 x 129), banner.gif (466 x 100, no transparency),
#   dial-upper.svg and dial-lower.svg (letters as outlines),
#   icons/N.png, the application's icon at N x N pixels, and icons/scalable.svg, the same
#   icon for any size, its lettering as outlines.
# Needs ImageMagick's convert and the fonts of fonts-liberation2. Commit what it writes.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$top/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target tnvpicturetool >/dev/null
tool=("$build/resources/tnvpicturetool" -platform offscreen)

"${tool[@]}" dial upper "$here/dial-upper.svg"
"${tool[@]}" dial lower "$here/dial-lower.svg"

# The crest on its white ground, drawn large and brought down for smooth edges.
"${tool[@]}" render "$here/src/crest.svg" 400 516 "$work/crest.png"
convert "$work/crest.png" -background white -alpha remove -alpha off -filter Lanczos -resize 100x129! \
  -strip -sampling-factor 1x1 -quality 92 "$here/crest.jpg"

# The banner with the crest in its middle band.
"${tool[@]}" render "$here/src/banner.svg" 466 100 "$work/banner.png"
"${tool[@]}" render "$here/src/crest.svg" 280 361 "$work/crest-banner.png"
convert "$work/crest-banner.png" -filter Lanczos -resize 66x85! "$work/crest-small.png"
convert "$work/banner.png" "$work/crest-small.png" -gravity center -geometry +0+0 -composite \
  -background white -alpha remove -alpha off -strip +dither -colors 64 "$here/banner.gif"

# The application's icon: the crest on a transparent square, at the sizes desktops ask for.
mkdir -p "$here/icons"
"${tool[@]}" icon "$here/src/crest.svg" "$here/icons/scalable.svg"
cp "$here/icons/scalable.svg" "$work/icon.svg"
for size in 16 22 24 32 48 64 128 256 512; do
  "${tool[@]}" render "$work/icon.svg" $((size * 4)) $((size * 4)) "$work/icon-big.png"
  convert "$work/icon-big.png" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$here/icons/$size.png"
done

echo "Made crest.jpg, banner.gif, dial-upper.svg, dial-lower.svg, icons/*.png and icons/scalable.svg in $here"
