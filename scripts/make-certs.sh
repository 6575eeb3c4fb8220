#!/usr/bin/env bash
# Makes a local certificate authority and a server certificate for 127.0.0.1 and localhost,
# for lumora-devserver. Usage: scripts/make-certs.sh FOLDER
# Writes FOLDER/ca.pem, FOLDER/ca-key.pem, FOLDER/server.pem, FOLDER/server-key.pem.
# Does nothing when they are all there; files appear whole (made aside, then moved in place).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 FOLDER" >&2
    exit 2
fi
out="$1"
mkdir -p "$out"
if [[ -s "$out/ca.pem" && -s "$out/server.pem" && -s "$out/server-key.pem" ]]; then
    exit 0
fi

work="$(mktemp -d "$out/.make-certs.XXXXXX")"
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
    -subj "/CN=Lumora Development CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$work/ca-key.pem" -out "$work/ca.pem" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
    -keyout "$work/server-key.pem" -out "$work/server.csr" 2>/dev/null

cat > "$work/server.ext" <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -sha256 -days 3650 -in "$work/server.csr" \
    -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" -CAcreateserial \
    -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null

chmod 600 "$work/ca-key.pem" "$work/server-key.pem"
# The server certificate goes last: its presence tells a later run that the set is complete.
for name in ca-key.pem ca.pem server-key.pem server.pem; do
    mv -f "$work/$name" "$out/$name"
done
