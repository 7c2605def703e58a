#!/usr/bin/env bash
# Runs two pelmora-headless binaries on the same ROMs and options and checks that their state,
# image and frame outputs are byte-identical. A check for changes that must not change behaviour
# (speed work, something that only listens such as the sound unit); not a test, and not timed.
#   tools/compareHeadless.sh OLD_BINARY NEW_BINARY [EXTRA_ROM...]
# NEW_OPTIONS, when set, is added to the new binary's command line only (for example
# NEW_OPTIONS="--audio /dev/null": the same binary with sound on must behave as with it off).
set -euo pipefail
old=$1
new=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/makeCompareRoms.py" "$work/roms"
roms=("$work"/roms/*.gb "$@")
# Each ROM runs with the normal and the fast budgets, and once with key presses (joypad
# interrupts and P1 reads of held keys).
runs=("--frames 400" "--frames 250 --preset fast"
      "--frames 300 --input 10:down:x,40:up:x,41:down:up,90:up:up,91:down:s,120:down:f2,200:down:f3")
failed=0
count=0
for rom in "${roms[@]}"; do
    for run in "${runs[@]}"; do
        for side in old new; do
            bin=$old
            extra=""
            if [ "$side" = new ]; then
                bin=$new
                extra=${NEW_OPTIONS:-}
            fi
            # shellcheck disable=SC2086
            "$bin" "$rom" $run $extra --state "$work/$side.json" --memory "$work/$side.bin" \
                --framebuffer "$work/$side.pgm" >"$work/$side.out" 2>&1 || echo "exit $?" >>"$work/$side.out"
        done
        count=$((count + 1))
        for ext in json bin pgm out; do
            if ! cmp -s "$work/old.$ext" "$work/new.$ext"; then
                echo "DIFFERENT: $(basename "$rom") [$run] .$ext"
                failed=1
            fi
        done
    done
done
if [ "$failed" = 0 ]; then
    echo "identical: $count runs on ${#roms[@]} ROMs"
fi
exit "$failed"
