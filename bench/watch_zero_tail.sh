#!/usr/bin/env bash
# A writer that sets a photo's size before its bytes, against a watched folder and the local
# service: each photo (every collected format) is made at its full size, written to 60 %, then to
# 95 %, each held for HOLD seconds (longer than the watch's settling), then finished. Prints, per
# format, whether the service had the photo before it was whole and whether what it holds in the
# end is the whole photo.
# Usage: bench/watch_zero_tail.sh [BUILD_DIR]   (HOLD=6)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${1:-build/release}"
HOLD="${HOLD:-6}"
EVENT=12345678
EMAIL=demo@example.com

# shellcheck source=bench/bench_service.sh
source "$ROOT/bench/bench_service.sh"
start_bench_service "$BUILD_DIR"
mkdir -p "$WORK/watched" "$WORK/photos"

# Noisy 1200 x 900 pictures, under the event's limit, so that each goes out as stored.
vips gaussnoise "$WORK/noise.v" 1200 900 --sigma 40
vips bandjoin "$WORK/noise.v $WORK/noise.v $WORK/noise.v" "$WORK/rgb.v"
vips cast "$WORK/rgb.v" "$WORK/rgb8.v" uchar
for format in jpg png webp heic tif gif; do
    vips copy "$WORK/rgb8.v" "$WORK/photos/photo_$format.$format"
done
python3 - "$WORK/rgb8.v" "$WORK/photos/photo_bmp.bmp" <<'PY'
import struct, sys
w, h = 1200, 900
row = (w * 3 + 3) // 4 * 4
pixels = bytes((x * 7 + y * 13) % 256 for y in range(h) for x in range(row))
head = b"BM" + struct.pack("<IIII", 54 + row * h, 0, 54, 40) + struct.pack("<iiHHIIiiII", w, h, 1, 24, 0, 0, 0, 0, 0, 0)
open(sys.argv[2], "wb").write(head + pixels)
PY

"$ROOT/$BUILD_DIR/lumora-upload" watch --event-code $EVENT --email $EMAIL "$WORK/watched" \
    >"$WORK/watch.log" 2>&1 &
WATCH_PID=$!
BENCH_PIDS+=("$WATCH_PID")
sleep 3
stored="$WORK/data/$EVENT/$EMAIL"
for photo in "$WORK"/photos/*; do
    name=$(basename "$photo")
    size=$(stat -c %s "$photo")
    target="$WORK/watched/$name"
    truncate -s "$size" "$target"
    early=no
    for part in 60 95; do
        dd if="$photo" of="$target" bs=1 count=$((size * part / 100)) conv=notrunc status=none
        sleep "$HOLD"
        [ -e "$stored/$name" ] && early="yes (at $part %)"
    done
    cp "$photo" "$target"
    for _ in $(seq 1 30); do
        [ -e "$stored/$name" ] && break
        sleep 1
    done
    # Photos above the event's limit arrive fitted: their picture's mean is compared then.
    whole=no
    if cmp -s "$photo" "$stored/$name"; then
        whole="yes (as stored)"
    elif [ -e "$stored/$name" ]; then
        mean_sent=$(vips avg "$stored/$name" 2>/dev/null || echo -1)
        mean_photo=$(vips avg "$photo")
        [ "$(echo "d = $mean_sent - $mean_photo; d < 1 && d > -1" | bc -l)" = 1 ] &&
            whole="yes (fitted, picture mean $mean_sent of $mean_photo)"
    fi
    echo "$name: sent before whole: $early; the service holds the whole photo: $whole"
done
