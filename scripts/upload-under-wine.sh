#!/usr/bin/env bash
# lumora-upload.exe, under Wine, uploads a folder of photos with non-ASCII names (accents,
# CJK, Cyrillic, emoji, in folders named the same way) to the Linux local service over TLS,
# with the service's CA given by SSL_CERT_FILE. Every photo must then be on the service under
# its own name. Usage: scripts/upload-under-wine.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [COUNT]
# Expects WINEPREFIX and the other Wine settings from scripts/windows-test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/devserver-start.sh
source scripts/devserver-start.sh

windows_build="$1"
linux_build="$2"
count="${3:-200}"
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
# Wine reads the command line and file names in the locale's encoding.
export LC_ALL=C.UTF-8

work="$(mktemp -d "${TMPDIR:-/tmp}/lumora-wine-upload.XXXXXX")"
trap 'stop_devserver; rm -rf "$work"' EXIT

./scripts/make-certs.sh "$linux_build/dev-certs"
start_devserver "$linux_build/lumora-devserver" "$linux_build/dev-certs" "$work/server.log" 0 \
    --store demo/store.json --data-dir "$work/data" --drive-root demo/drive

# The demo photos, copied under new names until there are COUNT of them.
mapfile -t demo < <(find demo/drive -type f \( -name '*.jpg' -o -name '*.png' \) | sort)
stems=("Hochzeit Müller" "結婚式" "Свадьба" "🎉 Feier" "Zoë & Ægir" "Ñandú" "café crème"
    "Łódź" "ÉTÉ Ünïcödé" "写真 と 花")
folders=("Brautpaar Müller" "二次会" "Сад 🎈")
root="$work/Hochzeit Müller 結婚式"
expected="$work/expected.txt"
: >"$expected"
for i in $(seq 1 "$count"); do
    source_file="${demo[$((i % ${#demo[@]}))]}"
    name="${stems[$((i % ${#stems[@]}))]} $(printf '%03d' "$i").${source_file##*.}"
    folder="$root/${folders[$((i % ${#folders[@]}))]}"
    mkdir -p "$folder"
    cp "$source_file" "$folder/$name"
    echo "$name" >>"$expected"
done

# By name: curl's Schannel check of a certificate against a CA file matches DNS names only, not
# the 127.0.0.1 address the service reports (its certificate holds both).
base_url="${BASE_URL/127.0.0.1/localhost}"
ca_file=$("$WINE" winepath -w "$(realpath "$linux_build")/dev-certs/ca.pem" 2>/dev/null)
status=0
started=$(date +%s)
API_BASE_URL="$base_url" SSL_CERT_FILE="$ca_file" UPLOAD_WORKERS=4 \
    "$WINE" "$windows_build/lumora-upload.exe" upload "$("$WINE" winepath -w "$root" 2>/dev/null)" \
    --event-code 12345678 --email demo@example.com >"$work/upload.log" 2>&1 || status=$?
took=$(($(date +%s) - started))
tail -15 "$work/upload.log"

stored="$work/data/12345678/demo@example.com"
missing=$(comm -23 <(sort "$expected") <(ls "$stored" 2>/dev/null | sort) | wc -l)
extra=$(comm -13 <(sort "$expected") <(ls "$stored" 2>/dev/null | sort) | wc -l)
echo "non-ASCII upload under Wine: $count photos in ${took}s, exit status $status," \
    "$missing missing on the service, $extra under other names"
if [ "$status" -ne 0 ] || [ "$missing" -ne 0 ] || [ "$extra" -ne 0 ]; then
    comm -3 <(sort "$expected") <(ls "$stored" 2>/dev/null | sort) | head -20 >&2
    tail -20 "$work/server.log" >&2
    exit 1
fi
