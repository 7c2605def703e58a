#!/usr/bin/env bash
# Pelmora's one entry point for setting up, building, testing and running.
#   ./build.sh test   install what is missing, build, run every test (plain and sanitized)
#   ./build.sh run    install what is missing, build, start pelmora
#   ./build.sh build  build only (no installs)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config libgtest-dev libbenchmark-dev libpng-dev libgif-dev
          libsdl1.2-compat-dev sdcc clang libclang-rt-14-dev
          xvfb xdotool imagemagick zenity libx11-dev)
JOBS=$(nproc 2>/dev/null || echo 2)

installMissing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

buildTree() {  # buildTree DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -DPELMORA_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

case "${1:-}" in
test)
    installMissing
    buildTree build
    (cd build && ctest --output-on-failure -j "$JOBS")
    buildTree build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=ON
    (cd build-sanitize && ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --output-on-failure -j "$JOBS")
    ./fuzz/run.sh "${PELMORA_FUZZ_SECONDS:-60}"
    echo "All tests passed."
    ;;
run)
    installMissing
    buildTree build
    DEMO_ROM=${DEMO_ROM:-build/demo/demo.gb}  # the demo cartridge built with the programs
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: pelmora opens a window, and \$DISPLAY and \$WAYLAND_DISPLAY are empty." >&2
        echo "Without a display, run the headless program instead, for example:" >&2
        echo "  build/pelmora-headless ${DEMO_ROM} --frames 300 --screenshot shot.png" >&2
        exit 1
    fi
    PELMORA=$PWD/build/pelmora
    # The file chooser opens in the current folder: start next to the demo ROM when there is one.
    if [ -f "$DEMO_ROM" ]; then
        cd "$(dirname "$DEMO_ROM")"
    fi
    exec "$PELMORA"
    ;;
build)
    buildTree build
    ;;
*)
    echo "usage: $0 test|run|build" >&2
    exit 2
    ;;
esac
