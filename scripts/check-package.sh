#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, runs the installed programs and removes the
# package again. Needs root (or sudo). The local service comes from the development build
# (LUMORA_SERVICE_BUILD_DIR, default build/release), which this script builds when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

APT=(env DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300)
if [ "$(id -u)" -ne 0 ]; then
    APT=(sudo "${APT[@]}")
fi

fail() {
    echo "package check: $*" >&2
    exit 1
}

./scripts/install-deps.sh

echo "=== Debian package: build ==="
# The compiler cache makes this build cheap after the development build.
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
# LUMORA_CMAKE_ARGS adds to the preset (CI gives it the release build's -Werror, so that the
# compiler cache has every file of the release build already).
# shellcheck disable=SC2086
cmake --preset debian ${LUMORA_CMAKE_ARGS:-} >/dev/null
cmake --build --preset debian -j"$(nproc)"
rm -rf build/debian/package
cpack --preset debian -B "$ROOT/build/debian/package" >/dev/null
DEB="$(ls "$ROOT"/build/debian/package/lumora_*.deb)"
echo "built $DEB"

SERVICE_BUILD_DIR="${LUMORA_SERVICE_BUILD_DIR:-build/release}"
cmake -S . -B "$SERVICE_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$SERVICE_BUILD_DIR" -j"$(nproc)" --target lumora-devserver

# shellcheck source=scripts/devserver-start.sh
source "$ROOT/scripts/devserver-start.sh"
WORK="$(mktemp -d)"
cleanup() {
    stop_devserver
    "${APT[@]}" purge lumora >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

echo "=== Debian package: install ==="
"${APT[@]}" install --no-install-recommends "$DEB" >/dev/null
[ "$(command -v lumora-upload)" = /usr/bin/lumora-upload ] || fail "lumora-upload is not on PATH"
[ "$(readlink -f /usr/bin/lumora)" = /usr/lib/lumora/lumora ] || fail "/usr/bin/lumora link"
[ -s "$(readlink -f /usr/lib/lumora/cacert.pem)" ] || fail "cacert.pem does not reach a CA bundle"

echo "=== Installed lumora-upload ==="
version="$(lumora-upload --version)"
expected="lumora-upload $(dpkg-query -W -f='${Version}' lumora)"
[ "$version" = "$expected" ] || fail "--version says \"$version\", expected \"$expected\""
echo "$version"

# The local service on a free port; the installed program finds it through .env in its working
# directory and trusts its CA through SSL_CERT_FILE.
./scripts/make-certs.sh "$WORK/certs" >/dev/null
mkdir -p "$WORK/data" "$WORK/home" "$WORK/run"
mkdir -m 700 "$WORK/runtime"
start_devserver "$ROOT/$SERVICE_BUILD_DIR/lumora-devserver" "$WORK/certs" "$WORK/devserver.log" 0 \
    --store "$ROOT/demo/store.json" --data-dir "$WORK/data" --no-drive \
    || fail "the local service did not start"
echo "API_BASE_URL=$BASE_URL" >"$WORK/run/.env"
cp -r "$ROOT/demo/drive/demo-shoot" "$WORK/run/photos"

run_installed() {
    (cd "$WORK/run" && env -u API_BASE_URL -u REQUESTS_CA_BUNDLE HOME="$WORK/home" \
        XDG_RUNTIME_DIR="$WORK/runtime" SSL_CERT_FILE="$WORK/certs/ca.pem" "$@")
}
run_installed lumora-upload upload --event-code 12345678 --email demo@example.com photos \
    || fail "the upload with the installed lumora-upload failed"
sent="$(find "$WORK/data/12345678/demo@example.com" -type f | wc -l)"
images="$(find "$WORK/run/photos" -type f \( -name '*.jpg' -o -name '*.png' \) | wc -l)"
[ "$sent" -eq "$images" ] || fail "the service holds $sent photos, expected $images"
echo "uploaded $sent photos"

echo "=== Installed lumora (offscreen) ==="
# Still running after a few seconds (timeout ends it with 124), with the installed icon and
# the theme's colours and style sheet reported on its start-up log.
status=0
run_installed env QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="lumora.startup.info=true" \
    timeout 5 lumora 2>"$WORK/lumora.log" || status=$?
cat "$WORK/lumora.log"
[ "$status" -eq 124 ] || fail "lumora ended early with status $status"
grep -q "^lumora.startup: window icon /usr/lib/lumora/assets/" "$WORK/lumora.log" \
    || fail "lumora did not load its icon from the installed assets"
grep -q "^lumora.startup: theme: window colour #f4f7fb, style sheet of [1-9]" "$WORK/lumora.log" \
    || fail "lumora did not apply its theme"

echo "=== Debian package: remove ==="
"${APT[@]}" purge lumora >/dev/null
if [ -e /usr/lib/lumora ] || [ -e /usr/bin/lumora ]; then fail "files are left after removal"; fi
echo "package check passed"
