#!/usr/bin/env bash
# Renders the icon's PNG sizes from scalable/org.vantorel.quillfern.svg. Run by hand after the
# drawing changes (needs rsvg-convert, Debian: librsvg2-bin); the build only installs the PNGs
# committed beside it.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" scalable/org.vantorel.quillfern.svg \
    -o "${size}x${size}/org.vantorel.quillfern.png"
done
