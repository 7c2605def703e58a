#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each for
# SECONDS (default 36: ten targets in six minutes), seeded with the project's own ROMs, laid where
# they run, the states and pictures they make, and the kept seeds of fuzz/corpus. A crash stops
# with a non-zero status and leaves the input as fuzz/artifacts/crash-*.
#   fuzz/run.sh [SECONDS] [extra libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-36}
shift || true
JOBS=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_FUZZ=ON \
    -DPELMORA_SANITIZE=ON -DPELMORA_TESTS=OFF -DPELMORA_DESKTOP=OFF >/dev/null
TARGETS=(fuzzRom fuzzCode fuzzWaitingLoop fuzzWatch fuzzOptions fuzzState fuzzRoundTrip fuzzKeyFile fuzzFiles
    fuzzPictures fuzzDebugger)
cmake --build build-fuzz -j "$JOBS" --target "${TARGETS[@]}" pelmora-headless

corpusOf() {  # corpusOf TARGET: its corpus folder
    local name=${1#fuzz}
    echo "build-fuzz/corpus-${name,,}"
}
for target in "${TARGETS[@]}"; do
    mkdir -p "$(corpusOf "$target")"
    # The kept seeds: code of our own ROMs laid at 0x0100, as each code target reads it.
    if [ -d "fuzz/corpus/$target" ]; then
        cp fuzz/corpus/"$target"/* "$(corpusOf "$target")/"
    fi
done
mkdir -p fuzz/artifacts
# The machine headers the code targets read before the code (fuzz/fuzzMachine.h): the power-on
# registers, ime and VBlank enabled, 64 KiB banking, code at 0x0100; then what each target adds.
CODE_HEADER='\x01\x00\x13\x00\xD8\x01\x4D\xFE\xFF\x1D\x01\x01'
laidAt0100() {  # laidAt0100 ROM HEADER OUT: the header, then the ROM from 0x0100 on (4 KiB)
    # shellcheck disable=SC2059
    { printf "$2"; head -c 4352 "$1" | tail -c +257; } >"$3"
}
# Seeds: every demo ROM a build produced, as a ROM file, and its code laid at its own addresses
# for the code targets (so they start inside real code, not in its header).
for rom in build*/demo/*.gb; do
    [ -f "$rom" ] || continue
    name=$(basename "$rom")
    cp "$rom" build-fuzz/corpus-rom/
    cp "$rom" build-fuzz/corpus-roundtrip/
    laidAt0100 "$rom" "$CODE_HEADER"'\x1B\xFF' "build-fuzz/corpus-code/$name.code"
    laidAt0100 "$rom" "$CODE_HEADER"'\x1B\xFF\xCF\xCE\x00\xFF' "build-fuzz/corpus-waitingloop/$name.code"
    laidAt0100 "$rom" "$CODE_HEADER"'\x91\x01' "build-fuzz/corpus-watch/$name.code"
    # Save states of the demo at a few points, written by pelmora-headless itself; the picture it
    # shows, for the picture writers (a 3-byte header: scale, frames, marks).
    for frames in 0 1 90; do
        build-fuzz/pelmora-headless "$rom" --frames "$frames" --input 40:down:right \
            --save-state "build-fuzz/corpus-state/$name-$frames.png" >/dev/null
        cp "build-fuzz/corpus-state/$name-$frames.png" "build-fuzz/corpus-files/$name-$frames.png"
    done
    build-fuzz/pelmora-headless "$rom" --quiet --frames 90 --framebuffer build-fuzz/frame.pgm
    { printf '\x01\x02\x01'; tail -c 23040 build-fuzz/frame.pgm; } >"build-fuzz/corpus-pictures/$name"
    head -c 8192 "$rom" >"build-fuzz/corpus-files/$name.sav"
done
for symbols in build*/tests/roms/*.noi; do
    [ -f "$symbols" ] && cp "$symbols" build-fuzz/corpus-files/
done
# Seeds for the waiting-loop target: an 18-byte header (A B C D E H L, SP, flags and ime, IE, where
# the code goes and whether a loop calls it, interrupts, budget step, button and direction
# latches, P1, budgets), then code: a
# waiting loop on (0xC000) and one on P1, and the trap loops of tests/cpu_waiting_loop_test.cpp
# (each fails at once when the shortcut breaks the rule it is built for).
waitSeed() {  # waitSeed NAME BYTES (printf escapes)
    # shellcheck disable=SC2059
    printf "$2" >"build-fuzz/corpus-waitingloop/$1"
}
H='\x01\x00\x13\x00\xD8\x01\x4D\xFE\xFF\x00\x00\x02\x1B\x40\xCF\xCE\x00\xE4'  # code at 0xC000, ime 0
waitSeed poll-hl '\x01\x40\x13\x00\xD8\x01\x4D\xFE\xFF\x10\x01\x00\x1B\x40\xCF\xCE\x10\xE4\x21\x00\xC0\x7E\xB7\x28\xFB\x18\xF9'
waitSeed poll-p1 '\x01\x40\x13\x00\xD8\x01\x4D\xFE\xFF\x10\x01\x02\x1B\x40\x2F\x1F\x10\xE4\xF0\x00\xAF\x28\xFB'
waitSeed trap-not-taken "$H"'\x21\x00\xC0\xFE\x35\x28\xFC\x18\xFB'
waitSeed trap-cb-write "$H"'\x21\x00\xC0\x36\x01\xCB\x06\xAF\x28\xFB'
waitSeed trap-hl-write "$H"'\x21\x00\xC0\x7E\x3C\x77\xAF\x28\xFA'
waitSeed trap-p1-alternating '\x01\x00\x13\x00\xD8\x01\x4D\xFE\xFF\x00\x00\x02\x1B\x40\x2F\x1F\x10\xE4\xF0\x00\xAF\x28\xFB'
# Routines called by a loop (place byte bit 3): the buttons routine of a menu, a new value stored
# each pass, a stack word the routine changes; and SP drifting over zeros.
C='\x01\x00\x13\x00\xD8\x01\x4D\xF0\xDF\x00\x00\x0A\x1B\x40\xCF\xCF\x30\xE4'  # called, at 0xC000
waitSeed call-pad "$C"'\x3E\x10\xE0\x00\xF0\x00\xF0\x00\x2F\xE6\x0F\xE0\x80\x3E\x30\xE0\x00\xC9'
waitSeed call-new-value "$C"'\xFA\x00\xC1\x3C\xEA\x00\xC1\xAF\xC9'
waitSeed call-stack-word "$C"'\xE1\xC1\x03\xC5\xE5\x01\x00\x00\x21\x00\x00\xC9'
waitSeed sp-drift '\x01\x00\x00\x00\xD8\x01\x4D\xF0\xDF\x00\x00\x02\x1B\x40\xCF\xCE\x00\xE4\xC5\x18\xFD'
waitSeed trap-over-p1 '\x01\x00\x13\x00\xD8\x01\x4D\xFE\xFF\x00\x00\x04\x1B\x40\x6D\x34\x6D\xE4'\
'\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x21\x00\xC0\xF0\x00\x6D\xF0\x00\xAF\x28\xF5'
# Seeds for the command line: every option, condition form and key name, each argument ended by a
# zero byte; and a small PGM reference.
seed() {
    local name=$1
    shift
    printf '%s\0' "$@" | head -c -1 > "build-fuzz/corpus-options/$name"
}
seed all game.gb --quiet --frames 120 --preset=fast --input 10:down:x,20:up:button-a,30:down:start,31:up:s \
    --until 0xA001=DE,B0,0x61 --expect ref.png --diff d.png --record=r.gif --record-every 3 --scale 2 \
    --screenshot s.png --framebuffer f.pgm --state s.json --memory m.bin --serial out.txt --report r.json
seed still game.gb --until=still=30 --frames=600 -- --odd.gb
seed conditions game.gb --until B=03,C=05,D=08,E=0D,H=15,L=22,SP=FFFE,PC=0x150,flagZ=1 --until ldbb \
    --until pc=0x0150 --fail-if wResult=01,02 --fail-if pc=_main --symbols game.noi
# Symbol files (the whole input is read as one too), each followed by a condition naming them.
printf 'LOAD game.ihx\nDEF _main 0x150\nDEF _far 0x24000\n\0pc=_main\0_far=00,01' > build-fuzz/corpus-options/noi
printf '; rgblink\r\n00:C0A0 wResult\r\n01:4000 Far.start ; comment\r\n\0wResult=00\0pc=Far.start' \
    > build-fuzz/corpus-options/sym
seed keys 0:down:a,1:down:z,2:down:select,3:down:button-b,4:down:right,5:down:left,6:down:up,7:down:down,8:down:f2,9:up:f3
seed help --help
seed version --version
seed states game.gb --load-state from.png --save-state to.png --battery game.sav --frames 30
{ printf 'P5\n# reference\n160 144\n255\n'; head -c 23040 /dev/zero; } > build-fuzz/corpus-options/pgm

# Seeds for the key file: every action, key form and setting, and lines that are refused.
printf '%s\n' '# my keys' 'a = j, pad-0' 'b = K pad-1' 'select = backspace' 'start = return' 'up = w, kp-8' \
    'left = a' 'down = s' 'right = d' 'pause = p' 'fast-forward = tab' 'fullscreen = f11, f' \
    'leave-fullscreen = escape' 'screenshot = f10' 'fast-forward-speed = 8' >build-fuzz/corpus-keyfile/all
printf '%s\n' 'a j' '= j' 'jump = j' 'a =' 'b = f12' 'b = pad-32' 'fast-forward-speed = unlimited' \
    'a = x' 'b = x' 'a = z' >build-fuzz/corpus-keyfile/bad
cp build-fuzz/corpus-keyfile/all build-fuzz/corpus-files/keys.conf
printf '; rgblink\r\n00:0150 Main\r\n00:C0A0 wResult\r\n00:0160 Main\r\nDEF SP 0xC000\r\n' >build-fuzz/corpus-files/game.sym

# The debugger: the registers, a message at 0xC000, then commands.
{ head -c 12 /dev/zero; printf 'R\x18\x10dd\x00\x00A=%%A%% %%(HL)%%\nbreak main if A=00\nwatch read 0xC000-0xC0FF\n'
  printf 'step 3\nset wValue = 5\nx wValue 32\ndisassemble main 20\nbacktrace\ninfo breakpoints\ndelete 1\n'; } \
    >build-fuzz/corpus-debugger/session

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${TARGETS[@]}"; do
    corpus=$(corpusOf "$target")
    # The debugger's parser is small: half the time is plenty.
    time=$seconds
    [ "$target" = fuzzDebugger ] && time=$(((seconds + 1) / 2))
    echo "== $target for ${time}s"
    status=0
    build-fuzz/fuzz/$target "$corpus" -max_total_time="$time" -rss_limit_mb=2048 \
        -artifact_prefix=fuzz/artifacts/ -print_final_stats=1 "$@" >build-fuzz/$target.log 2>&1 || status=$?
    grep -E '^(stat::number_of_executed_units|SUMMARY)' build-fuzz/$target.log || true
    if [ "$status" -ne 0 ]; then
        tail -n 40 build-fuzz/$target.log >&2
        echo "$target found a fault (log: build-fuzz/$target.log)" >&2
        exit 1
    fi
done
