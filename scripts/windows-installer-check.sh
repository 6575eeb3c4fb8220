#!/usr/bin/env bash
# The Windows installer, under Wine, as a photographer meets it: a silent install (/S) under
# Program Files with its Start menu entry and uninstaller registered; the installed
# lumora-upload.exe --version; the installed lumora.exe opens its window (a screenshot of it is
# left in OUT_DIR/installed-window.png); the installed lumora-upload.exe uploads 20 photos with
# non-ASCII names to the Linux local service; a silent uninstall leaves nothing of the program.
# Usage: scripts/windows-installer-check.sh OUT_DIR LINUX_BUILD_DIR
# Expects WINEPREFIX, DISPLAY (a display with a window manager) and the other Wine settings
# from scripts/windows-test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

out="$1"
linux_build="$2"
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo "$(dirname "$WINE")/wineserver")
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
installer="$out/lumora-$version-windows-x64-setup.exe"
title="Lumora — Photographer Upload"
product="Lumora Photographer Upload"
program_dir="$WINEPREFIX/drive_c/Program Files/$product"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\LumoraPhotographerUpload'

fail() {
    echo "windows installer: $*" >&2
    exit 1
}
registered() { "$WINE" reg query "$uninstall_key" >/dev/null 2>&1; }

# A copy left by an earlier run that failed half-way would hide what this one does.
if [ -d "$program_dir" ] || registered; then
    [ -f "$program_dir/uninstall.exe" ] && "$WINE" "$program_dir/uninstall.exe" /S || true
    "$WINESERVER" -w
    rm -rf "$program_dir"
    "$WINE" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
fi

echo "windows installer: silent install of $(basename "$installer")"
"$WINE" "$installer" /S
"$WINESERVER" -w
for file in lumora.exe lumora-upload.exe libvips-42.dll cacert.pem assets/app-icon.ico \
    uninstall.exe; do
    [ -f "$program_dir/$file" ] || fail "$file is not in $program_dir"
done
[ -f "$shortcut" ] || fail "no Start menu entry $shortcut"
registered || fail "the uninstaller is not registered ($uninstall_key)"
"$WINE" reg query "$uninstall_key" /v QuietUninstallString | tr -d '\r' | grep -q 'uninstall.exe" /S' ||
    fail "no quiet uninstall command registered"

shown_version=$("$WINE" "$program_dir/lumora-upload.exe" --version 2>&1 | tr -d '\r')
echo "installed lumora-upload.exe --version: $shown_version"
[[ "$shown_version" == *"$version"* ]] || fail "--version shows \"$shown_version\", not $version"

# The window, started as the Start menu entry starts it.
"$WINE" "$program_dir/lumora.exe" >"$out/installed-window.log" 2>&1 &
window_pid=$!
window=""
for _ in $(seq 1 120); do
    window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.5
done
[ -n "$window" ] || { cat "$out/installed-window.log" >&2; fail "no window titled \"$title\""; }
sleep 3  # the first connection check and the paint
import -window root "$out/installed-window.png"
echo "windows installer: window \"$(xdotool getwindowname "$window")\" open," \
    "screenshot $out/installed-window.png"
# Alt+F4, as a photographer closes it.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+F4
for _ in $(seq 1 40); do
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$window_pid" 2>/dev/null; then
    kill "$window_pid"
    fail "the window did not close"
fi
wait "$window_pid" || fail "lumora.exe ended with status $?"

./scripts/upload-under-wine.sh "$program_dir" "$linux_build" 20

echo "windows installer: silent uninstall"
"$WINE" "$program_dir/uninstall.exe" /S
"$WINESERVER" -w
[ ! -e "$program_dir" ] || fail "left behind: $(find "$program_dir" | head -5 | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start menu entry is left"
! registered || fail "the uninstaller is still registered"
echo "windows installer: installed, ran, uploaded and uninstalled; nothing of it is left"
