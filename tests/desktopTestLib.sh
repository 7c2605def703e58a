# Shared by the desktop test scripts (bash): the work folder and its cleanup, failure counting,
# the ROM writer, starting pelmora and waiting for its end and status, a private X server, and
# timed checks whose lower bounds are skipped when the host is too busy to give the time.
# Use it as:
#   set -u
#   PELMORA=$(realpath "$1")
#   . "$(dirname "$0")/desktopTestLib.sh"
#   makeWorkDir window                     # $WORK, removed at exit with everything started here
#   writeRom "$WORK/game.gb" TITLE         # a 32 KiB ROM that loops; placeBytes adds code
#   startPelmora "$WORK/out" "$WORK/err" "$WORK/game.gb"
#   stopPelmora TERM 1 && expectStatus "SIGTERM" 0
#   finish "all checks passed"
# A failed check calls fail (counted, the script goes on) or die (the script stops at once).
# shellcheck shell=bash disable=SC2034  # STATUS and APP_PID are read by the scripts

# ---------------------------------------------------------------------------------------------
# Work folder, cleanup, failures

WORK=""
APP_PID=""      # the pelmora started by startPelmora, until its end has been collected
STATUS=""       # exit status of the last pelmora that ended
CLEANUP_PIDS=() # other processes to end at exit (an X server)
XVFB_PID=""     # the private X server of startXvfb
failures=0

# Ends what the script started, by process id: pelmora and its children, then the rest.
cleanupDesktopTest() {
    if [ -n "$APP_PID" ]; then
        local child
        for child in $(pgrep -P "$APP_PID" 2>/dev/null); do
            kill -KILL "$child" 2>/dev/null
        done
        kill -KILL "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
    fi
    local pid
    for pid in "${CLEANUP_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${CLEANUP_PIDS[@]}"; do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -KILL "$pid" 2>/dev/null
    done
    if [ -n "$WORK" ]; then
        chmod -R u+rwX "$WORK" 2>/dev/null
        rm -rf "$WORK"
    fi
}

# makeWorkDir NAME: a fresh $WORK under /tmp; at exit (also when the test is stopped by a signal)
# everything started here is ended and $WORK removed. HOME points into it, and XDG_CONFIG_HOME is
# unset, so ~/.config is inside it too.
makeWorkDir() {
    WORK=$(mktemp -d "/tmp/pelmora-$1-XXXXXX")
    trap cleanupDesktopTest EXIT
    trap 'exit 143' TERM INT HUP
    mkdir -p "$WORK/home"
    export HOME=$WORK/home
    unset XDG_CONFIG_HOME  # the user's own key file (and settings) stay out of the tests
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# die MESSAGE: stops the script; the standard output and error files in $WORK are shown.
die() {
    echo "FAIL: $*"
    local f
    for f in "$WORK"/out* "$WORK"/err*; do
        [ -s "$f" ] && { echo "--- $f"; cat -v "$f"; echo; }
    done
    exit 1
}

# finish MESSAGE: the script's end: MESSAGE and status 0, or the failure count and status 1. When
# timed lower bounds were skipped on a busy host (expectAtLeast), status 77 (skipped) instead of
# 0, with the first reason.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "$1"
    if [ ${#SKIPPED_CHECKS[@]} -ne 0 ]; then
        echo "SKIPPED: ${#SKIPPED_CHECKS[@]} timed lower bound(s) not checked, the other checks passed; ${SKIPPED_CHECKS[0]}"
        exit 77
    fi
    exit 0
}

# ---------------------------------------------------------------------------------------------
# ROMs

# placeBytes FILE OFFSET HEX...: writes the bytes (two hex digits each) into FILE from OFFSET on.
# shellcheck disable=SC2059  # the bytes are printf escapes
placeBytes() {
    local file=$1 offset=$2 code="" byte
    shift 2
    for byte in "$@"; do
        code+="\\x$byte"
    done
    printf "$code" | dd of="$file" bs=1 seek=$((offset)) conv=notrunc status=none
}

# writeRom FILE [TITLE]: a 32 KiB ROM (size code 0, ROM ONLY) with "NOP; JP 0x0150" at 0x0100
# (the Format bytes 0x00 0xC3), TITLE at 0x0134, and "JR -2" at 0x0150: it loops for ever
# unless other code is placed there.
writeRom() {
    head -c 32768 /dev/zero >"$1"
    placeBytes "$1" 0x100 00 C3 50 01
    placeBytes "$1" 0x150 18 FE
    if [ -n "${2:-}" ]; then
        printf '%s' "$2" | dd of="$1" bs=1 seek=$((0x134)) conv=notrunc status=none
    fi
}

# ---------------------------------------------------------------------------------------------
# Running pelmora ($PELMORA). RUN_PREFIX (an array) goes before it: env settings, setpriv...

RUN_PREFIX=()

# startPelmora OUT ERR [ARG...]: starts pelmora in the background in the current folder, with
# standard input from /dev/null; sets APP_PID.
startPelmora() {
    local out=$1 err=$2
    shift 2
    "${RUN_PREFIX[@]}" "$PELMORA" "$@" </dev/null >"$out" 2>"$err" &
    APP_PID=$!
}

# runPelmora OUT ERR [ARG...]: runs pelmora to its end (killed after 30 s); sets STATUS.
runPelmora() {
    local out=$1 err=$2
    shift 2
    timeout -k 5 30 "${RUN_PREFIX[@]}" "$PELMORA" "$@" </dev/null >"$out" 2>"$err"
    STATUS=$?
}

# processAlive PID: whether PID runs (a zombie whose parent has gone counts as ended: some
# containers' first process never reaps them).
processAlive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "${state:0:1}" != Z ]
}

pelmoraRunning() {
    [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null
}

# waitForExit SECONDS: waits up to SECONDS (may be fractional) for pelmora to end; then sets
# STATUS, clears APP_PID and succeeds. Fails when it is still running.
waitForExit() {
    local steps
    steps=$(awk -v s="$1" 'BEGIN { printf "%d", s * 20 + 0.5 }')
    local i
    for ((i = 0; i < steps; i++)); do
        pelmoraRunning || break
        sleep 0.05
    done
    pelmoraRunning && return 1
    wait "$APP_PID" 2>/dev/null  # a signal's end is reported in STATUS, not on the terminal
    STATUS=$?
    APP_PID=""
    return 0
}

# stopPelmora SIGNAL SECONDS: sends SIGNAL and waits up to SECONDS for the end (STATUS). Fails,
# after ending it with SIGKILL, when it is still running by then.
stopPelmora() {
    kill -"$1" "$APP_PID" 2>/dev/null
    waitForExit "$2" && return 0
    kill -KILL "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
    STATUS=killed
    return 1
}

# expectStatus WHAT EXPECTED: counts a failure unless STATUS is EXPECTED.
expectStatus() {
    if [ "$STATUS" = "$2" ]; then
        return 0
    fi
    fail "$1: exit status $STATUS, expected $2"
    return 1
}

# ---------------------------------------------------------------------------------------------
# A private X server for window tests

# requireTools TOOL...: exits 77 (skipped) with a one-line reason when one is missing.
requireTools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed (Debian: xvfb xdotool imagemagick zenity)"
            exit 77
        fi
    done
}

# startXvfb [WIDTHxHEIGHTxDEPTH]: a private X server, ended at exit; exports DISPLAY, and the
# settings that keep zenity quiet and its files inside $WORK. -noreset keeps the server up when
# SDL's probe connection closes.
startXvfb() {
    Xvfb -displayfd 3 -noreset -screen 0 "${1:-1280x1024x24}" -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    CLEANUP_PIDS+=($!)
    for _ in $(seq 100); do
        grep -q '^[0-9]' "$WORK/display" 2>/dev/null && break
        sleep 0.1
    done
    if ! grep -q '^[0-9]' "$WORK/display"; then
        echo "SKIPPED: Xvfb could not start an X server: $(tail -n 1 "$WORK/xvfb.log")"
        exit 77
    fi
    DISPLAY=":$(head -1 "$WORK/display")"
    export DISPLAY
    export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 LC_ALL=C.UTF-8
    unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}

# searchWindow SECONDS XDOTOOL-SEARCH-ARGS...: polls for a window (a single search can fail with
# an X error when some window vanishes while it looks). Prints the first match.
searchWindow() {
    local seconds=$1
    shift
    local found=""
    for _ in $(seq $((seconds * 5))); do
        found=$(xdotool search "$@" 2>>"$WORK/xdotool.log" | head -1)
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# ---------------------------------------------------------------------------------------------
# Timed checks on a busy host
#
# A timed check has an upper bound (pelmora never runs faster than the Game Boy's rate, a paused or
# idle game costs little) and often a lower one (it keeps the rate, fast-forward is fast). Upper
# bounds are pelmora's own doing and are checked always. A lower bound holds only when the host
# gave the programs the processor when they asked for it: on a machine busy with other work a
# program can wait for a processor a long share of the time and falls short through no fault of
# its own. So:
#   startTimingWatch PID...       before measuring (pelmora, and the X server it draws through)
#   expectAtLeast WHAT VALUE LOW  after: true when VALUE >= LOW; when VALUE falls short but the
#                                 host kept the watched processes waiting (hostWasBusy), the check
#                                 is skipped with the load as its reason (skipTimed) and true too;
#                                 false only when the host gave them the time.
# The waits are the kernel's own count for every thread (/proc/PID/task/TID/schedstat, second
# field: the time spent ready to run but not running) and the time the hypervisor took from this
# machine (steal, /proc/stat); together they are how late the programs' wake-ups were. A share
# above HOST_WAIT_SHARE per cent of the time measured (default 1: a 2% band is then at most half
# used up by waiting) counts as a busy host.

HOST_WAIT_SHARE=${HOST_WAIT_SHARE:-1}
HOST_LOAD=""        # the figures hostWasBusy last measured, as a reason
SKIPPED_CHECKS=()   # the reasons of the checks skipped so far
TIMING_PIDS=()
TIMING_START_NS=0
TIMING_START_WAIT=0
TIMING_START_STEAL=0

waitedNs() {  # waitedNs PID...: nanoseconds the processes' threads have waited for a processor
    local pid f wait total=0
    for pid in "$@"; do
        for f in /proc/"$pid"/task/*/schedstat; do
            [ -r "$f" ] && read -r _ wait _ <"$f" 2>/dev/null && total=$((total + wait))
        done
    done
    echo "$total"
}

timingNames() {  # the watched processes' names, as "pelmora and Xvfb"
    local pid names=()
    for pid in "${TIMING_PIDS[@]}"; do
        names+=("$(cat "/proc/$pid/comm" 2>/dev/null || echo "process $pid")")
    done
    local IFS=,
    echo "${names[*]}" | sed 's/,\([^,]*\)$/ and \1/; s/,/, /g'
}

stealTicks() {  # clock ticks the hypervisor took from all processors so far
    awk '$1 == "cpu" { print $9 + 0; exit }' /proc/stat
}

# startTimingWatch PID...: notes the waits of the processes (and the machine's steal) so far.
startTimingWatch() {
    TIMING_PIDS=("$@")
    TIMING_START_WAIT=$(waitedNs "$@")
    TIMING_START_STEAL=$(stealTicks)
    TIMING_START_NS=$(date +%s%N)
}

# hostWasBusy: true when, since startTimingWatch, the watched processes waited for a processor, or
# the hypervisor held the machine, for more than HOST_WAIT_SHARE per cent of the time. HOST_LOAD
# says how long either way, with the load average.
hostWasBusy() {
    local now wait steal
    now=$(date +%s%N)
    wait=$(waitedNs "${TIMING_PIDS[@]}")
    steal=$(stealTicks)
    HOST_LOAD=$(awk -v now="$now" -v t0="$TIMING_START_NS" -v w="$wait" -v w0="$TIMING_START_WAIT" \
        -v s="$steal" -v s0="$TIMING_START_STEAL" -v hz="$(getconf CLK_TCK)" -v cpus="$(nproc)" \
        -v limit="$HOST_WAIT_SHARE" -v load="$(cut -d' ' -f1 /proc/loadavg)" -v names="$(timingNames)" 'BEGIN {
            elapsed = (now - t0) / 1e9
            if (elapsed <= 0) elapsed = 1e-9
            waited = (w - w0) / 1e9
            stolen = (s - s0) / hz / cpus
            printf "%s (their threads together) waited %.2f s for a processor in %.2f s (%.1f%%), ", names, waited, elapsed, 100 * waited / elapsed
            printf "the hypervisor took %.2f s; load average %s on %d processors", stolen, load, cpus
            exit !(100 * waited / elapsed > limit || 100 * stolen / elapsed > limit)
        }')
}

# skipTimed REASON: a timed check not made; finish then ends with status 77 unless a check failed.
skipTimed() {
    echo "skip: $1"
    SKIPPED_CHECKS+=("$1")
}

# expectAtLeast WHAT VALUE LOW (see above).
expectAtLeast() {
    awk -v v="$2" -v l="$3" 'BEGIN { exit !(v >= l) }' && return 0
    if hostWasBusy; then
        skipTimed "$1: $2 is under $3 on a busy host: $HOST_LOAD"
        return 0
    fi
    return 1
}
