#!/usr/bin/env bash
# Measures the live event mode against the local service:
#   1. the time from a photo's last byte written to its arrival on the service, over PHOTOS
#      photos dropped one a second into a watched folder (median and worst);
#   2. the CPU the watch takes at rest, per minute, while it watches a tree of FILES photos
#      that are all on the service already.
# Usage: bench/watch_measure.sh [BUILD_DIR]   (PHOTOS=50 FILES=10000 REST_SECONDS=60 PHOTO=file)
# PHOTO: the photo dropped (e.g. a camera JPEG of the corpus, fitted on its way); FILES=0: no
# rest measure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
BUILD_DIR="${1:-build/release}"
PHOTOS="${PHOTOS:-50}"
FILES="${FILES:-10000}"
REST_SECONDS="${REST_SECONDS:-60}"
EVENT=12345678
EMAIL=demo@example.com

# shellcheck source=bench/bench_service.sh
source "$ROOT/bench/bench_service.sh"
start_bench_service "$BUILD_DIR"
mkdir -p "$WORK/watched" "$WORK/photos"

# A 12 MP photo of about 3 MB: above the event's 2 MB, so each one is fitted too.
vips black "$WORK/base.v" 4000 3000 --bands 3
vips gaussnoise "$WORK/noise.v" 4000 3000
vips bandjoin_const "$WORK/noise.v" "$WORK/noise3.v" "128 128" 2>/dev/null ||
    cp "$WORK/noise.v" "$WORK/noise3.v"
vips copy "$WORK/noise3.v" "$WORK/photo.jpg[Q=85]"
if [ -n "${PHOTO:-}" ]; then cp "$PHOTO" "$WORK/photo.jpg"; fi
echo "photo bytes: $(stat -c %s "$WORK/photo.jpg")"
for i in $(seq 1 "$PHOTOS"); do cp "$WORK/photo.jpg" "$WORK/photos/IMG_$i.jpg"; done

watch_cpu_seconds() {
    # utime + stime of the watch process, in seconds.
    awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$WATCH_PID/stat"
}

echo "--- arrival latency over $PHOTOS photos, one a second"
"$ROOT/$BUILD_DIR/lumora-upload" watch --event-code $EVENT --email $EMAIL "$WORK/watched" \
    >"$WORK/watch1.log" 2>&1 &
WATCH_PID=$!
BENCH_PIDS+=("$WATCH_PID")
sleep 3
declare -A written
for i in $(seq 1 "$PHOTOS"); do
    cp "$WORK/photos/IMG_$i.jpg" "$WORK/watched/IMG_$i.jpg"
    written[$i]=$(date +%s.%N)
    sleep 1
done
stored="$WORK/data/$EVENT/$EMAIL"
for _ in $(seq 1 120); do
    [ "$(find "$stored" -type f 2>/dev/null | wc -l)" -ge "$PHOTOS" ] && break
    sleep 1
done
for i in $(seq 1 "$PHOTOS"); do
    arrived=$(stat -c %.9Y "$stored/IMG_$i.jpg" 2>/dev/null || echo "")
    [ -n "$arrived" ] && echo "$arrived - ${written[$i]}" | bc -l
done | sort -n >"$WORK/latency.txt"
count=$(wc -l <"$WORK/latency.txt")
echo "arrived: $count of $PHOTOS"
echo "median s: $(sed -n "$(((count + 1) / 2))p" "$WORK/latency.txt")"
echo "worst s:  $(tail -n1 "$WORK/latency.txt")"
kill -INT "$WATCH_PID"
wait "$WATCH_PID" || true
BENCH_PIDS=()

if [ "$FILES" -eq 0 ]; then exit 0; fi
echo "--- CPU at rest while watching $FILES photos already on the service"
mkdir -p "$WORK/big"
# Whole photos: a cut-short one would keep the watch waiting for its end.
vips black "$WORK/tiny.jpg" 8 8
for i in $(seq 1 "$FILES"); do
    sub="$WORK/big/card$((i / 500))"
    mkdir -p "$sub"
    cp "$WORK/tiny.jpg" "$sub/R_$i.jpg"
    : >"$stored/R_$i.jpg"
done
"$ROOT/$BUILD_DIR/lumora-upload" watch --event-code $EVENT --email $EMAIL "$WORK/big" \
    >"$WORK/watch2.log" 2>&1 &
WATCH_PID=$!
BENCH_PIDS+=("$WATCH_PID")
for _ in $(seq 1 120); do
    grep -q "already-uploaded file(s)" "$WORK/watch2.log" && break
    sleep 1
done
sleep 5
before=$(watch_cpu_seconds)
sleep "$REST_SECONDS"
after=$(watch_cpu_seconds)
echo "CPU s per minute at rest: $(echo "($after - $before) * 60 / $REST_SECONDS" | bc -l)"
echo "resident MiB: $(awk '/VmRSS/ { print $2 / 1024 }' "/proc/$WATCH_PID/status")"
