#!/usr/bin/env bash
# Writes tallevo.ico, the icon of the Windows programs and of their Start
# menu shortcut, from ../tallevo.svg: every size that Explorer, the Start
# menu and the task bar ask for at 100 to 300 percent, 256 pixels as PNG.
# Needs librsvg2-bin and icoutils.
set -euo pipefail
cd "$(dirname "$0")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for size in 16 20 24 32 40 48 64 256; do
  rsvg-convert -w "$size" -h "$size" ../tallevo.svg -o "$work/$size.png"
done
icotool -c -o tallevo.ico "$work"/{16,20,24,32,40,48,64}.png -r "$work/256.png"
