# shellcheck shell=bash
# Sourced by scripts that run the local service:
#   start_devserver SERVER_PROGRAM CERT_DIR LOG_FILE PORT [more lumora-devserver options...]
# starts it (PORT 0 picks a free one), waits until it listens and sets SERVER_PID and BASE_URL.
# The caller stops it.
start_devserver() {
    local program="$1" certs="$2" log="$3" port="$4"
    shift 4
    local address_file
    address_file="$(mktemp)"
    "$program" --port "$port" --cert "$certs/server.pem" --key "$certs/server-key.pem" "$@" \
        >"$address_file" 2>"$log" &
    SERVER_PID=$!
    for _ in $(seq 1 100); do
        if grep -q "listening on" "$address_file" 2>/dev/null; then break; fi
        if ! kill -0 "$SERVER_PID" 2>/dev/null; then
            echo "The local service did not start:" >&2
            cat "$log" >&2
            rm -f "$address_file"
            return 1
        fi
        sleep 0.1
    done
    BASE_URL="$(sed -n 's/^listening on //p' "$address_file" | head -n1)"
    rm -f "$address_file"
    if [ -z "$BASE_URL" ]; then
        echo "The local service did not report its address." >&2
        return 1
    fi
}

# Stops the service that start_devserver started, if any.
stop_devserver() {
    if [ -n "${SERVER_PID:-}" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
        SERVER_PID=""
    fi
}
