#!/usr/bin/env bash
# The real window under the events around it: a mouse moved over the window at 1,000 events a
# second while a key is pressed, and while it is released, must neither hold the key back nor lose
# it; and the display going away (the X server killed) under a playing battery cartridge ends the
# program at once with its battery RAM written.
#   desktop_events_test.sh PELMORA POINTER_FLOOD_TOOL
# Exits 77 (skipped) when a needed tool is missing or Xvfb cannot start.
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
POINTER_FLOOD=$(realpath "$2")
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

requireTools Xvfb xdotool import
makeWorkDir events

# keys.gb: shows the joypad in the top-left two tiles, each frame anew: tile 0 is the direction
# latch read through P1, tile 1 the button latch. Tiles 0xC0-0xCE (a latch with a key pressed)
# are black, 0xCF (none) white.
KEYS=(F3 31 FE FF                # DI; LD SP,0xFFFE
      21 00 8C 3E FF 0E F0       # HL := 0x8C00 (tile 0xC0); A := 0xFF; C := 240
      22 0D 20 FC                # loop: LD (HL+),A; DEC C; JR NZ,loop
      3E 91 E0 40                # LCDC := 0x91
      3E 20 E0 00 F0 00 EA 00 98 # main: P1 := 0x20 (directions); (0x9800) := P1
      3E 10 E0 00 F0 00 EA 01 98 # P1 := 0x10 (buttons); (0x9801) := P1
      18 EC)                     # JR main
# frames.gb (MBC1+RAM+BATTERY): its VBlank handler counts frames in the first byte of cartridge
# RAM, so the battery RAM changes in every frame and is never quiet long enough to be written.
FRAMES_HANDLER=(F5 FA 00 A0 3C EA 00 A0 F1 D9)  # PUSH AF; A := (0xA000) + 1; (0xA000) := A; POP AF; RETI
FRAMES_MAIN=(F3 31 FE FF 3E 91 E0 40            # DI; LD SP,0xFFFE; LCDC := 0x91
             3E 01 E0 FF FB 18 FE)              # IE := VBlank; EI; JR -2
mkdir -p "$WORK/roms"
writeRom "$WORK/roms/keys.gb" KEYS
placeBytes "$WORK/roms/keys.gb" 0x150 "${KEYS[@]}"
writeRom "$WORK/roms/frames.gb" FRAMES
placeBytes "$WORK/roms/frames.gb" 0x147 03 00 02
placeBytes "$WORK/roms/frames.gb" 0x40 "${FRAMES_HANDLER[@]}"
placeBytes "$WORK/roms/frames.gb" 0x150 "${FRAMES_MAIN[@]}"
export XDG_DATA_HOME=$WORK/data

startXvfb 1024x768x24
unset SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD
cd "$WORK" || exit 1

WINDOW=""
# startGame ROM [ARG...]: pelmora --scale 2 ROM, up to its window and its header report.
startGame() {
    local rom=$1
    shift
    startPelmora "$WORK/out" "$WORK/err" --scale 2 "$@" "$rom"
    WINDOW=$(searchWindow 20 --name '^Pelmora SDL$') || die "$rom: no window named 'Pelmora SDL'"
    for _ in $(seq 50); do
        grep -q "Game title" "$WORK/out" && break
        sleep 0.1
    done
    timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null || die "cannot focus the window"
}

# tileColour TILE: the colour in the middle of the top row's tile TILE (the picture at scale 2).
# shellcheck disable=SC2034  # SCREEN and WINDOW_ID are set by the eval, unused
tileColour() {
    local X Y WIDTH HEIGHT SCREEN WINDOW_ID
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    local x=$((X + (WIDTH - 320) / 2 + $1 * 16 + 8)) y=$((Y + (HEIGHT - 288) / 2 + 8))
    import -window root -crop "1x1+$x+$y" +repage txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1
}

# floodWhile WHAT ACTION KEY TILE COLOUR: 3 s of pointer motion at 1,000 a second over the window,
# ACTION (press or release) done on KEY one second in; once the motion has ended, the tile must
# show COLOUR soon: at once when the host gives the time (a backlog of queued motion would take
# seconds to drain), within 10 s in any case (a lost key never shows).
floodWhile() {
    local what=$1 action=$2 key=$3 tile=$4 colour=$5 seen="" ended waited
    startTimingWatch "$APP_PID" "$XVFB_PID"
    "$POINTER_FLOOD" "$WINDOW" 3 1000 "$action" "$key" 1 >"$WORK/flood.out" 2>&1 ||
        die "$what: pointerFlood failed: $(cat "$WORK/flood.out")"
    ended=$(date +%s%N)
    for _ in $(seq 100); do
        seen=$(tileColour "$tile")
        [ "$seen" = "$colour" ] && break
        sleep 0.1
    done
    waited=$((($(date +%s%N) - ended) / 1000000))
    [ "$seen" = "$colour" ] || die "$what: tile $tile still shows $seen 10 s after the motion ended"
    if [ "$waited" -gt 1500 ]; then
        if hostWasBusy; then
            skipTimed "$what: seen $waited ms after the motion ended, on a busy host: $HOST_LOAD"
        else
            fail "$what: seen only $waited ms after the motion ended (the host gave the time: $HOST_LOAD)"
        fi
    fi
    echo "ok: $what: seen $waited ms after the motion ended ($(cat "$WORK/flood.out"))"
}

# ---------------------------------------------------------------------------------------------
# A key pressed and released under a flood of pointer motion.
startGame "$WORK/roms/keys.gb"
[ "$(tileColour 0)" = "#FFFFFF" ] || sleep 1
[ "$(tileColour 0)" = "#FFFFFF" ] || die "before the motion: tile 0 shows $(tileColour 0)"
floodWhile "Right pressed during pointer motion" press Right 0 "#000000"
floodWhile "Right released during pointer motion" release Right 0 "#FFFFFF"
floodWhile "X pressed during pointer motion" press x 1 "#000000"
floodWhile "X released during pointer motion" release x 1 "#FFFFFF"
[ "$(tileColour 0)" = "#FFFFFF" ] || fail "after the motion: the direction latch is held"
kill -TERM "$APP_PID"
waitForExit 10 || die "SIGTERM after the motion: still running"
expectStatus "SIGTERM after the motion" 0

# ---------------------------------------------------------------------------------------------
# The display goes away (the X server ends) while a battery cartridge plays and changes its RAM
# in every frame: the RAM is written, one line says why, and the program ends with status 1 at
# once instead of waiting on the dead connection.
startGame "$WORK/roms/frames.gb"
sleep 1.5
[ -z "$(find "$WORK/data" -name battery.sav 2>/dev/null)" ] || die "the battery RAM was written while it kept changing"
kill -KILL "$XVFB_PID"
waitForExit 2 || die "the display went away: pelmora still runs 2 s later ($(ps -o pcpu= -p "$APP_PID")% of a core)"
expectStatus "the display went away" 1
save=$(find "$WORK/data" -name battery.sav)
if [ -z "$save" ]; then
    fail "the display went away: no battery file written"
else
    frames=$(od -An -tu1 -N1 "$save" | tr -d ' ')
    if [ "$(stat -c %s "$save")" != 8192 ] || [ "$frames" -eq 0 ]; then
        fail "the display went away: battery file of $(stat -c %s "$save") bytes, frame count $frames"
    fi
fi
grep -qx "pelmora: the connection to the display was lost" "$WORK/err" ||
    fail "the display went away: standard error says $(tail -2 "$WORK/err")"
[ "$(grep -vc -e "warning: .*checksum" -e "^pelmora: no sound: " "$WORK/err")" = 1 ] ||
    fail "the display went away: more than one line on standard error: $(cat "$WORK/err")"
echo "ok: the display went away: ended at once with status 1, the battery RAM written (frame count ${frames:-none})"

finish "all event checks passed"
