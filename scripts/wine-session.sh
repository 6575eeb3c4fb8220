# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine:
#   prepare_wine_prefix   makes WINEPREFIX (once) with the fonts a Windows user has: Segoe UI,
#                         Consolas and Courier New stand-ins (DejaVu Sans, DejaVu Sans Mono)
#                         and Wine's Tahoma; and the system DLL that Wine lacks
#                         (bcryptprimitives.dll)
#   start_wine_display [WIDTHxHEIGHT]
#                         a private Xvfb display with a window manager; sets DISPLAY
#   stop_wine_display     ends both (the caller's trap calls it)
# Expects WINE, and WINEPREFIX exported; run from the source root.

prepare_wine_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "--- windows: new Wine prefix $WINEPREFIX ---"
        mkdir -p "$WINEPREFIX"
        DISPLAY= "$WINE" wineboot --init >/dev/null 2>&1 || true
    fi
    # Wine 8 lacks bcryptprimitives.dll, which libvips-42.dll imports (Windows 10 has it); the
    # prefix gets a stand-in, which is never shipped.
    local stand_in="$WINEPREFIX/drive_c/windows/system32/bcryptprimitives.dll"
    if [ ! -f "$stand_in" ] || [ cmake/windows/wine/bcryptprimitives.c -nt "$stand_in" ]; then
        x86_64-w64-mingw32-gcc-posix -O2 -shared -o "$stand_in" \
            cmake/windows/wine/bcryptprimitives.c cmake/windows/wine/bcryptprimitives.def -lbcrypt
    fi
    local marker="$WINEPREFIX/.lumora-fonts-2"
    [ -f "$marker" ] && return 0
    # Wine ships no Segoe UI, Consolas or Courier New (Qt's fixed font on Windows); without a
    # replacement every text falls back to a serif face, a proportional one for the fixed font.
    # Tahoma is Wine's own dialog font, from Debian's fonts-wine.
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/tahoma*.ttf "$fonts/"
    local key='HKCU\Software\Wine\Fonts\Replacements'
    DISPLAY= "$WINE" reg add "$key" /v "Segoe UI" /t REG_SZ /d "DejaVu Sans" /f >/dev/null 2>&1
    DISPLAY= "$WINE" reg add "$key" /v "Consolas" /t REG_SZ /d "DejaVu Sans Mono" /f >/dev/null 2>&1
    DISPLAY= "$WINE" reg add "$key" /v "Courier New" /t REG_SZ /d "DejaVu Sans Mono" /f \
        >/dev/null 2>&1
    "$(dirname "$WINE")/wineserver" -w 2>/dev/null || wineserver -w 2>/dev/null || true
    touch "$marker"
}

start_wine_display() {
    local size="${1:-1280x1024}"
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$number_file" \
        >/dev/null 2>&1 &
    WINE_XVFB_PID=$!
    for _ in $(seq 1 100); do
        [ -s "$number_file" ] && break
        sleep 0.1
    done
    if [ ! -s "$number_file" ]; then
        echo "Xvfb did not start" >&2
        rm -f "$number_file"
        return 1
    fi
    export DISPLAY=":$(head -1 "$number_file")"
    rm -f "$number_file"
    openbox --sm-disable >/dev/null 2>&1 &
    WINE_WM_PID=$!
}

stop_wine_display() {
    if [ -n "${WINE_WM_PID:-}" ]; then
        kill "$WINE_WM_PID" 2>/dev/null || true
        wait "$WINE_WM_PID" 2>/dev/null || true
        WINE_WM_PID=""
    fi
    if [ -n "${WINE_XVFB_PID:-}" ]; then
        kill "$WINE_XVFB_PID" 2>/dev/null || true
        wait "$WINE_XVFB_PID" 2>/dev/null || true
        WINE_XVFB_PID=""
    fi
}
