#!/usr/bin/env bash
# Renders the PNG sizes of the icons from their SVGs (run by hand after changing an SVG; the
# build only installs the committed PNGs). Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$size"
  for svg in *.svg; do
    rsvg-convert -w "$size" -h "$size" -o "$size/${svg%.svg}.png" "$svg"
  done
done
