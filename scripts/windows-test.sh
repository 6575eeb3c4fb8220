#!/usr/bin/env bash
# The Windows build of the core, the window and lumora-upload, tested under Wine:
#   1. the libraries and Qt (scripts/windows-deps.sh, cached outside the tree, or from a seed);
#   2. the MinGW-w64 cross build (build/windows, through ccache);
#   3. every unit, integration and window test executable under wine64 in a private WINEPREFIX
#      with the fonts set up, on a private Xvfb display with a window manager (the window tests
#      on Qt's windows platform); tests that need what the Windows build lacks skip themselves
#      and say why;
#   4. lumora-upload.exe uploads a folder of photos with non-ASCII names to the Linux local
#      service over TLS, and every photo must be on the service under its own name;
#   5. the zip and the installer (scripts/windows-package.sh), and the installer installed,
#      started, used and uninstalled under Wine (scripts/windows-installer-check.sh).
#
#   LUMORA_WINDOWS_BUILD_DIR   the Windows build folder (default build/windows)
#   LUMORA_LINUX_BUILD_DIR     the Linux build that holds lumora-devserver (default build/release)
#   LUMORA_WINDOWS_PHOTOS      photos in the upload check (default 200)
#   LUMORA_WINDOWS_JOBS        parallel build jobs (default: the processors, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/windows-env.sh
source scripts/windows-env.sh

BUILD_DIR="${LUMORA_WINDOWS_BUILD_DIR:-build/windows}"
LINUX_BUILD_DIR="${LUMORA_LINUX_BUILD_DIR:-build/release}"
PHOTO_COUNT="${LUMORA_WINDOWS_PHOTOS:-200}"

section() { echo "--- windows: $* ---"; }

section "libraries"
DEPS=$(./scripts/windows-deps.sh)
echo "$DEPS"

section "cross build"
configure_windows_build "$BUILD_DIR" "$DEPS"
cmake --build "$BUILD_DIR" -j"$JOBS"

# Wine: quiet, in a prefix of its own that later runs reuse; no Mono or Gecko installers
# (nothing here needs them, and they would ask to download).
export WINEPREFIX="${LUMORA_WINEPREFIX:-$CACHE_ROOT/wineprefix}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A crashing program ends with its message instead of waiting in Wine's debugger for ever.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
# Wine makes no Linux menu entries and file associations for what an installer registers.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
prepare_wine_prefix
start_wine_display
trap stop_wine_display EXIT
# libvips-42.dll is found beside lumora-upload.exe; the tests find it through WINEPATH.
export WINEPATH="$("$WINE" winepath -w "$SOURCE_ROOT/$BUILD_DIR" 2>/dev/null)"

# The tests that need the local service get it from the Linux side: the launcher starts a
# lumora-devserver for each of them (tests/support/launcher/devserver_launcher.cpp).
section "local service launcher"
cmake --build "$LINUX_BUILD_DIR" --target lumora-devserver lumora-devserver-launcher \
    -j"$JOBS" >/dev/null
launcher_out=$(mktemp)
"$LINUX_BUILD_DIR/tests/lumora-devserver-launcher" >"$launcher_out" 2>"$BUILD_DIR/launcher.log" &
LAUNCHER_PID=$!
stop_launcher() {
    kill "$LAUNCHER_PID" 2>/dev/null || true
    wait "$LAUNCHER_PID" 2>/dev/null || true
}
trap 'stop_launcher; stop_wine_display' EXIT
for _ in $(seq 1 100); do
    grep -q '^launcher ' "$launcher_out" && break
    sleep 0.1
done
LUMORA_TEST_DEVSERVER_LAUNCHER=$(sed -n 's/^launcher //p' "$launcher_out")
rm -f "$launcher_out"
if [ -z "$LUMORA_TEST_DEVSERVER_LAUNCHER" ]; then
    cat "$BUILD_DIR/launcher.log" >&2
    exit 1
fi
export LUMORA_TEST_DEVSERVER_LAUNCHER
# Wine converts between its paths and Linux paths in the locale's encoding.
export LC_ALL=C.UTF-8

section "tests under Wine"
REPORT="$BUILD_DIR/wine-tests.txt"
: >"$REPORT"
excluded_list=cmake/windows/wine-excluded-tests.txt
excluded_filter=$(grep -v '^#' "$excluded_list" | awk 'NF {print $1}' | paste -sd: -)
passed=0 failed=0 skipped=0 broken=()
while IFS= read -r test_exe; do
    name=$(basename "$test_exe" .exe)
    log="$BUILD_DIR/wine-logs/$name.txt"
    mkdir -p "$(dirname "$log")"
    status=0
    # The window tests on the platform a Windows user has (the default of the tests' main is
    # offscreen); Wine hands no QT_ variable through, so it is chosen on the command line.
    arguments=()
    case "$name" in gui_*) arguments=(-platform windows) ;; esac
    # The tests that Wine or Windows cannot run as they are written stay out, each with its
    # reason in the report.
    arguments+=("--gtest_filter=-$excluded_filter")
    # The C library's text mode ends lines with CR LF.
    (cd "$BUILD_DIR" && "$WINE" "$SOURCE_ROOT/$test_exe" "${arguments[@]}" 2>&1 |
        tr -d '\r' >"$SOURCE_ROOT/$log") || status=$?
    p=$(grep -c '^\[       OK \]' "$log" || true)
    f=$(grep -c '^\[  FAILED  \] .*(.*ms)$' "$log" || true)
    s=$(grep -c '^\[  SKIPPED \] .*(.*ms)$' "$log" || true)
    # An integration test skips as a whole, before any test runs.
    if grep -q '^needs lumora-devserver' "$log"; then
        s=$(sed -n 's/^\[==========\] Running \([0-9]*\) tests\{0,1\} .*/\1/p' "$log" | head -1)
    fi
    passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
    printf '%-60s %4d passed %3d failed %3d skipped\n' "$name" "$p" "$f" "$s" | tee -a "$REPORT"
    if [ "$status" -ne 0 ] || [ "$f" -gt 0 ]; then
        broken+=("$name")
        tail -40 "$log"
    fi
done < <(find "$BUILD_DIR/tests" -name '*.exe' | sort)
# The reasons of the skipped tests and of the formats left out, once each.
{
    grep -h -B1 '^\[  SKIPPED \] .*(.*ms)$' "$BUILD_DIR"/wine-logs/*.txt | grep -v '^\[\|^--'
    grep -h '^needs lumora-devserver' "$BUILD_DIR"/wine-logs/*.txt
    grep -h '^\[   NOTE   \]' "$BUILD_DIR"/wine-logs/*.txt
    grep -v '^#' "$excluded_list" | awk 'NF {name = $1; $1 = ""; print "left out" $0 ": " name}'
} | sort | uniq -c | sed 's/^/  skipped: /' | tee -a "$REPORT" || true
echo "windows tests under wine: passed $passed, failed $failed, skipped $skipped" \
    "(and the tests of $excluded_list left out)" | tee -a "$REPORT"

section "non-ASCII upload to the Linux local service"
./scripts/upload-under-wine.sh "$BUILD_DIR" "$LINUX_BUILD_DIR" "$PHOTO_COUNT"

section "packages: zip and installer"
./scripts/windows-package.sh "$DEPS" "$BUILD_DIR"

# In a prefix of its own, so that what the installer leaves or removes is its own doing.
section "installer under Wine: install, start, upload, uninstall"
(
    export WINEPREFIX="${LUMORA_WINEPREFIX_INSTALL:-$CACHE_ROOT/wineprefix-install}"
    prepare_wine_prefix
    ./scripts/windows-installer-check.sh "$BUILD_DIR" "$LINUX_BUILD_DIR"
)

if [ ${#broken[@]} -gt 0 ]; then
    echo "windows: failing test executables: ${broken[*]}" >&2
    exit 1
fi
