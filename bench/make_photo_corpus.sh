#!/bin/sh
# Builds the photo corpus for the fitting benchmark from real photographs in Debian's
# wallpaper packages. The packages are downloaded and unpacked, never installed.
#
#   bench/make_photo_corpus.sh [--rebuild] [corpus-folder]     (default $LUMORA_CORPUS, else ~/.cache/lumora-corpus)
#
# Result: <corpus>/photos/ with
#   - every photograph of at least 3 megapixels, brought to about 12 megapixels (Lanczos3),
#     given a faint sensor-like grain and re-encoded as a JPEG at quality 95: the wallpapers
#     are smoother than camera output, and this brings them to camera-like sizes (3 to 6 MB),
#   - derived copies of a few of them: PNG, PNG with alpha, WebP, TIFF and HEIC,
#   - JPEGs carrying EXIF orientation 6 and 8 (set with exiftool).
# Needs: apt-get, dpkg-deb, vips, exiftool. Keep the corpus outside the repository.
set -eu

rebuild=no
if [ "${1:-}" = "--rebuild" ]; then rebuild=yes; shift; fi
corpus=${1:-${LUMORA_CORPUS:-$HOME/.cache/lumora-corpus}}
photos="$corpus/photos"

if [ "$rebuild" = no ] && [ -f "$photos/.complete" ]; then
    echo "Corpus ready: $photos ($(ls "$photos" | wc -l) files). Use --rebuild to make it again."
    exit 0
fi

mkdir -p "$corpus/debs" "$corpus/extract"
rm -rf "$photos"
mkdir -p "$photos"
work=$(mktemp -d /tmp/lumora-corpus-XXXXXX)
trap 'rm -rf "$work"' EXIT

cd "$corpus/debs"
for package in lomiri-wallpapers-16.04 lomiri-wallpapers-20.04; do
    if ! ls "${package}"_*.deb >/dev/null 2>&1; then
        apt-get download "$package"
    fi
done
for deb in *.deb; do
    dpkg-deb -x "$deb" "$corpus/extract"
done

# Photographs only: the packages also hold small drawings and previews.
count=0
for source in $(find "$corpus/extract" -type f \( -iname '*.jpg' -o -iname '*.jpeg' \) | sort); do
    width=$(vipsheader -f width "$source")
    height=$(vipsheader -f height "$source")
    if [ $((width * height)) -lt 3000000 ]; then continue; fi
    name=$(basename "$source" | sed 's/\.[^.]*$//')
    scale=$(python3 -c "print((12e6 / ($width * $height)) ** 0.5)")
    vips resize "$source" "$work/scaled.v" "$scale" --kernel lanczos3
    vips gaussnoise "$work/grain.v" "$(vipsheader -f width "$work/scaled.v")" \
        "$(vipsheader -f height "$work/scaled.v")" --sigma 2.5 --mean 0
    vips add "$work/scaled.v" "$work/grain.v" "$work/grainy.v"
    vips cast "$work/grainy.v" "$work/camera.v" uchar
    vips jpegsave "$work/camera.v" "$photos/$name.jpg" --Q 95 --strip
    rm -f "$work"/*.v
    count=$((count + 1))
done
if [ "$count" -lt 6 ]; then
    echo "Too few photographs found ($count)" >&2
    exit 1
fi

# Derived copies, each from a different photograph.
set -- $(ls "$photos"/*.jpg)
vips pngsave "$1" "$photos/derived_png.png" --compression 6
vips bandjoin_const "$2" "$work/alpha.v" 200
vips pngsave "$work/alpha.v" "$photos/derived_alpha.png" --compression 6
vips webpsave "$3" "$photos/derived.webp" --Q 92
vips tiffsave "$4" "$photos/derived.tiff" --compression deflate
# HEVC encoding of 12 megapixels takes minutes; a half-size copy is still over every limit.
vips resize "$5" "$work/half.v" 0.5 --kernel lanczos3
vips heifsave "$work/half.v" "$photos/derived.heic" --Q 95 --compression hevc
cp "$6" "$photos/oriented_6.jpg"
exiftool -q -overwrite_original -n -Orientation=6 "$photos/oriented_6.jpg"
cp "$1" "$photos/oriented_8.jpg"
exiftool -q -overwrite_original -n -Orientation=8 "$photos/oriented_8.jpg"

touch "$photos/.complete"
echo "Corpus built: $photos"
ls -la "$photos"
