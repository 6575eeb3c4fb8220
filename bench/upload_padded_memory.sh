#!/usr/bin/env bash
# Measures what lumora-upload holds in memory for a photo padded with zeros to nearly 2 GB that
# must be fitted on its way (a 12 MP photo of about 3 MB, above the event's 2 MB): its peak
# resident size (/usr/bin/time -v) and its wall time, against the local service. The padding is
# a sparse file, so it takes no disk.
# Usage: bench/upload_padded_memory.sh [BUILD_DIR]   (PADDED_TO=2147483647 PHOTO=file)
# PHOTO: the photo padded (e.g. a camera JPEG of the corpus).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${1:-build/release}"
PADDED_TO="${PADDED_TO:-2147483647}"
EVENT=12345678
EMAIL=demo@example.com

# shellcheck source=bench/bench_service.sh
source "$ROOT/bench/bench_service.sh"
start_bench_service "$BUILD_DIR"
mkdir -p "$WORK/photos"
export HOME="$WORK/home"

if [ -n "${PHOTO:-}" ]; then
    cp "$PHOTO" "$WORK/photo.jpg"
else
    vips gaussnoise "$WORK/noise.v" 4000 3000 --mean 128 --sigma 60
    vips cast "$WORK/noise.v" "$WORK/grey.v" uchar
    vips bandjoin "$WORK/grey.v $WORK/grey.v $WORK/grey.v" "$WORK/noise3.v"
    vips copy "$WORK/noise3.v" "$WORK/photo.jpg[Q=60]"
fi
photo_bytes=$(stat -c %s "$WORK/photo.jpg")
cp "$WORK/photo.jpg" "$WORK/photos/padded.jpg"
truncate -s "$PADDED_TO" "$WORK/photos/padded.jpg"
echo "photo bytes: $photo_bytes, padded to $PADDED_TO"

/usr/bin/time -v "$ROOT/$BUILD_DIR/lumora-upload" upload --event-code $EVENT --email $EMAIL \
    "$WORK/photos" >"$WORK/upload.log" 2>"$WORK/time.log" || true
grep -E "OK|FAIL|Scaled" "$WORK/upload.log" || cat "$WORK/upload.log"
stored="$WORK/data/$EVENT/$EMAIL/padded.jpg"
echo "stored bytes: $(stat -c %s "$stored" 2>/dev/null || echo none)"
echo "peak resident MB: $(awk '/Maximum resident set size/ { printf "%.0f", $6 / 1024 }' \
    "$WORK/time.log")"
echo "wall time: $(awk '/Elapsed \(wall clock\)/ { print $NF }' "$WORK/time.log")"
