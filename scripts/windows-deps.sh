#!/usr/bin/env bash
# Builds the libraries of the Windows (MinGW-w64) build of the core, lumora-upload and the
# window (Qt) into a cache folder outside the tree, and prints that folder. The folder's name is
# a key of every source version, the compiler and this script's recipe, so a second run with the
# same versions only prints it. Choices and reasons: cmake/windows/README.md.
#
# Before building, it looks for a seed: a tarball of a finished cache named by the same key
# (lumora-windows-<key>.tar.gz), in ../shared/windows-seed/ beside the source root and in the
# folder LUMORA_WINDOWS_SEED. A seed of another key is never used.
#
#   scripts/windows-deps.sh                   build (or unpack a seed), print the folder
#   scripts/windows-deps.sh --write-seed DIR  the same, then write the seed tarball into DIR
#
#   LUMORA_WINDOWS_CACHE   cache root (default ~/.cache/lumora-windows)
#   LUMORA_WINDOWS_SEED    another folder to look for a seed in
#   LUMORA_WINDOWS_JOBS    parallel build jobs (default: the processors, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/windows-env.sh
source scripts/windows-env.sh

SEED_OUT=""
case "${1:-}" in
"") ;;
--write-seed)
    [ -n "${2:-}" ] || { echo "usage: $0 [--write-seed DIR]" >&2; exit 2; }
    mkdir -p "$2"
    SEED_OUT=$(cd "$2" && pwd)
    ;;
*) echo "usage: $0 [--write-seed DIR]" >&2; exit 2 ;;
esac

SHARP_LIBVIPS_VERSION=1.3.3
# Raise when the way the libraries are built changes, so that caches of the old way go unused.
RECIPE=2

log() { echo "windows-deps: $*" >&2; }

# The cross compilers, Wine, the source-package tools and npm, from Debian.
install_tools() {
    local missing=()
    command -v "$HOST-g++-posix" >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
    command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
    command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
    command -v npm >/dev/null || missing+=(npm)
    command -v cmake >/dev/null || missing+=(cmake)
    command -v tclsh >/dev/null || missing+=(tcl)
    command -v ninja >/dev/null || missing+=(ninja-build)
    # Qt's cross build runs the host's moc, rcc and uic, and reads their CMake packages.
    [ -x /usr/lib/qt6/libexec/moc ] || missing+=(qt6-base-dev-tools)
    [ -d /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo ] || missing+=(qt6-base-dev)
    # The window tests' display, window manager and fonts, the installer's maker, screenshots.
    command -v Xvfb >/dev/null || missing+=(xvfb)
    command -v openbox >/dev/null || missing+=(openbox)
    command -v xdotool >/dev/null || missing+=(xdotool)
    command -v import >/dev/null || missing+=(imagemagick)
    command -v makensis >/dev/null || missing+=(nsis)
    [ -f /usr/share/wine/fonts/tahoma.ttf ] || missing+=(fonts-wine)
    [ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || missing+=(fonts-dejavu-core)
    [ -d /usr/src/googletest ] || missing+=(googletest)
    [ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
    [ ${#missing[@]} -eq 0 ] && return
    log "installing ${missing[*]}"
    apt-get update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

# Debian's source packages need a deb-src line for the same mirror as the binary packages.
enable_source_packages() {
    local list=/etc/apt/sources.list.d/lumora-deb-src.sources
    if [ -n "$(apt-cache showsrc curl 2>/dev/null | grep '^Version:')" ]; then return; fi
    log "adding deb-src lines ($list)"
    cat >"$list" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    apt-get update >/dev/null
}

# The newest source version apt offers for a package (security updates included).
source_version() {
    apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

install_tools
enable_source_packages

CURL_VERSION=$(source_version curl)
JPEG_VERSION=$(source_version libjpeg-turbo)
WEBP_VERSION=$(source_version libwebp)
LCMS_VERSION=$(source_version lcms2)
SQLITE_VERSION=$(source_version sqlite3)
GTEST_VERSION=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null ||
    dpkg-query -W -f='${Version}' libgtest-dev)
JSON_VERSION=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
# Qt's cross build uses the host's Qt tools, which must be of the very same version: the source
# is taken at the version of Debian's installed qt6-base-dev.
QT_VERSION=$(dpkg-query -W -f='${Version}' qt6-base-dev)
if ! apt-cache showsrc qt6-base | grep -qx "Version: $QT_VERSION"; then
    log "the source of qt6-base $QT_VERSION (the version of the installed host tools) is not offered"
    exit 1
fi
# The full version with Debian's own suffix (-posix), and the compiler's package version, which
# changes with Debian's rebuilds of the same release.
COMPILER_VERSION="$("$HOST-g++-posix" -dumpfullversion)/$(dpkg-query -W -f='${Version}' \
    g++-mingw-w64-x86-64-posix)"
KEY_TEXT="curl=$CURL_VERSION jpeg=$JPEG_VERSION webp=$WEBP_VERSION lcms2=$LCMS_VERSION"
KEY_TEXT+=" sqlite3=$SQLITE_VERSION qt6-base=$QT_VERSION"
KEY_TEXT+=" gtest=$GTEST_VERSION json=$JSON_VERSION sharp-libvips=$SHARP_LIBVIPS_VERSION"
KEY_TEXT+=" gcc=$COMPILER_VERSION recipe=$RECIPE"
KEY=$(echo "$KEY_TEXT" | sha256sum | cut -c1-16)
PREFIX="$CACHE_ROOT/$KEY"
SEED_NAME="lumora-windows-$KEY.tar.gz"

# write_seed: the finished cache as a tarball in SEED_OUT, written under a temporary name first
# so a reader never sees half of one.
write_seed() {
    [ -n "$SEED_OUT" ] || return 0
    local partial="$SEED_OUT/.$SEED_NAME.partial"
    tar -czf "$partial" -C "$CACHE_ROOT" "$KEY"
    mv -f "$partial" "$SEED_OUT/$SEED_NAME"
    log "seed written: $SEED_OUT/$SEED_NAME ($(du -h "$SEED_OUT/$SEED_NAME" | cut -f1))"
}

# unpack_seed: the first seed of this key found, unpacked beside the cache and then moved into
# place, so an interrupted unpack leaves nothing that looks finished.
unpack_seed() {
    local folder seed
    for folder in "$SOURCE_ROOT/../shared/windows-seed" ${LUMORA_WINDOWS_SEED:+"$LUMORA_WINDOWS_SEED"}; do
        seed="$folder/$SEED_NAME"
        [ -f "$seed" ] || continue
        log "unpacking the seed $seed"
        local staging
        mkdir -p "$CACHE_ROOT"
        staging=$(mktemp -d "$CACHE_ROOT/.seed.XXXXXX")
        if tar -xzf "$seed" -C "$staging" && [ -f "$staging/$KEY/.complete" ] &&
            [ "$(cat "$staging/$KEY/versions.txt")" = "$KEY_TEXT" ]; then
            rm -rf "$PREFIX"
            mv "$staging/$KEY" "$PREFIX"
            rm -rf "$staging"
            return 0
        fi
        log "the seed $seed is damaged or of other versions; not used"
        rm -rf "$staging"
    done
    return 1
}

if [ -f "$PREFIX/.complete" ] || unpack_seed; then
    write_seed
    echo "$PREFIX"
    exit 0
fi

log "building into $PREFIX ($KEY_TEXT)"
# An interrupted run leaves the steps it finished, each marked; the next run goes on from there.
mkdir -p "$PREFIX"/{include,lib,bin}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lumora-windows-deps.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
TOOLCHAIN="$SOURCE_ROOT/cmake/windows/mingw-w64.cmake"

# step NAME: runs build_NAME unless an earlier run finished it.
step() {
    if [ -f "$PREFIX/.done-$1" ]; then
        log "$1: built by an earlier run"
        return
    fi
    log "building $1"
    "build_$1"
    touch "$PREFIX/.done-$1"
}

# cmake_build NAME SOURCE_DIR ARGS...: a static Release build installed into the prefix.
cmake_build() {
    local name="$1" source="$2"
    shift 2
    nice -n 15 cmake -S "$source" -B "$WORK/build-$name" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLUMORA_WINDOWS_DEPS="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DBUILD_SHARED_LIBS=OFF "$@" >"$WORK/$name-configure.log" 2>&1 ||
        { tail -40 "$WORK/$name-configure.log" >&2; return 1; }
    nice -n 15 cmake --build "$WORK/build-$name" -j"$JOBS" >"$WORK/$name-build.log" 2>&1 ||
        { tail -40 "$WORK/$name-build.log" >&2; return 1; }
    cmake --install "$WORK/build-$name" >/dev/null
}

# unpack_debian PACKAGE VERSION: the source package with Debian's patches applied.
unpack_debian() {
    local package="$1" version="$2"
    (cd "$WORK" && apt-get source --download-only "$package=$version" >/dev/null 2>&1 &&
        dpkg-source --no-check -x ./"${package}_${version#*:}.dsc" "$package" >/dev/null)
    echo "$WORK/$package"
}

# libcurl over Schannel: Windows' own TLS, so no OpenSSL to build or ship. UNICODE makes curl
# open the CA file named by SSL_CERT_FILE as UTF-8 text. No built-in CA path: the one curl
# would find is this Linux machine's, and without a file Schannel uses Windows' own store.
build_curl() {
    cmake_build curl "$(unpack_debian curl "$CURL_VERSION")" -DCURL_USE_SCHANNEL=ON \
        -DCURL_USE_OPENSSL=OFF -DCURL_STATICLIB=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=ON \
        -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

# libjpeg-turbo without its assembly (no nasm needed); the encoder's speed under Wine is not
# what these builds are for.
build_jpeg() {
    cmake_build jpeg "$(unpack_debian libjpeg-turbo "$JPEG_VERSION")" -DENABLE_SHARED=OFF \
        -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
}

build_webp() {
    cmake_build webp "$(unpack_debian libwebp "$WEBP_VERSION")" -DWEBP_BUILD_ANIM_UTILS=OFF \
        -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
        -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
        -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF \
        -DWEBP_USE_THREAD=ON
}

# Little CMS, for the tests' sample photos with colour profiles: its sources compile alone.
build_lcms2() {
    local source
    source=$(unpack_debian lcms2 "$LCMS_VERSION")
    for file in "$source"/src/*.c; do
        nice -n 15 "$HOST-gcc-posix" -O2 -I"$source/include" -c "$file" \
            -o "$WORK/lcms-$(basename "${file%.c}").o"
    done
    "$HOST-ar" rcs "$PREFIX/lib/liblcms2.a" "$WORK"/lcms-*.o
    cp "$source"/include/lcms2*.h "$PREFIX/include/"
}

# SQLite for the upload ledger: Debian's source makes its one-file form natively (with tclsh),
# which then compiles alone for Windows.
build_sqlite() {
    local source
    source=$(unpack_debian sqlite3 "$SQLITE_VERSION")
    mkdir -p "$WORK/sqlite-native"
    (cd "$WORK/sqlite-native" && "$source/configure" --disable-tcl >"$WORK/sqlite-configure.log" 2>&1 &&
        nice -n 15 make sqlite3.c >"$WORK/sqlite-make.log" 2>&1) ||
        { tail -40 "$WORK/sqlite-configure.log" "$WORK/sqlite-make.log" >&2; return 1; }
    nice -n 15 "$HOST-gcc-posix" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
        -c "$WORK/sqlite-native/sqlite3.c" -o "$WORK/sqlite3.o"
    "$HOST-ar" rcs "$PREFIX/lib/libsqlite3.a" "$WORK/sqlite3.o"
    cp "$WORK/sqlite-native/sqlite3.h" "$PREFIX/include/"
}

build_gtest() {
    cmake_build gtest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON \
        -Dgtest_disable_pthreads=OFF
}

build_json() {
    mkdir -p "$PREFIX/include/nlohmann"
    cp -r /usr/include/nlohmann/. "$PREFIX/include/nlohmann/"
}

# libvips: the npm registry's MinGW-built DLL (with its import library) and the matching
# headers and C++ binding sources.
build_vips() {
    (cd "$WORK" && npm pack --silent "@img/sharp-libvips-win32-x64@$SHARP_LIBVIPS_VERSION" \
        "@img/sharp-libvips-dev@$SHARP_LIBVIPS_VERSION" >/dev/null)
    mkdir -p "$WORK/vips-win" "$WORK/vips-dev"
    tar xzf "$WORK"/img-sharp-libvips-win32-x64-*.tgz -C "$WORK/vips-win"
    tar xzf "$WORK"/img-sharp-libvips-dev-*.tgz -C "$WORK/vips-dev"
    local vips="$PREFIX/vips"
    rm -rf "$vips"
    mkdir -p "$vips"/{include,lib,bin}
    cp "$WORK/vips-win/package/lib/libvips-42.dll" "$vips/bin/"
    cp "$WORK/vips-win/package/lib/libvips.lib" "$vips/lib/"
    cp -r "$WORK/vips-win/package/lib/glib-2.0" "$vips/lib/"
    # Only libvips' and glib's headers: the other libraries' headers in the bundle belong to
    # copies hidden inside the DLL, which exports none of their symbols.
    for folder in vips glib-2.0; do
        cp -r "$WORK/vips-dev/package/include/$folder" "$vips/include/"
    done
    cp "$WORK/vips-win/package/versions.json" "$vips/versions.json"
    # The binding's sources; vips-operators.cpp is included by VImage.cpp, not built alone.
    for file in "$WORK/vips-dev/package/cplusplus/"*.cpp; do
        [ "$(basename "$file")" = vips-operators.cpp ] && continue
        nice -n 15 "$HOST-g++-posix" -O2 -std=c++17 -I"$vips/include" \
            -I"$vips/include/glib-2.0" -I"$vips/lib/glib-2.0/include" \
            -c "$file" -o "$WORK/vips-cpp-$(basename "${file%.cpp}").o"
    done
    "$HOST-ar" rcs "$vips/lib/libvips-cpp.a" "$WORK"/vips-cpp-*.o
}

# Qt for the window: static, with only what the window and its tests use (Core, Gui, Widgets,
# Test and the windows and offscreen platforms). Debian's source lacks wintab.h, so no tablet
# events; with Direct2D off, Qt 6.4 still refers to a DirectWrite 3 class it then does not
# build, so DirectWrite 3 is off too. In a configured folder only `cmake -DFEATURE_x=OFF .`
# changes a feature, so the build folder is always new.
build_qt() {
    local source build="$WORK/build-qt"
    source=$(unpack_debian qt6-base "$QT_VERSION")
    rm -rf "$build" "$PREFIX/qt"
    mkdir -p "$build"
    (cd "$build" && nice -n 15 "$source/configure" -prefix "$PREFIX/qt" -release -static \
        -qt-host-path /usr -nomake tests -nomake examples -no-opengl -no-dbus -no-icu -no-glib \
        -no-zstd -no-openssl -no-feature-sql -no-feature-network -no-feature-concurrent \
        -no-feature-xml -no-feature-printsupport -no-feature-vulkan -no-feature-direct2d \
        -no-feature-directwrite3 -no-feature-tabletevent -qt-zlib -qt-libpng -qt-libjpeg \
        -qt-freetype -qt-harfbuzz -qt-pcre -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$WORK/qt-configure.log" 2>&1) ||
        { tail -40 "$WORK/qt-configure.log" >&2; return 1; }
    local started
    started=$(date +%s)
    nice -n 15 cmake --build "$build" --parallel "$JOBS" >"$WORK/qt-build.log" 2>&1 ||
        { grep -B2 -A20 -m3 'FAILED\|error:' "$WORK/qt-build.log" | head -60 >&2; return 1; }
    cmake --install "$build" >/dev/null
    log "qt: built in $(($(date +%s) - started)) s at $JOBS jobs"
}

for name in curl jpeg webp lcms2 sqlite gtest json vips qt; do step "$name"; done

echo "$KEY_TEXT" >"$PREFIX/versions.txt"
touch "$PREFIX/.complete"
log "done"
write_seed
echo "$PREFIX"
