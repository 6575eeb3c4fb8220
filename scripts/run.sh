#!/usr/bin/env bash
# Installs the dependencies, builds, starts the local Lumora service with the demo store and
# opens the desktop program pointed at it. The service stops when the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

./scripts/install-deps.sh
BUILD_DIR="${LUMORA_BUILD_DIR:-build/release}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target lumora lumora-devserver lumora-upload

STATE="$ROOT/$BUILD_DIR/demo"
mkdir -p "$STATE/data"
./scripts/make-certs.sh "$STATE/certs" >/dev/null

# The demo service listens on a free port; its first line names the address.
PORT_FILE="$STATE/listening"
"$ROOT/$BUILD_DIR/lumora-devserver" --port "${LUMORA_DEMO_PORT:-0}" \
    --cert "$STATE/certs/server.pem" --key "$STATE/certs/server-key.pem" \
    --store "$ROOT/demo/store.json" --data-dir "$STATE/data" --drive-root "$ROOT/demo/drive" \
    >"$PORT_FILE" 2>"$STATE/devserver.log" &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
    if grep -q "listening on" "$PORT_FILE" 2>/dev/null; then break; fi
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
        echo "The local service did not start:" >&2
        cat "$STATE/devserver.log" >&2
        exit 1
    fi
    sleep 0.1
done
BASE_URL="$(sed -n 's/^listening on //p' "$PORT_FILE" | head -n1)"
if [ -z "$BASE_URL" ]; then
    echo "The local service did not report its address." >&2
    exit 1
fi
echo "Local Lumora service: $BASE_URL (uploads land in $STATE/data)"
echo "Demo: event code 12345678, email demo@example.com"

export API_BASE_URL="$BASE_URL"
export SSL_CERT_FILE="$STATE/certs/ca.pem"
export REQUESTS_CA_BUNDLE="$SSL_CERT_FILE"
"$ROOT/$BUILD_DIR/lumora" "$@"
