#!/usr/bin/env bash
# Renders the app icon's PNG sizes from its SVG (needs rsvg-convert from librsvg2-bin). The PNGs
# are committed: run this again only after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/icons"
id=digital.tavrin.Portal
for size in 16 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$id.svg" -o "${size}x${size}/$id.png"
done
