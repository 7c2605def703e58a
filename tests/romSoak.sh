#!/usr/bin/env bash
# Runs every ROM the project has through pelmora-headless for 600 frames with keys pressed and
# released along the way, and fails if any run does not end with status 0. In the sanitizer build
# this is the check that no ROM of ours makes the emulator touch memory it should not.
#   romSoak.sh HEADLESS BENCH_OR_EMPTY ROM_OR_DIR...
set -u
headless=$1
bench=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

roms=()
if [ -n "$bench" ] && [ -x "$bench" ]; then
    "$bench" --write-roms="$work" >/dev/null && roms+=("$work"/*.gb)
fi
for source in "$@"; do
    if [ -d "$source" ]; then
        for rom in "$source"/*.gb; do [ -f "$rom" ] && roms+=("$rom"); done
    elif [ -f "$source" ]; then
        roms+=("$source")
    fi
done
if [ ${#roms[@]} -eq 0 ]; then  # exit 77: CTest counts the test as skipped
    echo "SKIPPED: no ROM to run (pelmora_bench needs Google Benchmark, the demo ROMs need SDCC)"
    exit 77
fi

script=10:down:right,40:up:right,50:down:x,80:up:x,90:down:s,95:up:s,100:down:up,130:up:up
script=$script,140:down:z,150:up:z,160:down:a,170:up:a,200:down:left,260:up:left,300:down:f2
script=$script,301:up:f2,400:down:f3,401:up:f3,450:down:down,500:up:down
failed=0
for rom in "${roms[@]}"; do
    if "$headless" "$rom" --frames 600 --input "$script" --state "$work/state.json" \
        --framebuffer "$work/frame.pgm" >"$work/out.txt" 2>&1; then
        echo "ok   $rom"
    else
        echo "FAIL $rom (status $?)"
        cat "$work/out.txt"
        failed=1
    fi
done
exit $failed
