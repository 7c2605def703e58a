#!/usr/bin/env bash
# The window's sound, in a private Xvfb, with SDL's disk audio driver standing in for a sound
# device (it writes what the device would play to a file): a ROM's tone is heard at its pitch with
# no gap for a minute once it has started, M mutes it and M again brings it back, --mute opens no
# device, SDL's dummy driver plays on, and with no device pelmora says so in one line and plays on.
#   desktop_sound_test.sh PELMORA
# Exits 77 (skipped) when a needed tool is missing, or when gaps came only on a host that kept
# pelmora or the X server waiting for a processor.
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
TRACE="$(dirname "$(realpath "$0")")/soundTrace.py"
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

requireTools Xvfb xdotool python3
makeWorkDir sound
startXvfb 1024x768x24

# tone.gb: both sides at full volume, channel 2 a 50 % pulse of period 1920 (131072 / 128 =
# 1,024 Hz) at volume 15, then JR -2.
writeRom "$WORK/tone.gb" TONE
placeBytes "$WORK/tone.gb" 0x150 3E 77 E0 24 3E FF E0 25 3E 80 E0 16 3E F0 E0 17 3E 80 E0 18 3E 87 E0 19 18 FE

SECONDS_STEADY=${PELMORA_SOUND_TEST_SECONDS:-60}

# --- A minute of the tone: heard, its pitch (the rate control may move it by 0.5 %, and the disk
# driver's own clock by a little more), no gap after the first half second.
RUN_PREFIX=(env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/steady.raw")
startPelmora "$WORK/out" "$WORK/err" "$WORK/tone.gb"
sleep 1
startTimingWatch "$APP_PID" "$XVFB_PID"
sleep "$SECONDS_STEADY"
stopPelmora TERM 10 && expectStatus "the steady run" 0
read -r _ seconds _ first _ hz _ gaps < <(python3 "$TRACE" "$WORK/steady.raw")
echo "steady: $seconds s recorded, sound from $first s, $hz Hz, $gaps gaps"
awk -v s="${seconds:-0}" -v want="$SECONDS_STEADY" 'BEGIN { exit !(s >= want * 0.9) }' ||
    fail "the steady run recorded ${seconds:-nothing} s of sound in $SECONDS_STEADY s"
awk -v hz="${hz:-0}" 'BEGIN { exit !(hz > 1014 && hz < 1034) }' || fail "the tone is ${hz:-no} Hz, not 1,024 Hz"
if [ "${gaps:-1}" != 0 ] && ! expectAtLeast "gaps in the sound" 0 "${gaps:-1}"; then
    fail "$gaps gaps of silence in the sound after its first half second"
fi

# --- M mutes, M again brings the sound back: the recording is silent from the first press until
# after the second, and the tone plays again after it. Each step waits (generously, for a busy
# host) for the recording to show what it must before the next key; where in the recording each
# key was pressed is taken from the file's length then.

# awaitRecording FILE WANT SECONDS: polls until the last half second recorded is WANT (sound or
# silent), for up to SECONDS.
awaitRecording() {
    local deadline=$((SECONDS + $3))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(python3 "$TRACE" "$1" last 0.5 2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
# recordedSeconds FILE: how much the disk driver has written so far, in seconds.
recordedSeconds() {
    awk -v bytes="$(stat -c %s "$1" 2>/dev/null || echo 0)" 'BEGIN { printf "%.3f", bytes / 4 / 48000 }'
}

RUN_PREFIX=(env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/muted.raw")
startPelmora "$WORK/out" "$WORK/err" "$WORK/tone.gb"
WINDOW=$(searchWindow 10 --name '^Pelmora SDL$') || die "no window"
timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null || die "cannot focus the window"
if ! awaitRecording "$WORK/muted.raw" sound 30; then
    fail "M, M: the tone was not heard within 30 s"
else
    first=$(recordedSeconds "$WORK/muted.raw")
    xdotool key m
    awaitRecording "$WORK/muted.raw" silent 30 || fail "M: the sound did not go silent within 30 s"
    second=$(recordedSeconds "$WORK/muted.raw")
    xdotool key m
    awaitRecording "$WORK/muted.raw" sound 30 || fail "the sound did not come back within 30 s of the second M"
    stopPelmora TERM 10 && expectStatus "the muted run" 0
    silences=$(python3 "$TRACE" "$WORK/muted.raw" silences)
    echo "muted: M at $first s and $second s; ${silences:-no silence}"
    # The silent stretch that holds the second press began at the first (no earlier: the tone was
    # playing right up to it) and ended before the last half second of tone. The stretches are
    # timed from the first sound.
    read -r _ recorded _ start _ < <(python3 "$TRACE" "$WORK/muted.raw")
    echo "$silences" | awk -v p1="$first" -v p2="$second" -v r="${recorded:-0}" -v start="${start:-0}" '
        $1 == "silence" { from = start + $2; to = from + $3 }
        $1 == "silence" && from <= p2 && to >= p2 { found = 1; ok = from >= p1 - 0.1 && to < r - 0.5 }
        END { exit !(found && ok) }' ||
        fail "M, M: no silent stretch from the first press ($first s) past the second ($second s): ${silences:-none}"
fi
pelmoraRunning && stopPelmora TERM 10  # still running only when a wait above failed

# --- --mute: no device is opened (the disk driver never writes its file), the game runs.
RUN_PREFIX=(env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/mute.raw")
startPelmora "$WORK/out" "$WORK/err" --mute "$WORK/tone.gb"
sleep 2
pelmoraRunning || fail "--mute: pelmora ended"
stopPelmora TERM 10 && expectStatus "--mute" 0
[ -e "$WORK/mute.raw" ] && fail "--mute opened a sound device"
grep -q 'no sound' "$WORK/err" && fail "--mute said: $(cat "$WORK/err")"

# --- SDL's dummy driver (no output, the device's buffer as asked): the game plays on, nothing
# said. A buffer it does not take as it is made it write past its end and corrupt the heap.
RUN_PREFIX=(env SDL_AUDIODRIVER=dummy)
startPelmora "$WORK/out" "$WORK/err" "$WORK/tone.gb"
sleep 3
pelmoraRunning || fail "dummy driver: pelmora ended: $(cat "$WORK/err")"
stopPelmora TERM 10 && expectStatus "dummy driver" 0
grep -q 'no sound' "$WORK/err" && fail "dummy driver said: $(cat "$WORK/err")"

# --- No device: one line says why, and the game plays on.
RUN_PREFIX=(env SDL_AUDIODRIVER=no-such-driver)
startPelmora "$WORK/out" "$WORK/err" "$WORK/tone.gb"
sleep 2
pelmoraRunning || fail "no device: pelmora ended: $(cat "$WORK/err")"
stopPelmora TERM 10 && expectStatus "no device" 0
[ "$(grep -c '^pelmora: no sound: ' "$WORK/err")" = 1 ] || fail "no device: not one line saying so: $(cat "$WORK/err")"

finish "the sound is heard, muted and missed as it should be"
