#!/usr/bin/env bash
# The save state keys in the real window, in a private Xvfb driven by xdotool: F5 saves the slot,
# the game goes on and the picture changes, F8 brings the saved picture back; an empty slot says
# so, and a slot that cannot be loaded says why; each in the caption for a while and on standard
# error with the file's path. F2 and F3 say which budgets they put in force.
# Rewind: Backspace held runs the game backwards, and play goes on from where it stopped.
#   desktop_states_test.sh PELMORA PELMORA_HEADLESS
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
HEADLESS=$(realpath "$2")
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

requireTools Xvfb xdotool import compare
makeWorkDir states
mkdir -p "$WORK/roms"
export XDG_DATA_HOME=$WORK/data
startXvfb 1024x768x24
unset SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD SDL12COMPAT_SYNC_TO_VBLANK

# scroll.gb: fills the tiles and the map with a pattern, then waits in HALT; the VBlank handler
# adds one to SCX each frame, so the picture moves on every frame.
ROM=$WORK/roms/scroll.gb
writeRom "$ROM" SCROLL
placeBytes "$ROM" 0x40 F0 43 3C E0 43 D9
placeBytes "$ROM" 0x150 21 00 80 7D AC 22 7C FE A0 20 F8 3E 01 E0 FF FB 76 18 FD

startPelmora "$WORK/out" "$WORK/err" "$ROM"
WINDOW=$(searchWindow 10 --name '^Pelmora SDL$') || die "no window named 'Pelmora SDL'"
sleep 0.5

keys() {
    timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null || die "cannot focus the window"
    xdotool "$@"
}

# shot FILE: the window's content as the screen shows it.
# shellcheck disable=SC2034  # SCREEN and WINDOW_ID are set by the eval, unused
shot() {
    local X Y WIDTH HEIGHT SCREEN WINDOW_ID
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1" 2>/dev/null
}

differingPixels() {
    compare -metric AE "$1" "$2" null: 2>&1
}

# expectCaption TEXT: the caption reads TEXT within 1.5 s.
expectCaption() {
    for _ in $(seq 15); do
        [ "$(xdotool getwindowname "$WINDOW")" = "$1" ] && return 0
        sleep 0.1
    done
    fail "caption '$(xdotool getwindowname "$WINDOW")', expected '$1'"
}

# expectCaptionStarting TEXT: the caption begins with TEXT within 1.5 s.
expectCaptionStarting() {
    for _ in $(seq 15); do
        [[ "$(xdotool getwindowname "$WINDOW")" == "$1"* ]] && return 0
        sleep 0.1
    done
    fail "caption '$(xdotool getwindowname "$WINDOW")', expected '$1...'"
}

SLOT1="$XDG_DATA_HOME/pelmora/states/SCROLL-"
keys key p  # paused: the picture stands still
expectCaption "Pelmora SDL (paused)"
sleep 2.3   # the "paused" message gone from the screen
shot "$WORK/saved.png"
keys key F5
expectCaption "Pelmora SDL - saved slot 1"
grep -q "pelmora: saved slot 1 to '${SLOT1}[0-9a-f]\{16\}/slot1.png'" "$WORK/err" ||
    fail "F5: standard error says $(cat "$WORK/err")"
slotFile=$(ls "$XDG_DATA_HOME"/pelmora/states/SCROLL-*/slot1.png 2>/dev/null)
[ -f "$slotFile" ] || fail "F5: no slot file"
sleep 1.2
expectCaption "Pelmora SDL (paused)"  # the message lasts about two seconds

keys key p
sleep 0.5
keys key p
sleep 2.3
shot "$WORK/later.png"
[ "$(differingPixels "$WORK/saved.png" "$WORK/later.png")" != 0 ] || fail "the picture did not move on after F5"

keys key F8
expectCaption "Pelmora SDL - loaded slot 1"
sleep 2.3
shot "$WORK/loaded.png"
[ "$(differingPixels "$WORK/saved.png" "$WORK/loaded.png")" = 0 ] ||
    fail "F8: the picture is not the saved one ($(differingPixels "$WORK/saved.png" "$WORK/loaded.png") pixels differ)"

keys key 4
expectCaption "Pelmora SDL - slot 4"
keys key F8
expectCaption "Pelmora SDL - slot 4 is empty"
grep -q "pelmora: slot 4 is empty: there is no '.*/slot4.png'" "$WORK/err" ||
    fail "empty slot: standard error says $(cat "$WORK/err")"
# A slot that cannot be loaded says why in the caption (and on screen), not only on standard error.
printf 'not a state' >"$(dirname "$slotFile")/slot8.png"
keys key 8
keys key F8
expectCaptionStarting "Pelmora SDL - slot 8 cannot be loaded: "
echo "ok: a bad slot: '$(xdotool getwindowname "$WINDOW")'"
keys key p
expectCaption "Pelmora SDL"
# F2 and F3 say what they did.
keys key F2
expectCaption "Pelmora SDL - fast budgets"
keys key F3
expectCaption "Pelmora SDL - normal budgets"

# frameCountIn SLOT: SCX in the state of that slot, the frames scroll.gb has run (modulo 256), as
# pelmora-headless reads the state.
frameCountIn() {
    local file
    file=$(ls "$XDG_DATA_HOME"/pelmora/states/SCROLL-*/slot"$1".png 2>/dev/null)
    "$HEADLESS" "$ROM" --quiet --frames 0 --load-state "$file" --memory "$WORK/memory.bin" >/dev/null ||
        die "pelmora-headless could not load slot $1"
    od -An -tu1 -j $((0xFF43)) -N1 "$WORK/memory.bin" | tr -d ' '
}

# saveInto SLOT: paused, the state into SLOT.
saveInto() {
    keys key p
    expectCaption "Pelmora SDL (paused)"
    keys key "$1"
    keys key F5
    expectCaption "Pelmora SDL - saved slot $1"
}

sleep 1
saveInto 5
before=$(frameCountIn 5)
keys key p
keys keydown BackSpace
sleep 1
keys keyup BackSpace
saveInto 6
rewound=$(frameCountIn 6)
back=$(((before - rewound + 256) % 256))
# About a second at the game's speed, less the few frames between the keys.
[ "$back" -ge 10 ] && [ "$back" -le 100 ] || fail "Backspace held 1 s went from frame $before to $rewound"
echo "ok: rewind: frame $before back to $rewound"
keys key p
sleep 0.5
saveInto 7
later=$(frameCountIn 7)
on=$(((later - rewound + 256) % 256))
[ "$on" -ge 5 ] && [ "$on" -le 60 ] || fail "after the rewind, play went from frame $rewound to $later"
keys key p

keys key F12
waitForExit 5 || die "F12: still running"
expectStatus "F12" 0
finish "save state keys: saved, moved on, loaded back, an empty slot said"
