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

# The demo service listens on a free port unless LUMORA_DEMO_PORT names one.
# shellcheck source=scripts/devserver-start.sh
source "$ROOT/scripts/devserver-start.sh"
trap stop_devserver EXIT
start_devserver "$ROOT/$BUILD_DIR/lumora-devserver" "$STATE/certs" "$STATE/devserver.log" \
    "${LUMORA_DEMO_PORT:-0}" --store "$ROOT/demo/store.json" --data-dir "$STATE/data" \
    --drive-root "$ROOT/demo/drive" || exit 1
echo "Local Lumora service: $BASE_URL (uploads land in $STATE/data)"
echo "Demo: event code 12345678, email demo@example.com"

export API_BASE_URL="$BASE_URL"
export SSL_CERT_FILE="$STATE/certs/ca.pem"
export REQUESTS_CA_BUNDLE="$SSL_CERT_FILE"
"$ROOT/$BUILD_DIR/lumora" "$@"
