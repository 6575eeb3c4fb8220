#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each for a fixed time from its seed corpus.
# LUMORA_FUZZ_SECONDS (default 45) sets the time per target; extra arguments name the targets
# to run (default: all). Findings land in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
BUILD_DIR="${LUMORA_FUZZ_BUILD_DIR:-build/fuzz}"
SECONDS_EACH="${LUMORA_FUZZ_SECONDS:-45}"
CLANG="${LUMORA_FUZZ_CXX:-clang++-14}"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CLANG" \
    -DLUMORA_FUZZ=ON -DLUMORA_BUILD_TESTS=OFF -DLUMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in fuzz/corpus/*/; do
        targets+=("$(basename "$seeds")")
    done
fi

failed=()
for target in "${targets[@]}"; do
    # New inputs go to a scratch corpus so the seeds in the repository stay small.
    work="$BUILD_DIR/work/$target"
    findings="$BUILD_DIR/findings/$target"
    mkdir -p "$work" "$findings"
    echo "--- fuzz_$target: ${SECONDS_EACH}s"
    if ! "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" \
        >"$BUILD_DIR/fuzz_$target.log" 2>&1; then
        tail -n 60 "$BUILD_DIR/fuzz_$target.log"
        failed+=("$target")
    else
        grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$BUILD_DIR/fuzz_$target.log" || true
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing found failures in: ${failed[*]} (inputs in $BUILD_DIR/findings/)"
    exit 1
fi
