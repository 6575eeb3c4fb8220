#!/usr/bin/env bash
# Draws the program's icon files into assets/ with ImageMagick: a teal rounded square with a
# white camera and an upward arrow. Run it again after changing the picture and commit the
# files it writes.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/assets"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

convert_cmd=convert
command -v magick >/dev/null 2>&1 && convert_cmd="magick"

# The master picture at 256 px; the smaller sizes are scaled from it.
"$convert_cmd" -size 256x256 xc:none \
    -fill '#0f766e' -draw 'roundrectangle 8,8 247,247 48,48' \
    -fill '#ffffff' -draw 'roundrectangle 40,88 216,204 20,20' \
    -fill '#ffffff' -draw 'roundrectangle 92,66 164,100 10,10' \
    -fill '#0f766e' -draw 'circle 128,146 128,102' \
    -fill '#ffffff' -draw 'circle 128,146 128,114' \
    -fill '#0f766e' -draw 'polygon 128,122 150,148 136,148 136,170 120,170 120,148 106,148' \
    -fill '#ccfbf1' -draw 'circle 190,110 190,102' \
    -strip "$tmp/master.png"

"$convert_cmd" "$tmp/master.png" -strip "PNG32:$out/app-icon.png"
"$convert_cmd" "$tmp/master.png" -filter Lanczos -resize 64x64 -strip "PNG32:$out/app-icon-64.png"
"$convert_cmd" "$tmp/master.png" -filter Lanczos -resize 32x32 -strip "PNG32:$out/app-icon-32.png"
"$convert_cmd" "$tmp/master.png" -define icon:auto-resize=256,64,48,32,16 "$out/app-icon.ico"

# The macOS bundle's icon; png2icns (Debian package icnsutils) takes only its own set of sizes.
if command -v png2icns >/dev/null 2>&1; then
    "$convert_cmd" "$tmp/master.png" -filter Lanczos -resize 128x128 -strip "PNG32:$tmp/128.png"
    "$convert_cmd" "$tmp/master.png" -filter Lanczos -resize 16x16 -strip "PNG32:$tmp/16.png"
    png2icns "$out/app-icon.icns" "$tmp/16.png" "$out/app-icon-32.png" "$tmp/128.png" \
        "$out/app-icon.png" >/dev/null
else
    echo "png2icns is missing (apt-get install icnsutils): app-icon.icns left as it is" >&2
fi

echo "Icons written to $out"
