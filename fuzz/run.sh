#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each for
# SECONDS (default 60), seeded with the project's own ROMs. A crash stops with a non-zero status
# and leaves the input as fuzz/artifacts/crash-*.
#   fuzz/run.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
JOBS=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_FUZZ=ON \
    -DPELMORA_SANITIZE=ON -DPELMORA_TESTS=OFF -DPELMORA_DESKTOP=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS" --target fuzzRom fuzzCode

mkdir -p build-fuzz/corpus-rom build-fuzz/corpus-code fuzz/artifacts
# Seeds: every ROM the build produced or the tests keep, for both targets (as code, a ROM's
# bytes are as good a start as any).
for rom in build*/demo/*.gb tests/fixtures/*.gb; do
    [ -f "$rom" ] || continue
    cp "$rom" build-fuzz/corpus-rom/
    head -c 4096 "$rom" > "build-fuzz/corpus-code/$(basename "$rom").head"
done

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in fuzzRom fuzzCode; do
    corpus=build-fuzz/corpus-${target#fuzz}
    corpus=${corpus,,}
    echo "== $target for ${seconds}s"
    status=0
    build-fuzz/fuzz/$target "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -artifact_prefix=fuzz/artifacts/ -print_final_stats=1 "$@" >build-fuzz/$target.log 2>&1 || status=$?
    grep -E '^(stat::number_of_executed_units|SUMMARY)' build-fuzz/$target.log || true
    if [ "$status" -ne 0 ]; then
        tail -n 40 build-fuzz/$target.log >&2
        echo "$target found a fault (log: build-fuzz/$target.log)" >&2
        exit 1
    fi
done
