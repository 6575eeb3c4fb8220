#!/usr/bin/env bash
# Installs every package the build, the tests and the demo need (Debian 12).
# Quick when everything is there already; needs root (or sudo) only when something is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config clang-format ccache mold clang-14 libfuzzer-14-dev
    qt6-base-dev libgl-dev
    libcurl4-openssl-dev libssl-dev openssl ca-certificates libsqlite3-dev
    nlohmann-json3-dev libcpp-httplib-dev
    libvips-dev libwebp-dev libjpeg-dev libheif-dev libheif-examples liblcms2-dev libde265-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth imagemagick xdotool libimage-exiftool-perl python3-pil libvips-tools
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
