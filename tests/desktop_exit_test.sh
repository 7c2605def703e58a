#!/usr/bin/env bash
# The whole desktop program on SDL's dummy driver with a stand-in zenity: the exit status and
# the messages for each way the chooser can answer.
#   desktop_exit_test.sh PELMORA FAKE_ZENITY
set -u
PELMORA=$(realpath "$1")
FAKE_ZENITY=$2

WORK=$(mktemp -d /tmp/pelmora-exit-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bin" "$WORK/empty" "$WORK/roms"
cp "$FAKE_ZENITY" "$WORK/bin/zenity"
export HOME=$WORK SDL_VIDEODRIVER=dummy DISPLAY=:fake FAKE_ZENITY_ANSWER=$WORK/answer
unset WAYLAND_DISPLAY FAKE_ZENITY_STATUS FAKE_ZENITY_LOG
# A 32 KiB ROM that only loops: JP 0x0150 at 0x0100, JR -2 at 0x0150.
head -c 32768 /dev/zero >"$WORK/roms/loop.gb"
printf '\000\303\120\001' | dd of="$WORK/roms/loop.gb" bs=1 seek=256 conv=notrunc status=none
printf '\030\376' | dd of="$WORK/roms/loop.gb" bs=1 seek=336 conv=notrunc status=none
NEWLINE_ROM="$WORK/roms/two
lines.gb"
cp "$WORK/roms/loop.gb" "$NEWLINE_ROM"

TIMEOUT=$(command -v timeout)
UNSET=()
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# runCase NAME EXPECTED_STATUS STDOUT_PATTERN STDERR_PATTERN [PATH]: runs pelmora to its end.
runCase() {
    local name=$1 expected=$2 outPattern=$3 errPattern=$4 path=${5:-$WORK/bin:/usr/bin:/bin}
    "$TIMEOUT" -k 5 20 env "${UNSET[@]}" PATH="$path" "$PELMORA" </dev/null >"$WORK/out" 2>"$WORK/err"
    local status=$?
    [ "$status" -eq "$expected" ] || fail "$name: exit status $status, expected $expected"
    [ -z "$outPattern" ] || grep -q -- "$outPattern" "$WORK/out" || fail "$name: standard output lacks '$outPattern': $(cat "$WORK/out")"
    [ -z "$errPattern" ] || grep -q -- "$errPattern" "$WORK/err" || fail "$name: standard error lacks '$errPattern': $(cat "$WORK/err")"
}

# runUntilTerminated NAME PATH_CHOSEN: the program must keep running, then end with 0 on SIGTERM
# (which SDL turns into a quit event, as the window's close request).
runUntilTerminated() {
    local name=$1
    printf '%s\n' "$2" >"$WORK/answer"
    PATH=$WORK/bin:/usr/bin:/bin "$PELMORA" </dev/null >"$WORK/out" 2>"$WORK/err" &
    local pid=$!
    sleep 1
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        fail "$name: ended early with status $?: $(cat "$WORK/out" "$WORK/err")"
        return
    fi
    kill -TERM "$pid"
    local waited=0
    while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        fail "$name: still running 10 s after SIGTERM"
    fi
    wait "$pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "$name: exit status $status after SIGTERM, expected 0"
    grep -q "Game title:" "$WORK/out" || fail "$name: no header report: $(cat "$WORK/out")"
}

cd "$WORK/roms"
runUntilTerminated "chosen ROM" "$WORK/roms/loop.gb"
runUntilTerminated "newline in the name" "$NEWLINE_ROM"

: >"$WORK/answer"
FAKE_ZENITY_STATUS=1 runCase "cancelled chooser" 0 "^Cannot open file or file does not exist$" ""
printf '%s\n' "$WORK/roms/missing.gb" >"$WORK/answer"
runCase "missing file" 1 "^Cannot open file or file does not exist$" ""
printf '/%0255d\n' 0 >"$WORK/answer"
runCase "path of 256 characters" 1 "" "at most 255"
runCase "zenity missing" 1 "" "install zenity" "$WORK/empty"
FAKE_ZENITY_STATUS=255 runCase "zenity failing" 1 "" "zenity"
# No display and no driver asked for: SDL would pick an invisible one.
UNSET=(-u DISPLAY -u SDL_VIDEODRIVER)
runCase "no display" 1 "" "no display"
UNSET=()

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all exit statuses as expected"
