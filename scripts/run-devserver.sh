#!/usr/bin/env bash
# Runs lumora-devserver with the demo store and the demo Drive folder on a fixed port.
# Usage: scripts/run-devserver.sh [BUILD_DIR] [PORT]      (defaults: build/release 8443)
# Uploads go to BUILD_DIR/demo-data. Point the program at it with
#   API_BASE_URL=https://127.0.0.1:PORT  SSL_CERT_FILE=BUILD_DIR/dev-certs/ca.pem
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
port="${2:-8443}"
./scripts/make-certs.sh "$build/dev-certs"
echo "CA certificate: $build/dev-certs/ca.pem" >&2
exec "$build/lumora-devserver" --port "$port" \
    --cert "$build/dev-certs/server.pem" --key "$build/dev-certs/server-key.pem" \
    --store demo/store.json --data-dir "$build/demo-data" --drive-root demo/drive
