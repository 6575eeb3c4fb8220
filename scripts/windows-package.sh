#!/usr/bin/env bash
# The Windows packages, from a packaged cross build (the programs look for assets/ and
# cacert.pem beside themselves):
#   OUT_DIR/lumora-<version>-windows-x64.zip        the program folder, runs where it is unpacked
#   OUT_DIR/lumora-<version>-windows-x64-setup.exe  the installer (NSIS): Program Files, a Start
#                                                    menu entry, a registered uninstaller, /S
# Usage: scripts/windows-package.sh DEPS_DIR [OUT_DIR]   (OUT_DIR default build/windows)
#
#   LUMORA_WINDOWS_PACKAGE_BUILD_DIR   the packaged build's folder (default build/windows-package)
#   LUMORA_WINDOWS_JOBS                parallel build jobs (default: the processors, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/windows-env.sh
source scripts/windows-env.sh

deps="$1"
out="${2:-build/windows}"
build="${LUMORA_WINDOWS_PACKAGE_BUILD_DIR:-build/windows-package}"

configure_windows_build "$build" "$deps" -DLUMORA_PACKAGED=ON -DLUMORA_BUILD_TESTS=OFF \
    -DLUMORA_BUILD_BENCH=OFF
cmake --build "$build" --target lumora lumora-upload -j"$JOBS"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="lumora-$version-windows-x64"
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage_root="$out/package"
stage="$stage_root/$name"
rm -rf "$stage_root"
mkdir -p "$stage/assets"

# The programs without their symbols (the static Qt inside makes them large otherwise), the one
# DLL they import that Windows lacks, the icons and the CA bundle.
for program in lumora lumora-upload; do
    "$HOST-strip" -o "$stage/$program.exe" "$build/$program.exe"
done
cp "$build/libvips-42.dll" "$build/cacert.pem" "$stage/"
cp assets/*.png assets/*.ico "$stage/assets/"

rm -f "$out/$name.zip"
(cd "$stage_root" && cmake -E tar cf "$out/$name.zip" --format=zip "$name")

# The uninstaller removes exactly the installed files and then their folders if empty, so a
# folder the photographer chose that holds other files keeps them.
file_list="$stage_root/uninstall-files.nsh"
(
    cd "$stage"
    find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
) >"$file_list"
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -NOCD -DVERSION="$version" -DPROGRAM_DIR="$stage" -DOUTPUT="$out/$name-setup.exe" \
    -DICON="$SOURCE_ROOT/assets/app-icon.ico" -DFILE_LIST="$file_list" -DSIZE_KB="$size_kb" \
    cmake/windows/installer.nsi

echo "windows package: $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1))," \
    "$out/$name-setup.exe ($(du -h "$out/$name-setup.exe" | cut -f1))"
