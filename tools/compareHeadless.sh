#!/usr/bin/env bash
# Runs two pelmora-headless binaries on the same ROMs and options and checks that their state,
# image and frame outputs are byte-identical. A check for changes that must not change behaviour
# (speed work, and options that only look at the machine); not a test, and not timed.
#   tools/compareHeadless.sh [--frames N] [--new-options "OPTIONS"] [--new-input FILE]
#                            OLD_BINARY NEW_BINARY [EXTRA_ROM...]
# --frames N runs each ROM N passes instead of the usual 250 to 400 (for the slow options below).
# --new-options gives the NEW binary more options that must leave the machine as it is (--trace,
# --profile, a --fail-if that never holds...), quoted as in a shell (--break '0x0040 if A=1').
# The NEW side then runs in a scratch folder, so the files those options name by a relative path
# land there and are not compared; --new-input is its standard input (for --debug). Compared
# then: the state (less the "framesRun" that --until and --fail-if add), the memory, the frame,
# the exit status, and OLD's standard output as the start of NEW's (the header report; --debug
# talks after it). Standard error is not compared: --messages and --debug write there.
# NEW_OPTIONS in the environment is the same as --new-options (NEW_OPTIONS="--audio /dev/null").
set -euo pipefail
newOptions=${NEW_OPTIONS:-}
newInput=/dev/null
frames=
while [ $# -gt 0 ]; do
    case "$1" in
    --frames)
        if [ $# -lt 2 ] || ! [ "$2" -gt 0 ] 2>/dev/null; then
            echo "$0: --frames needs a number of passes" >&2
            exit 2
        fi
        frames=$2
        shift 2
        ;;
    --new-options)
        [ $# -ge 2 ] || { echo "$0: --new-options needs the options" >&2; exit 2; }
        newOptions=$2
        shift 2
        ;;
    --new-input)
        if [ $# -lt 2 ] || ! [ -f "$2" ]; then
            echo "$0: --new-input needs a file" >&2
            exit 2
        fi
        newInput=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
        shift 2
        ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--frames N] [--new-options \"OPTIONS\"] [--new-input FILE] OLD NEW [ROM...]" >&2; exit 2; }
# Absolute paths: with --new-options the NEW side runs in the scratch folder.
absolute() {
    case "$1" in
    */*) echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" ;;
    *) echo "$1" ;;
    esac
}
old=$(absolute "$1")
new=$(absolute "$2")
shift 2
extraRoms=()
for rom in "$@"; do
    extraRoms+=("$(absolute "$rom")")
done
newArgs=()
if [ -n "$newOptions" ]; then
    eval "newArgs=($newOptions)"
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scratch"

python3 "$here/makeCompareRoms.py" "$work/roms"
roms=("$work"/roms/*.gb "${extraRoms[@]}")
# Each ROM runs with the normal and the fast budgets, and once with key presses (joypad
# interrupts and P1 reads of held keys).
runs=("--frames 400" "--frames 250 --preset fast"
      "--frames 300 --input 10:down:x,40:up:x,41:down:up,90:up:up,91:down:s,120:down:f2,200:down:f3")
if [ -n "$frames" ]; then
    for i in "${!runs[@]}"; do
        # shellcheck disable=SC2001
        runs[i]=$(echo "${runs[i]}" | sed "s/--frames [0-9]*/--frames $frames/")
    done
fi
failed=0
count=0
for rom in "${roms[@]}"; do
    for run in "${runs[@]}"; do
        if [ -z "$newOptions" ]; then
            for side in old new; do
                bin=$old
                [ "$side" = new ] && bin=$new
                # shellcheck disable=SC2086
                "$bin" "$rom" $run --state "$work/$side.json" --memory "$work/$side.bin" \
                    --framebuffer "$work/$side.pgm" >"$work/$side.out" 2>&1 || echo "exit $?" >>"$work/$side.out"
            done
            compared=(json bin pgm out)
        else
            status=0
            # shellcheck disable=SC2086
            "$old" "$rom" $run --state "$work/old.json" --memory "$work/old.bin" \
                --framebuffer "$work/old.pgm" >"$work/old.stdout" 2>/dev/null </dev/null || status=$?
            echo "exit $status" >"$work/old.exit"
            status=0
            # shellcheck disable=SC2086
            (cd "$work/scratch" && "$new" "$rom" $run --state "$work/new.json" --memory "$work/new.bin" \
                --framebuffer "$work/new.pgm" "${newArgs[@]}" >"$work/new.stdout" 2>/dev/null <"$newInput") || status=$?
            echo "exit $status" >"$work/new.exit"
            sed -i 's/, "framesRun": [0-9]*}$/}/' "$work/new.json" 2>/dev/null || true
            head -c "$(stat -c %s "$work/old.stdout")" "$work/new.stdout" >"$work/new.out"
            cp "$work/old.stdout" "$work/old.out"
            compared=(json bin pgm exit out)
        fi
        count=$((count + 1))
        for ext in "${compared[@]}"; do
            if ! cmp -s "$work/old.$ext" "$work/new.$ext"; then
                echo "DIFFERENT: $(basename "$rom") [$run${newOptions:+ | new: ${newArgs[*]}}] .$ext"
                failed=1
            fi
        done
    done
done
if [ "$failed" = 0 ]; then
    echo "identical: $count runs on ${#roms[@]} ROMs${newOptions:+ (new side: ${newArgs[*]})}"
fi
exit "$failed"
