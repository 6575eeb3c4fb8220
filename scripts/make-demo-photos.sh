#!/usr/bin/env bash
# Draws the demo "Google Drive" folder that lumora-devserver serves with demo/store.json:
#   demo/drive/demo-shoot/IMG_0001.jpg        landscape JPEG
#   demo/drive/demo-shoot/IMG_0002.jpg        stored sideways with EXIF orientation 6
#                                             (shows upright: red bar at the top)
#   demo/drive/demo-shoot/sunset.png          PNG
#   demo/drive/demo-shoot/ceremony/IMG_0101.jpg, IMG_0102.jpg   a subfolder
#   demo/drive/demo-shoot/notes.txt           not an image (left out of scans)
# Needs ImageMagick (convert) and exiftool. The files are committed; rerun only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."

out=demo/drive/demo-shoot
rm -rf "$out"
mkdir -p "$out/ceremony"

# Pictures without text, so no font is needed and the output is the same everywhere.
convert -size 1024x768 gradient:'#87ceeb-#1e3a8a' \
    -fill '#f5deb3' -draw 'circle 760,220 820,220' \
    -fill '#14532d' -draw 'polygon 0,768 300,420 620,768' -draw 'polygon 380,768 720,380 1024,768' \
    -strip -quality 80 "$out/IMG_0001.jpg"

# Upright it is a 600x800 portrait with a red bar at the top; stored turned a quarter to the
# left, with orientation 6 telling viewers to turn it back to the right.
convert -size 600x800 gradient:'#fde68a-#b45309' \
    -fill '#dc2626' -draw 'rectangle 0,0 600,90' \
    -fill '#1f2937' -draw 'circle 300,450 300,330' \
    -rotate -90 -strip -quality 80 "$out/IMG_0002.jpg"
exiftool -quiet -overwrite_original -n -Orientation=6 "$out/IMG_0002.jpg"

convert -size 480x320 gradient:'#f97316-#7c3aed' \
    -fill '#fcd34d' -draw 'circle 240,330 240,250' \
    -colors 64 -strip "$out/sunset.png"

convert -size 800x600 gradient:'#ffffff-#d1d5db' \
    -fill '#be185d' -draw 'roundrectangle 250,150 550,450 40,40' \
    -strip -quality 80 "$out/ceremony/IMG_0101.jpg"
convert -size 800x600 radial-gradient:'#fef3c7-#92400e' \
    -fill '#065f46' -draw 'ellipse 400,300 200,120 0,360' \
    -strip -quality 80 "$out/ceremony/IMG_0102.jpg"

printf 'Shot list for the demo event.\n' > "$out/notes.txt"

du -sh demo/drive
