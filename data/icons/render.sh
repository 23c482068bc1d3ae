#!/bin/sh
# Renders the icon's PNG sizes from its two drawings (package librsvg2-bin):
# brevanti-small.svg for 16 to 24 pixels, brevanti.svg above. The PNGs are
# kept in the repository, so building needs no SVG renderer.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  source=brevanti.svg
  [ "$size" -le 24 ] && source=brevanti-small.svg
  rsvg-convert -w "$size" -h "$size" "$source" -o "$size.png"
done
