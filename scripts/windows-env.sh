# shellcheck shell=bash
# Sourced, from the source root, by the scripts of the Windows build: the source root, the cross
# compiler's host, the parallel jobs, the cache root, and how a cross build folder is configured.
#   LUMORA_WINDOWS_CACHE   cache root (default ~/.cache/lumora-windows)
#   LUMORA_WINDOWS_JOBS    parallel build jobs (default: the processors, at most 8)
SOURCE_ROOT="$PWD"
HOST=x86_64-w64-mingw32
processors=$(nproc 2>/dev/null || echo 2)
JOBS="${LUMORA_WINDOWS_JOBS:-$((processors < 8 ? processors : 8))}"
CACHE_ROOT="${LUMORA_WINDOWS_CACHE:-$HOME/.cache/lumora-windows}"

# configure_windows_build BUILD_DIR DEPS_DIR [more cmake arguments...]: a Release cross build
# against the libraries in DEPS_DIR, through the compiler cache; its sources are compiled a few
# at a time (unity), as in the sanitizer builds, while CI's Linux release build keeps each file
# on its own.
configure_windows_build() {
    local build="$1" deps="$2"
    shift 2
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$SOURCE_ROOT/cmake/windows/mingw-w64.cmake" \
        -DLUMORA_WINDOWS_CROSS=ON -DLUMORA_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release \
        -DLUMORA_UNITY="${LUMORA_WINDOWS_UNITY:-ON}" \
        -DCMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}" "$@" >/dev/null
}
