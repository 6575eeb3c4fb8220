# shellcheck shell=bash
# Sourced by the benchmark scripts that run lumora-upload against the local service:
#   start_bench_service BUILD_DIR [more lumora-devserver options...]
# makes the scratch folder WORK (the service keeps its photos in WORK/data), certificates, and
# starts BUILD_DIR's lumora-devserver with the demo store, on a free port; lumora-upload finds it
# through API_BASE_URL and SSL_CERT_FILE. A process the script starts beside it (a watch) goes into
# BENCH_PIDS. However the script ends (done, failed, Ctrl-C, killed), those processes and the
# service are stopped and WORK is removed.
# shellcheck source=scripts/devserver-start.sh
source "$ROOT/scripts/devserver-start.sh"
BENCH_PIDS=()
WORK="$(mktemp -d)"

stop_bench_service() {
    local pid
    for pid in "${BENCH_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    BENCH_PIDS=()
    stop_devserver
    rm -rf "$WORK"
}
trap stop_bench_service EXIT
# A signal ends the script through its EXIT trap.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

start_bench_service() {
    local build_dir="$1"
    shift
    "$ROOT/scripts/make-certs.sh" "$WORK/certs" >/dev/null
    mkdir -p "$WORK/data"
    start_devserver "$ROOT/$build_dir/lumora-devserver" "$WORK/certs" "$WORK/devserver.log" 0 \
        --store "$ROOT/demo/store.json" --data-dir "$WORK/data" --no-drive "$@"
    export API_BASE_URL="$BASE_URL" SSL_CERT_FILE="$WORK/certs/ca.pem"
}
