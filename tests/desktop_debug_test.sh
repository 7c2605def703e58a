#!/usr/bin/env bash
# The debugger of pelmora in a real window: --debug starts stopped with the caption saying where,
# commands from standard input resume it, F9 (and Ctrl+C) break in where the game stands, quit ends the
# program with status 0, screenshot, save and load write and read their files; while stopped F10
# takes a screenshot, F9 continues and F12 ends the program; once the debugger's input ends the game
# goes on without it; --messages prints the ROM's debug messages on standard error.
#   desktop_debug_test.sh PELMORA
# Exits 77 (skipped) when a needed tool is missing or Xvfb cannot start.
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

requireTools Xvfb xdotool timeout
makeWorkDir debug
startXvfb 1024x768x24

# A debug message (LD D,D, JR over 0x6464, type 0, "hi A=%A%"), then JR to itself at 0x015F.
ROM=$WORK/game.gb
writeRom "$ROM" DEBUG
placeBytes "$ROM" 0x150 52 18 0C 64 64 00 00 68 69 20 41 3D 25 41 25 18 FE
printf '00:0150 main\n00:015F spin\n' >"$WORK/game.sym"

# captionIs TEXT: waits (10 s at most) for the window's caption to be TEXT.
captionIs() {
    local caption=""
    for _ in $(seq 50); do
        caption=$(xdotool getwindowname "$WINDOW" 2>/dev/null)
        [ "$caption" = "$1" ] && return 0
        sleep 0.2
    done
    fail "the caption is '$caption', not '$1'"
    return 1
}

# shows FILE TEXT: waits (10 s at most) for TEXT in FILE.
shows() {
    for _ in $(seq 50); do
        grep -qF -- "$2" "$1" && return 0
        sleep 0.2
    done
    fail "'$2' is not in $1: $(cat "$1")"
    return 1
}

mkfifo "$WORK/commands"
"$PELMORA" --debug --symbols "$WORK/game.sym" "$ROM" <"$WORK/commands" >"$WORK/out" 2>"$WORK/err" &
APP_PID=$!
exec 4>"$WORK/commands"  # the commands' writing end, kept open while the test types
WINDOW=$(searchWindow 10 --pid "$APP_PID") || die "no window ($(cat "$WORK/err"))"
captionIs "Pelmora SDL - stopped at 0x0100"
echo continue >&4
captionIs "Pelmora SDL"
timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null || die "cannot focus the window"
xdotool key F9
captionIs "Pelmora SDL - stopped at 0x015F (spin)"
grep -q "interrupted (F9)" "$WORK/out" || fail "F9's stop is not told: $(cat "$WORK/out")"
grep -q "^pelmora: message: hi A=01$" "$WORK/err" || fail "no debug message: $(cat "$WORK/err")"
echo regs >&4
echo continue >&4
captionIs "Pelmora SDL"
xdotool key F9
captionIs "Pelmora SDL - stopped at 0x015F (spin)"
echo continue >&4
captionIs "Pelmora SDL"
kill -INT "$APP_PID"  # Ctrl+C in the terminal
captionIs "Pelmora SDL - stopped at 0x015F (spin)"
grep -q "interrupted (Ctrl+C)" "$WORK/out" || fail "Ctrl+C's stop is not told: $(cat "$WORK/out")"
# The commands' files, as in pelmora-headless --debug: never onto the ROM.
echo "screenshot $WORK/shot.png" >&4
echo "save $WORK/state.png" >&4
echo "screenshot $ROM" >&4
echo "load $WORK/state.png" >&4
shows "$WORK/out" "error: screenshot '$ROM'"
shows "$WORK/out" "stopped at 0x015F (spin): JR spin"
grep -q "^screenshot written to '$WORK/shot.png'" "$WORK/out" || fail "no screenshot: $(cat "$WORK/out")"
grep -q "^state saved to '$WORK/state.png'" "$WORK/out" || fail "no state saved: $(cat "$WORK/out")"
[ "$(head -c 8 "$WORK/shot.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
echo quit >&4
waitForExit 10 && expectStatus "quit" 0
grep -q "PC:015F" "$WORK/out" || fail "regs did not show PC: $(cat "$WORK/out")"
exec 4>&-

# The window's keys while stopped: the screenshot key works as when the game runs, F9 continues,
# F12 ends the program.
mkfifo "$WORK/commands2"
"$PELMORA" --debug "$ROM" <"$WORK/commands2" >"$WORK/out4" 2>"$WORK/err4" &
APP_PID=$!
exec 4>"$WORK/commands2"
WINDOW=$(searchWindow 10 --pid "$APP_PID") || die "no window ($(cat "$WORK/err4"))"
captionIs "Pelmora SDL - stopped at 0x0100"
timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null || die "cannot focus the window"
xdotool key F10
shot=""
for _ in $(seq 50); do
    shot=$(find "$HOME" -name '*.png' -print -quit)
    [ -n "$shot" ] && break
    sleep 0.2
done
[ -n "$shot" ] || fail "F10 while stopped took no screenshot: $(cat "$WORK/err4")"
xdotool key F9
captionIs "Pelmora SDL"
shows "$WORK/out4" "continue"
xdotool key F9
captionIs "Pelmora SDL - stopped at 0x015F"
xdotool key F12
waitForExit 10 && expectStatus "F12 while stopped" 0
exec 4>&-

# The end of the debugger's input (read while stopped, here at the start): the game goes on
# without the debugger, F9 no longer breaks in, F12 ends it.
: >"$WORK/commands3"
"$PELMORA" --debug "$ROM" <"$WORK/commands3" >"$WORK/out5" 2>"$WORK/err5" &
APP_PID=$!
WINDOW=$(searchWindow 10 --pid "$APP_PID") || die "no window ($(cat "$WORK/err5"))"
shows "$WORK/err5" "the debugger's input ended: the game goes on"
captionIs "Pelmora SDL"
timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null
xdotool key F9
xdotool key F12
waitForExit 10 && expectStatus "F12 after the input ended" 0
grep -q "interrupted (F9)" "$WORK/out5" && fail "F9 stopped a game whose debugger's input had ended"

# --messages alone: the message, no debugger; F12 ends the program.
startPelmora "$WORK/out2" "$WORK/err2" --messages "$ROM"
WINDOW=$(searchWindow 10 --pid "$APP_PID") || die "no window ($(cat "$WORK/err2"))"
for _ in $(seq 50); do
    grep -q "message" "$WORK/err2" && break
    sleep 0.2
done
grep -q "^pelmora: message: hi A=01$" "$WORK/err2" || fail "no debug message with --messages: $(cat "$WORK/err2")"
captionIs "Pelmora SDL"
timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null
xdotool key F12
waitForExit 10 && expectStatus "F12" 0

# Bad debugging options: status 2 and a reason.
runPelmora "$WORK/out3" "$WORK/err3" --symbols "$WORK/game.sym" "$ROM"
expectStatus "--symbols without --debug" 2
runPelmora "$WORK/out3" "$WORK/err3" --debug --symbols "$WORK/missing.sym" "$ROM"
expectStatus "a missing symbol file" 2
grep -q "missing.sym" "$WORK/err3" || fail "the missing symbol file is not named: $(cat "$WORK/err3")"

finish "the debugger stops, says where and resumes in the window"
