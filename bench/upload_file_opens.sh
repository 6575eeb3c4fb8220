#!/usr/bin/env bash
# Counts how often lumora-upload opens each photo and how often it reads one whole, for an
# upload of 20 upright photos within the event's limit that go out as stored (strace over the
# run, against the local service). Prints the opens and whole reads per photo.
# Usage: bench/upload_file_opens.sh [BUILD_DIR]   (PHOTOS=20 QUALITY=3mb WIDTH=1600 HEIGHT=1200)
# QUALITY=1mb WIDTH=1800 HEIGHT=1350 counts photos that are fitted on their way instead.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${1:-build/release}"
PHOTOS="${PHOTOS:-20}"
QUALITY="${QUALITY:-3mb}"
WIDTH="${WIDTH:-1600}"
HEIGHT="${HEIGHT:-1200}"
EVENT=12345678
EMAIL=demo@example.com

WORK="$(mktemp -d)"
# shellcheck source=scripts/devserver-start.sh
source "$ROOT/scripts/devserver-start.sh"
cleanup() {
    stop_devserver
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

./scripts/make-certs.sh "$WORK/certs" >/dev/null
mkdir -p "$WORK/data" "$WORK/photos"
sed 's/"photo_quality": "[^"]*"/"photo_quality": "'"$QUALITY"'"/' "$ROOT/demo/store.json" >"$WORK/store.json"
start_devserver "$ROOT/$BUILD_DIR/lumora-devserver" "$WORK/certs" "$WORK/devserver.log" 0 \
    --store "$WORK/store.json" --data-dir "$WORK/data" --no-drive
export API_BASE_URL="$BASE_URL" SSL_CERT_FILE="$WORK/certs/ca.pem" HOME="$WORK/home"

vips gaussnoise "$WORK/noise.v" "$WIDTH" "$HEIGHT" --mean 128 --sigma 40
vips cast "$WORK/noise.v" "$WORK/grey.v" uchar
vips bandjoin "$WORK/grey.v $WORK/grey.v $WORK/grey.v" "$WORK/noise3.v"
vips copy "$WORK/noise3.v" "$WORK/photo.jpg[Q=85]"
for i in $(seq -w 1 "$PHOTOS"); do cp "$WORK/photo.jpg" "$WORK/photos/photo_$i.jpg"; done
size=$(stat -c %s "$WORK/photo.jpg")

strace -ff -y -qq -e trace=openat,open,read,pread64 -o "$WORK/trace" \
    "$ROOT/$BUILD_DIR/lumora-upload" upload --event-code $EVENT --email $EMAIL "$WORK/photos" \
    >"$WORK/upload.log" 2>&1 || true
stored=$(find "$WORK/data" -name 'photo_*.jpg' | wc -l)
echo "photos: $PHOTOS of $size bytes, stored: $stored"
# Opens of a photo, and bytes read from it per open (an open that read the whole file counts as
# a whole read).
awk -v size="$size" -v photos="$PHOTOS" '
    /openat\(.*\/photos\/photo_[0-9]+\.jpg"/ && !/ENOENT|ENOTDIR/ { opens++ }
    /(read|pread64)\([0-9]+<[^>]*\/photos\/photo_[0-9]+\.jpg>/ {
        match($0, /<[^>]*>/); file = substr($0, RSTART, RLENGTH)
        n = $NF; if (n > 0) { bytes[file] += n }
    }
    END {
        total = 0; for (f in bytes) total += bytes[f]
        printf "opens per photo: %.2f\n", opens / photos
        printf "bytes read per photo: %.2f x its size\n", total / photos / size
    }' "$WORK"/trace.*
# The ledger keeps each stored photo's digest, taken while it was sent.
digest=$(sha256sum "$WORK/photo.jpg" | cut -d" " -f1)
ledger="$WORK/home/.local/share/Lumora/PhotographerUpload/upload_ledger.sqlite3"
if command -v sqlite3 >/dev/null && [ -f "$ledger" ]; then
    echo "ledger records with the file's digest: $(sqlite3 "$ledger" \
        "SELECT count(*) FROM confirmed_photos WHERE sha256 = '$digest'")"
fi
