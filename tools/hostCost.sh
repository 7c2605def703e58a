#!/usr/bin/env bash
# Prints the host instructions per emulated instruction of pelmora-headless on a ROM over a number
# of frames. Host instructions: callgrind's exact count for the normal Release build. Emulated
# instructions: a separate counting build (-DPELMORA_COUNT_INSTRUCTIONS=ON) runs the same frames
# and reports its count, so the normal build's loop carries no counter. Builds what is missing.
#   tools/hostCost.sh ROM [FRAMES]        (FRAMES defaults to 300)
# Environment: PELMORA_BUILD (default build) and PELMORA_COUNT_BUILD (default build-count) name the
# two build folders, relative to the repository.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: tools/hostCost.sh ROM [FRAMES]" >&2
    exit 2
fi
rom=$1
frames=${2:-300}
if [ ! -f "$rom" ]; then
    echo "hostCost.sh: no ROM file at $rom" >&2
    exit 2
fi
case $frames in
    '' | *[!0-9]*) echo "hostCost.sh: FRAMES must be a whole number" >&2; exit 2 ;;
esac
command -v valgrind >/dev/null || { echo "hostCost.sh: valgrind is needed (Debian: valgrind)" >&2; exit 2; }

repo=$(cd "$(dirname "$0")/.." && pwd)
normal=$repo/${PELMORA_BUILD:-build}
counting=$repo/${PELMORA_COUNT_BUILD:-build-count}
jobs=${JOBS:-2}

build() {  # build DIR [cmake options...]
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    fi
    cmake --build "$dir" -j "$jobs" --target pelmora-headless >/dev/null
}
build "$normal"
build "$counting" -DPELMORA_COUNT_INSTRUCTIONS=ON -DPELMORA_TESTS=OFF -DPELMORA_DESKTOP=OFF
if grep -q "PELMORA_COUNT_INSTRUCTIONS:BOOL=ON" "$normal/CMakeCache.txt" ||
    ! grep -q "^CMAKE_BUILD_TYPE:STRING=Release$" "$normal/CMakeCache.txt"; then
    echo "hostCost.sh: $normal is not a normal Release build; set PELMORA_BUILD to one" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$normal/pelmora-headless" "$rom" --frames "$frames" >/dev/null 2>"$work/valgrind.txt"
host=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.txt")
emulated=$("$counting/pelmora-headless" "$rom" --frames "$frames" 2>&1 >/dev/null |
    sed -n 's/^emulated instructions: \([0-9]*\)$/\1/p')
if [ -z "$host" ] || [ -z "$emulated" ] || [ "$emulated" = 0 ]; then
    echo "hostCost.sh: could not count (host '$host', emulated '$emulated')" >&2
    exit 1
fi
echo "ROM $rom, $frames frames"
echo "host instructions (callgrind, whole program): $host"
echo "emulated instructions: $emulated"
awk -v h="$host" -v e="$emulated" \
    'BEGIN { printf "host instructions per emulated instruction: %.2f\n", h / e }'
