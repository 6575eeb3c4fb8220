#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for a fixed time from its seed corpus.
# LUMORA_FUZZ_SECONDS (default 25) sets the time per target; extra arguments name the targets
# to run (default: all). Findings land in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
BUILD_DIR="${LUMORA_FUZZ_BUILD_DIR:-build/fuzz}"
SECONDS_EACH="${LUMORA_FUZZ_SECONDS:-25}"
CLANG="${LUMORA_FUZZ_CXX:-clang++-14}"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CLANG" \
    -DLUMORA_FUZZ=ON -DLUMORA_BUILD_TESTS=OFF -DLUMORA_BUILD_BENCH=OFF -DLUMORA_LINE_TABLES=ALL \
    -DLUMORA_UNITY=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in fuzz/corpus/*/; do
        targets+=("$(basename "$seeds")")
    done
fi

# run_target NAME: one fuzzing session; its log is kept beside the build.
run_target() {
    local target="$1"
    # New inputs go to a scratch corpus so the seeds in the repository stay small.
    local work="$BUILD_DIR/work/$target"
    local findings="$BUILD_DIR/findings/$target"
    mkdir -p "$work" "$findings"
    "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" \
        >"$BUILD_DIR/fuzz_$target.log" 2>&1
}

# One session per core at a time: each is single-threaded, and the time per target is fixed.
declare -A running=()
failed=()
settle_one() {
    local pid
    local status=0
    wait -n -p pid "${!running[@]}" || status=$?
    local target="${running[$pid]}"
    unset "running[$pid]"
    echo "--- fuzz_$target: ${SECONDS_EACH}s"
    if [ $status -ne 0 ]; then
        tail -n 60 "$BUILD_DIR/fuzz_$target.log"
        failed+=("$target")
    else
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$BUILD_DIR/fuzz_$target.log" || true
    fi
}
for target in "${targets[@]}"; do
    while [ ${#running[@]} -ge "$(nproc)" ]; do settle_one; done
    run_target "$target" &
    running[$!]="$target"
done
while [ ${#running[@]} -gt 0 ]; do settle_one; done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing found failures in: ${failed[*]} (inputs in $BUILD_DIR/findings/)"
    exit 1
fi
