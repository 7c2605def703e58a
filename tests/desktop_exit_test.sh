#!/usr/bin/env bash
# The whole desktop program on SDL's dummy driver with a stand-in zenity: the exit status and
# the messages for each way the chooser can answer, the command line, and termination signals
# while playing and while the chooser or the notice is open.
#   desktop_exit_test.sh PELMORA FAKE_ZENITY FAIL_SECOND_OPEN_LIBRARY
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
FAKE_ZENITY=$2
FAIL_SECOND_OPEN=$(realpath "$3")
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

makeWorkDir exit
mkdir -p "$WORK/bin" "$WORK/empty" "$WORK/roms"
cp "$FAKE_ZENITY" "$WORK/bin/zenity"
export SDL_VIDEODRIVER=dummy DISPLAY=:fake FAKE_ZENITY_ANSWER=$WORK/answer FAKE_ZENITY_LOG=$WORK/log
export PATH=$WORK/bin:/usr/bin:/bin
unset WAYLAND_DISPLAY FAKE_ZENITY_STATUS FAKE_ZENITY_HANG
writeRom "$WORK/roms/loop.gb" LOOP
NEWLINE_ROM="$WORK/roms/two
lines.gb"
cp "$WORK/roms/loop.gb" "$NEWLINE_ROM"
cp "$WORK/roms/loop.gb" "$WORK/roms/-dash.gb"
CANNOT_OPEN='^Cannot open file or file does not exist$'

# runCase NAME EXPECTED_STATUS STDOUT_PATTERN STDERR_PATTERN [ARG...]: runs pelmora to its end.
runCase() {
    local name=$1 expected=$2 outPattern=$3 errPattern=$4
    shift 4
    runPelmora "$WORK/out" "$WORK/err" "$@"
    expectStatus "$name" "$expected"
    [ -z "$outPattern" ] || grep -q -- "$outPattern" "$WORK/out" || fail "$name: standard output lacks '$outPattern': $(cat "$WORK/out")"
    [ -z "$errPattern" ] || grep -q -- "$errPattern" "$WORK/err" || fail "$name: standard error lacks '$errPattern': $(cat "$WORK/err")"
}

# runUntilSignal NAME SIGNAL [ARG...]: the program must load the ROM (header report) and keep
# running, then end with 0 within a second of SIGNAL. SDL turns SIGTERM and SIGINT into a quit
# event, as the window's close request; SIGHUP is passed on as SIGTERM.
runUntilSignal() {
    local name=$1 signal=$2
    shift 2
    startPelmora "$WORK/out" "$WORK/err" "$@"
    for _ in $(seq 100); do
        grep -q "Game title:" "$WORK/out" && break
        pelmoraRunning || break
        sleep 0.1
    done
    sleep 0.3  # some frames
    if ! pelmoraRunning; then
        waitForExit 0
        fail "$name: ended early with status $STATUS: $(cat "$WORK/out" "$WORK/err")"
        return
    fi
    stopPelmora "$signal" 1 || fail "$name: still running 1 s after SIG$signal"
    expectStatus "$name: after SIG$signal" 0
    grep -q "Game title:" "$WORK/out" || fail "$name: no header report: $(cat "$WORK/out")"
}

# signalWhileWaiting NAME SIGNAL [ARG...]: the stand-in zenity stays open as a dialog nobody
# answers; SIGNAL must end pelmora with 0 within a second and leave no zenity behind.
signalWhileWaiting() {
    local name=$1 signal=$2
    shift 2
    rm -f "$WORK/zenity.pid"
    FAKE_ZENITY_HANG=$WORK/zenity.pid startPelmora "$WORK/out" "$WORK/err" "$@"
    for _ in $(seq 100); do
        [ -s "$WORK/zenity.pid" ] && break
        sleep 0.1
    done
    [ -s "$WORK/zenity.pid" ] || { fail "$name: the dialog never opened: $(cat "$WORK/err")"; stopPelmora KILL 1; return; }
    local zenityPid
    zenityPid=$(cat "$WORK/zenity.pid")
    stopPelmora "$signal" 1 || fail "$name: still running 1 s after SIG$signal"
    expectStatus "$name: after SIG$signal" 0
    if processAlive "$zenityPid"; then
        fail "$name: zenity ($zenityPid) left behind"
        kill -KILL "$zenityPid"
    fi
}

cd "$WORK/roms" || exit 1
# A background job of a script starts with SIGINT ignored; pelmora must see it as a user would.
PLAIN=(env --default-signal=INT)
RUN_PREFIX=("${PLAIN[@]}")

# The chooser answers
printf '%s\n' "$WORK/roms/loop.gb" >"$WORK/answer"
runUntilSignal "chosen ROM" TERM
printf '%s\n' "$NEWLINE_ROM" >"$WORK/answer"
runUntilSignal "newline in the name" TERM
: >"$WORK/answer"
FAKE_ZENITY_STATUS=1 runCase "cancelled chooser" 0 "$CANNOT_OPEN" ""
printf '%s\n' "$WORK/roms/missing.gb" >"$WORK/answer"
runCase "missing file" 1 "$CANNOT_OPEN" ""
printf '/%0255d\n' 0 >"$WORK/answer"
runCase "path of 256 characters" 1 "" "at most 255"
RUN_PREFIX=("${PLAIN[@]}" PATH="$WORK/empty")
runCase "zenity missing" 1 "" "install zenity"
RUN_PREFIX=("${PLAIN[@]}")
FAKE_ZENITY_STATUS=255 runCase "zenity failing" 1 "" "zenity"
# No display and no driver asked for: SDL would pick an invisible one.
RUN_PREFIX=("${PLAIN[@]}" -u DISPLAY -u SDL_VIDEODRIVER)
runCase "no display" 1 "" "no display"
# It says so before SDL starts (no line of SDL's own) and gives the command that runs without one.
grep -q "^  pelmora-headless game.gb --frames 600 --screenshot shot.png$" "$WORK/err" ||
    fail "no display: no pelmora-headless command: $(cat "$WORK/err")"
[ "$(grep -vc "^pelmora: \|^  pelmora-headless" "$WORK/err")" -eq 0 ] || fail "no display: other lines: $(cat "$WORK/err")"
RUN_PREFIX=("${PLAIN[@]}")

# The command line: a ROM named there is loaded without the chooser, with the chooser's
# failures and statuses; the two information options; bad usage.
rm -f "$WORK/log"
runUntilSignal "ROM on the command line" TERM "$WORK/roms/loop.gb"
runUntilSignal "relative ROM path" TERM loop.gb
runUntilSignal "ROM after --" TERM -- -dash.gb
[ ! -e "$WORK/log" ] || fail "a ROM on the command line still opened the chooser: $(tr '\0' ' ' <"$WORK/log")"
# A ROM named on the command line that cannot be opened: the chooser's line on standard output,
# the reason on standard error, and the "Error loading rom" notice (nobody chose it in a window).
expectNotice() {
    grep -qF -- "--text=Error loading rom" "$WORK/log" 2>/dev/null ||
        fail "$1: no 'Error loading rom' notice: $(tr '\0' ' ' <"$WORK/log" 2>/dev/null)"
    rm -f "$WORK/log"
}
runCase "missing ROM on the command line" 1 "$CANNOT_OPEN" "cannot open '$WORK/roms/missing.gb': No such file or directory" "$WORK/roms/missing.gb"
expectNotice "missing ROM on the command line"
runCase "folder on the command line" 1 "$CANNOT_OPEN" "cannot open '$WORK/roms': " "$WORK/roms"
expectNotice "folder on the command line"
runCase "empty ROM name" 1 "$CANNOT_OPEN" "cannot open '': " ""
expectNotice "empty ROM name"
runCase "ROM path of 256 characters" 1 "" "at most 255" "/$(printf '%0255d' 0)"
runCase "--help" 0 "^Usage: pelmora \[--scale N\] \[--no-battery\] \[--mute\] \[--messages\] \[--debug \[--symbols FILE\]\] \[ROM\]$" "" --help
runCase "--version" 0 "^pelmora [0-9][0-9.]*$" "" --version
runCase "unknown option" 2 "" "unknown option '--fullscreen'" --fullscreen "$WORK/roms/loop.gb"
runCase "unknown short option" 2 "" "unknown option '-x'" -x
runCase "two ROMs" 2 "" "one too many" "$WORK/roms/loop.gb" "$WORK/roms/loop.gb"
[ ! -e "$WORK/log" ] || fail "the chooser opened for a command line: $(tr '\0' ' ' <"$WORK/log")"
grep -q "pelmora --help" "$WORK/err" || fail "bad usage does not point to --help: $(cat "$WORK/err")"

# Termination signals: while playing, while the chooser is open, while the notice is open.
runUntilSignal "SIGINT while playing" INT "$WORK/roms/loop.gb"
runUntilSignal "SIGHUP while playing" HUP "$WORK/roms/loop.gb"
for signal in TERM INT HUP; do
    signalWhileWaiting "chooser open" "$signal"
    RUN_PREFIX=("${PLAIN[@]}" FAIL_SECOND_OPEN="$WORK/roms/loop.gb" LD_PRELOAD="$FAIL_SECOND_OPEN"
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
    signalWhileWaiting "notice open" "$signal" "$WORK/roms/loop.gb"
    RUN_PREFIX=("${PLAIN[@]}")
    grep -q "Game title:" "$WORK/out" || fail "notice open: no header report before the notice"
done
# Even SIGKILL, which nothing can catch, leaves no dialog behind: zenity is told when pelmora ends.
rm -f "$WORK/zenity.pid"
FAKE_ZENITY_HANG=$WORK/zenity.pid startPelmora "$WORK/out" "$WORK/err"
for _ in $(seq 100); do
    [ -s "$WORK/zenity.pid" ] && break
    sleep 0.1
done
if [ -s "$WORK/zenity.pid" ]; then
    zenityPid=$(cat "$WORK/zenity.pid")
    stopPelmora KILL 1
    for _ in $(seq 20); do
        processAlive "$zenityPid" || break
        sleep 0.05
    done
    if processAlive "$zenityPid"; then
        fail "SIGKILL: zenity ($zenityPid) left behind"
        kill -KILL "$zenityPid"
    fi
else
    fail "SIGKILL: the chooser never opened"
    stopPelmora KILL 1
fi

# Started by nohup: hang-ups stay ignored.
RUN_PREFIX=("${PLAIN[@]}" --ignore-signal=HUP)
startPelmora "$WORK/out" "$WORK/err" "$WORK/roms/loop.gb"
sleep 1
kill -HUP "$APP_PID"
sleep 0.5
pelmoraRunning || fail "a hang-up ended a program started with hang-ups ignored"
stopPelmora TERM 1 || fail "ignored hang-ups: still running 1 s after SIGTERM"
expectStatus "ignored hang-ups: SIGTERM" 0

finish "all exit statuses as expected"
