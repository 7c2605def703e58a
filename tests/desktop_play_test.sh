#!/usr/bin/env bash
# Playing in the real window, in one private Xvfb of 1024 x 768: the frame rate with the flip
# waiting and without, the CPU time of an idle game, fast-forward and its ceiling, pause and its
# caption, minimising, the window's size (ours, the user's, --scale and resized), fullscreen on and off
# (the pointer let go after it, Escape), the screenshot key's file and its message over the
# window, the window's icon, and the player's key file.
# The ROMs are picked through a stand-in zenity; the frame count is read from the window.
#   desktop_play_test.sh PELMORA PELMORA_HEADLESS FAKE_ZENITY FRAME_COUNT_TOOL
# Exits 77 (skipped) when a needed tool is missing, or when a rate fell short of its lower bound on a
# host that kept pelmora or the X server waiting for a processor (upper bounds are checked always).
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
HEADLESS=$(realpath "$2")
FAKE_ZENITY=$(realpath "$3")
FRAME_COUNT=$(realpath "$4")
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

requireTools Xvfb xdotool import convert compare identify xprop
makeWorkDir play

# ---------------------------------------------------------------------------------------------
# ROM fixtures (writeRom gives the entry jump to 0x0150 and the title; the code is placed over it)

# counter.gb: its VBlank handler counts frames in BC and shows the count in the top row of tiles,
# bit 15 first: tile 1 (all black) for a 1, tile 0 (white) for a 0. The main program waits in
# "JR -2" with only the VBlank interrupt enabled.
COUNTER_START=(F3 31 FE FF     # DI; LD SP,0xFFFE
               21 10 80 3E FF 0E 10  # HL := 0x8010 (tile 1); A := 0xFF; C := 16
               22 0D 20 FC     # loop: LD (HL+),A; DEC C; JR NZ,loop
               01 00 00        # BC := 0
               3E 91 E0 40     # LCDC := 0x91 (LCD, background, tiles at 0x8000)
               3E 01 E0 FF FB  # IE := VBlank; EI
               18 FE)          # JR -2
COUNTER_HANDLER=(03 21 00 98   # INC BC; HL := 0x9800
                 78 CD 10 02   # A := B; CALL bits
                 79 CD 10 02   # A := C; CALL bits
                 D9)           # RETI
COUNTER_BITS=(16 08            # bits: D := 8
              07 5F E6 01 22   # loop: RLCA; E := A; A := A & 1 (the bit shifted out); LD (HL+),A
              7B 15 20 F7      # A := E; DEC D; JR NZ,loop
              C9)              # RET

# still.gb: the same picture every frame. Tile 0, in every tile of the screen, has all four
# colours in each row (planes 0x0F/0x33 and 0x55/0xAA row by row).
STILL=(F3 31 FE FF 21 00 80)   # DI; LD SP,0xFFFE; HL := 0x8000
for _ in 1 2 3 4; do
    STILL+=(36 0F 23 36 33 23 36 55 23 36 AA 23)  # LD (HL),n; INC HL; ...
done
STILL+=(3E 91 E0 40 18 FE)    # LCDC := 0x91; JR -2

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

mkdir -p "$WORK/roms" "$WORK/home/Pictures" "$WORK/home/.config" "$WORK/bin"
writeRom "$WORK/roms/counter.gb" COUNTER
placeBytes "$WORK/roms/counter.gb" 0x40 C3 00 02  # VBlank vector: JP 0x0200
placeBytes "$WORK/roms/counter.gb" 0x150 "${COUNTER_START[@]}"
placeBytes "$WORK/roms/counter.gb" 0x200 "${COUNTER_HANDLER[@]}"
placeBytes "$WORK/roms/counter.gb" 0x210 "${COUNTER_BITS[@]}"
writeRom "$WORK/roms/keys.gb" KEYS
placeBytes "$WORK/roms/keys.gb" 0x150 "${KEYS[@]}"
writeRom "$WORK/roms/still.gb" STILL
placeBytes "$WORK/roms/still.gb" 0x150 "${STILL[@]}"
# shellcheck disable=SC2016  # the file holds $HOME itself, for pelmora to expand
echo 'XDG_PICTURES_DIR="$HOME/Pictures"' >"$WORK/home/.config/user-dirs.dirs"
cp "$FAKE_ZENITY" "$WORK/bin/zenity"

# What pelmora-headless shows of still.gb: the expected picture, unscaled.
"$HEADLESS" "$WORK/roms/still.gb" --frames 3 --screenshot "$WORK/still.png" >/dev/null ||
    die "pelmora-headless could not run still.gb"

# ---------------------------------------------------------------------------------------------
# A private X server of 1024 x 768; pelmora runs in $WORK, with the stand-in zenity first in PATH.
startXvfb 1024x768x24
export PATH="$WORK/bin:$PATH"
unset SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD SDL12COMPAT_SYNC_TO_VBLANK
unset XDG_PICTURES_DIR XDG_CONFIG_HOME FAKE_ZENITY_STATUS FAKE_ZENITY_LOG
cd "$WORK" || exit 1

RUN=0
WINDOW=""
# startGame ROM [VARIABLE=VALUE...]: starts pelmora on ROM (the chooser's answer) with the
# variables set, output in out.RUN and err.RUN, and waits for its window and its header report.
startGame() {
    local rom=$1
    shift
    RUN=$((RUN + 1))
    echo "$WORK/roms/$rom" >"$WORK/answer.$RUN"
    RUN_PREFIX=(env FAKE_ZENITY_ANSWER="$WORK/answer.$RUN" "$@")
    startPelmora "$WORK/out.$RUN" "$WORK/err.$RUN"
    WINDOW=$(searchWindow 10 --name '^Pelmora SDL$')
    if [ -z "$WINDOW" ]; then
        pelmoraRunning || die "run $RUN: the program ended"
        die "run $RUN: no window named 'Pelmora SDL'"
    fi
    for _ in $(seq 50); do
        grep -q "Game title" "$WORK/out.$RUN" && break
        sleep 0.1
    done
    sleep 0.5  # the first frames
}

# expectExit WHAT: waits up to 5 s for the program to end and checks its status.
expectExit() {
    waitForExit 5 || die "$1: the program is still running"
    [ "$STATUS" -eq 0 ] || die "$1: exit status $STATUS, expected 0"
    echo "ok: $1 ends the program with status 0"
}

keys() {
    timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null || die "cannot focus the window"
    xdotool "$@"
}

# expectGeometry WHAT WIDTH HEIGHT: waits up to 3 s for the window's size.
expectGeometry() {
    local what=$1 X Y WIDTH HEIGHT SCREEN WINDOW_ID
    for _ in $(seq 30); do
        eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
        [ "$WIDTH" = "$2" ] && [ "$HEIGHT" = "$3" ] && break
        sleep 0.1
    done
    if [ "$WIDTH" != "$2" ] || [ "$HEIGHT" != "$3" ]; then
        die "$what: window ${WIDTH}x${HEIGHT}, expected $2x$3"
    fi
    echo "ok: $what: window ${WIDTH}x${HEIGHT}"
}

# expectPicture WHAT SCALE: the window shows still.gb's picture scaled by SCALE, centred in the
# window, pixel for pixel (where it lies on the screen; the window need not be at 0,0).
# shellcheck disable=SC2034  # SCREEN and WINDOW_ID are set by the eval, unused
expectPicture() {
    local what=$1 scale=$2 X Y WIDTH HEIGHT SCREEN WINDOW_ID
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    local left=$((X + (WIDTH - 160 * scale) / 2)) top=$((Y + (HEIGHT - 144 * scale) / 2))
    local width=$((160 * scale)) height=$((144 * scale))
    [ $((left + width)) -gt 1024 ] && width=$((1024 - left))
    [ $((top + height)) -gt 768 ] && height=$((768 - top))
    convert "$WORK/still.png" -scale "$((scale * 100))%" -crop "${width}x${height}+0+0" +repage \
        "$WORK/expected.png" || die "convert failed"
    local differ=""
    for _ in $(seq 12); do  # up to 3.6 s: a message on screen goes after about 2 s
        import -window root -crop "${width}x${height}+${left}+${top}" +repage "$WORK/seen.png" 2>/dev/null
        differ=$(compare -metric AE "$WORK/seen.png" "$WORK/expected.png" null: 2>&1)
        [ "$differ" = "0" ] && break
        sleep 0.3
    done
    [ "$differ" = "0" ] || die "$what: $differ pixels differ from pelmora-headless's picture scaled by $scale"
    echo "ok: $what: the picture scaled by $scale, centred and sharp (${width}x${height} compared)"
}

pictureCount() {  # files in the screenshot folder
    find "$HOME/Pictures" -mindepth 1 -maxdepth 1 | wc -l
}

cpuTicks() {  # user + system time of the program so far, in clock ticks
    awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"
}

# measureFrames WHAT SECONDS: measures the frame rate over SECONDS into RATE and the CPU used
# meanwhile into CPU, with the timing watch on pelmora and the X server for the same time.
RATE=""
CPU=""
ELAPSED=""
measureFrames() {
    local what=$1 seconds=$2 before after
    before=$(cpuTicks)
    startTimingWatch "$APP_PID" "$XVFB_PID"
    read -r _ _ ELAPSED RATE < <("$FRAME_COUNT" "$WINDOW" "$seconds") || die "$what: cannot read the count"
    after=$(cpuTicks)
    CPU=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$ELAPSED" \
        'BEGIN { printf "%.1f", 100 * t / hz / s }')
}

# measureRate WHAT SECONDS LOW HIGH: the frame rate over SECONDS is at most HIGH (always) and at
# least LOW (skipped when the host kept pelmora or the X server waiting; see expectAtLeast).
measureRate() {
    measureFrames "$1" "$2"
    awk -v r="$RATE" -v h="$4" 'BEGIN { exit !(r <= h) }' ||
        die "$1: $RATE frames per second over $ELAPSED s, more than $4"
    expectAtLeast "$1" "$RATE" "$3" ||
        die "$1: $RATE frames per second over $ELAPSED s, expected at least $3 (the host gave the time: $HOST_LOAD)"
    [ "${SKIPPED_CHECKS[*]}" != "" ] && [[ "${SKIPPED_CHECKS[-1]}" == "$1: $RATE "* ]] && return
    hostWasBusy
    echo "ok: $1: $RATE frames per second over $ELAPSED s (CPU ${CPU}% of a core; $HOST_LOAD)"
}

# measureSteadyRate WHAT: the rate over 5 s within 2% of 59.7275. A rate under the band is
# measured once more before its check counts.
measureSteadyRate() {
    measureFrames "$1" 5
    if awk -v r="$RATE" -v l="$LOW" 'BEGIN { exit !(r < l) }'; then
        echo "note: $1: $RATE frames per second over $ELAPSED s; measuring again"
    else
        awk -v r="$RATE" -v h="$HIGH" 'BEGIN { exit !(r <= h) }' ||
            die "$1: $RATE frames per second over $ELAPSED s, more than $HIGH"
        hostWasBusy
        echo "ok: $1: $RATE frames per second over $ELAPSED s (CPU ${CPU}% of a core; $HOST_LOAD)"
        return
    fi
    measureRate "$1" 5 $LOW $HIGH
}

# An idle game (the CPU waits for each VBlank) costs little: the bound only catches a busy wait
# or an unpaced loop, which cost a whole core.
expectIdleCpu() {
    awk -v c="$CPU" 'BEGIN { exit !(c < 50) }' || die "$1: an idle game used ${CPU}% of a core"
}

# Bounds: within 2% of 59.7275 (a display up to 1.5% faster than the Game Boy may pace the flips).
LOW=58.53
HIGH=60.92

# ---------------------------------------------------------------------------------------------
# Run 1: none of our variables set. The window is 4 times the picture (3/4 of 768 is 576 = 4 x
# 144), sharp; F10 writes the picture; F11 and Alt+Enter switch fullscreen on and off.
startGame still.gb
expectGeometry "default window size on a 1024x768 screen" 640 576
# The window's icon is data/pelmora.svg's picture, 64 x 64 (0xAARRGGBB): transparent at the
# corner, the screen's green at (22, 12), a button's colour at (42, 41).
read -r -a ICON < <(xprop -id "$WINDOW" -f _NET_WM_ICON 32x ' $0+' _NET_WM_ICON | tr -d ',' | cut -d' ' -f2-)
[ "${ICON[0]:-}" = 0x40 ] && [ "${ICON[1]}" = 0x40 ] || die "icon: ${ICON[*]:0:2}, expected 64 x 64"
[ "${ICON[2]}" = 0x0 ] && [ "${ICON[$((2 + 12 * 64 + 22))]}" = 0xff9bbc0f ] &&
    [ "${ICON[$((2 + 41 * 64 + 42))]}" = 0xff8b1e4a ] || die "icon: not Pelmora's picture"
echo "ok: the window's icon is Pelmora's, 64 x 64"
expectPicture "default window" 4

keys key F10
for _ in $(seq 30); do
    grep -q "screenshot saved to" "$WORK/err.$RUN" && break
    sleep 0.1
done
SHOT=$(sed -n 's/^pelmora: screenshot saved to //p' "$WORK/err.$RUN")
[ -n "$SHOT" ] || die "F10: no screenshot reported"
case "$SHOT" in
"$HOME/Pictures/STILL-"????????-??????.png) ;;
*) die "F10: screenshot at $SHOT, expected $HOME/Pictures/STILL-DATE-TIME.png" ;;
esac
[ "$(identify -format '%wx%h' "$SHOT")" = "640x576" ] || die "F10: $(identify "$SHOT")"
convert "$WORK/still.png" -scale 400% "$WORK/still4.png"
DIFFER=$(compare -metric AE "$SHOT" "$WORK/still4.png" null: 2>&1)
[ "$DIFFER" = "0" ] || die "F10: $DIFFER pixels differ from pelmora-headless --screenshot scaled by 4"
[ "$(pictureCount)" -eq 1 ] || die "F10: $(ls -A "$HOME/Pictures")"
echo "ok: F10 wrote $(basename "$SHOT"): pelmora-headless's picture scaled by 4"
# Its message is over the window's picture (the file above is clean), and goes again.
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
import -window root -crop "640x576+${X}+${Y}" +repage "$WORK/message.png" 2>/dev/null
DIFFER=$(compare -metric AE "$WORK/message.png" "$WORK/still4.png" null: 2>&1)
[ "$DIFFER" != "0" ] || die "F10: no message over the picture"
echo "ok: F10's message shown over the window's picture ($DIFFER pixels)"
expectPicture "the window once the message has gone" 4
keys key F10
for _ in $(seq 30); do
    [ "$(grep -c "screenshot saved to" "$WORK/err.$RUN")" -ge 2 ] && break
    sleep 0.1
done
[ "$(pictureCount)" -eq 2 ] || die "F10 again: $(ls -A "$HOME/Pictures")"
[ "$(compare -metric AE "$SHOT" "$WORK/still4.png" null: 2>&1)" = "0" ] || die "F10 again changed the first file"
echo "ok: F10 again wrote a second file beside the first"
# Paused, the window shows a mark in its corner, but F10 writes the picture alone.
keys key p
keys key F10
for _ in $(seq 30); do
    [ "$(grep -c "screenshot saved to" "$WORK/err.$RUN")" -ge 3 ] && break
    sleep 0.1
done
SHOT=$(sed -n 's/^pelmora: screenshot saved to //p' "$WORK/err.$RUN" | tail -1)
[ "$(compare -metric AE "$SHOT" "$WORK/still4.png" null: 2>&1)" = "0" ] || die "F10 while paused: the file is not the picture alone"
sleep 2.3  # the messages gone; the mark stays
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
import -window root -crop "640x576+${X}+${Y}" +repage "$WORK/paused.png" 2>/dev/null
DIFFER=$(compare -metric AE "$WORK/paused.png" "$WORK/still4.png" null: 2>&1)
[ "$DIFFER" != "0" ] || die "paused: no mark over the window's picture"
echo "ok: paused: a mark over the window's picture ($DIFFER pixels), none in the F10 file"
keys key p

keys key F11
expectGeometry "F11: fullscreen" 1024 768
expectPicture "fullscreen" 5
keys key alt+Return
expectGeometry "Alt+Enter: back in the window" 640 576
expectPicture "window after fullscreen" 4
keys key alt+Return
expectGeometry "Alt+Enter: fullscreen" 1024 768
keys key F11
expectGeometry "F11: back in the window" 640 576
# Fullscreen grabs the pointer; back in the window it must reach the rest of the screen again (a
# window manager's title bar). A grabbed pointer is held at the window's edge. The release follows
# the window's new size by a moment, so a busy machine may see the size before it: tried for 3 s.
for _ in $(seq 30); do
    xdotool mousemove 1000 750
    POINTER=$(xdotool getmouselocation | cut -d' ' -f1-2)
    [ "$POINTER" = "x:1000 y:750" ] && break
    sleep 0.1
done
[ "$POINTER" = "x:1000 y:750" ] || die "after fullscreen and back, the pointer is held in the window ($POINTER)"
echo "ok: after fullscreen and back, the pointer leaves the window"
# Escape leaves fullscreen, and in the window does nothing.
keys key F11
expectGeometry "F11: fullscreen again" 1024 768
keys key Escape
expectGeometry "Escape: back in the window" 640 576
keys key Escape
sleep 0.5
pelmoraRunning || die "Escape in the window ended the program"
expectGeometry "Escape in the window: nothing" 640 576
[ "$(xdotool getwindowname "$WINDOW")" = "Pelmora SDL" ] || die "Escape: caption '$(xdotool getwindowname "$WINDOW")'"
keys key F12
expectExit "F12"

# Run 2: the user's own scale is kept (scale 2), the picture still in whole pixels. The window
# resized by the player shows the picture scaled by the largest whole number that fits, centred
# on black, pixel for pixel.
startGame still.gb SDL12COMPAT_WINDOW_SCALING=2 SDL12COMPAT_SCALE_METHOD=linear
expectGeometry "SDL12COMPAT_WINDOW_SCALING=2 kept" 320 288
expectPicture "SDL12COMPAT_WINDOW_SCALING=2" 2
xdotool windowsize "$WINDOW" 700 500
expectGeometry "resized" 700 500
expectPicture "resized to 700x500" 3
eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
[ "$(import -window root -crop "1x1+$((X + 5))+$((Y + 5))" +repage txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1)" = "#000000" ] ||
    die "resized: the window is not black around the picture"
xdotool windowsize "$WINDOW" 170 150
expectGeometry "resized to 170x150" 170 150
expectPicture "resized to 170x150" 1
kill -TERM "$APP_PID"
expectExit "SIGTERM"

# Run 2b: --scale 3 on the command line, with the ROM named there too, wins over the variable.
RUN=$((RUN + 1))
RUN_PREFIX=(env SDL12COMPAT_WINDOW_SCALING=2)
startPelmora "$WORK/out.$RUN" "$WORK/err.$RUN" --scale 3 "$WORK/roms/still.gb"
WINDOW=$(searchWindow 10 --name '^Pelmora SDL$') || die "--scale 3: no window"
expectGeometry "--scale 3 over SDL12COMPAT_WINDOW_SCALING=2" 480 432
expectPicture "--scale 3" 3
kill -TERM "$APP_PID"
expectExit "SIGTERM after --scale 3"
# --scale 6 would make a window of 960 x 864 on a screen of 1024 x 768: refused, naming 5.
RUN=$((RUN + 1))
RUN_PREFIX=()
startPelmora "$WORK/out.$RUN" "$WORK/err.$RUN" --scale 6 "$WORK/roms/still.gb"
waitForExit 10 || die "--scale 6: still running"
expectStatus "--scale 6 on a 1024x768 screen" 2
grep -q "^pelmora: --scale 6 does not fit the screen of 1024x768: the largest that fits is 5$" "$WORK/err.$RUN" ||
    die "--scale 6: standard error says $(cat "$WORK/err.$RUN")"
echo "ok: --scale 6 on a 1024x768 screen refused, naming 5"

# Run 3: the flip waits for the display (the program's default). Then fast-forward while Tab is
# held, and pause.
startGame counter.gb
measureSteadyRate "flip waiting"
expectIdleCpu "flip waiting"
keys keydown Tab
sleep 0.3
# Fast-forward's ceiling: 4 x 59.7275 = 238.91 frames per second. The count is read from a
# picture shown every 50 ms, so each reading may be 12 frames behind: 3 s keep that under 2%.
measureRate "Tab held: fast-forward at 4x" 3 227 246.1
keys keyup Tab
sleep 0.3
measureRate "Tab released" 2 57 62.5
keys key p
sleep 0.3
[ "$(xdotool getwindowname "$WINDOW")" = "Pelmora SDL (paused)" ] ||
    die "P: caption '$(xdotool getwindowname "$WINDOW")'"
echo "ok: P: caption 'Pelmora SDL (paused)'"
measureRate "paused" 1 0 0
awk -v c="$CPU" 'BEGIN { exit !(c < 10) }' || die "paused: ${CPU}% of a core"
keys key p
sleep 0.3
[ "$(xdotool getwindowname "$WINDOW")" = "Pelmora SDL" ] || die "P again: caption '$(xdotool getwindowname "$WINDOW")'"
measureRate "P again: running" 1 55 64.5
# Minimised (a window manager unmaps the window it iconifies), the game pauses: no frame runs,
# the caption says so; shown again, it runs.
xdotool windowunmap "$WINDOW"
sleep 0.5
[ "$(xdotool getwindowname "$WINDOW")" = "Pelmora SDL (paused)" ] ||
    die "minimised: caption '$(xdotool getwindowname "$WINDOW")'"
BEFORE=$(cpuTicks)
sleep 1
awk -v t=$(($(cpuTicks) - BEFORE)) -v hz="$(getconf CLK_TCK)" 'BEGIN { exit !(t / hz < 0.1) }' ||
    die "minimised: $(($(cpuTicks) - BEFORE)) clock ticks of CPU in a second"
echo "ok: minimised: paused, caption 'Pelmora SDL (paused)', no CPU spent"
xdotool windowmap "$WINDOW"
sleep 0.5
[ "$(xdotool getwindowname "$WINDOW")" = "Pelmora SDL" ] || die "shown again: caption '$(xdotool getwindowname "$WINDOW")'"
measureRate "shown again: running" 1 55 64.5
keys key p
sleep 0.3
keys key F12
expectExit "F12 while paused"

# Run 4: a flip that does not wait: the pacing alone holds the rate.
startGame counter.gb SDL12COMPAT_SYNC_TO_VBLANK=0
measureSteadyRate "flip not waiting"
expectIdleCpu "flip not waiting"
keys key p
sleep 0.3
kill -TERM "$APP_PID"
expectExit "SIGTERM while paused"

# Run 5: the player's key file: Right on D, A on J; its bad lines are named and change nothing
# (Select stays on the A key). keys.gb shows the latches in its top-left tiles.
mkdir -p "$HOME/.config/pelmora"
printf '%s\n' '# my keys' 'right = d' 'a = j' 'bogus' 'select = nokey' >"$HOME/.config/pelmora/keys.conf"
startGame keys.gb
grep -q "keys.conf' line 4: no '=' (expected ACTION = KEYS); its keys keep their defaults" "$WORK/err.$RUN" &&
    grep -q "keys.conf' line 5: unknown key 'nokey'; its keys keep their defaults" "$WORK/err.$RUN" ||
    die "key file: the bad lines are not named: $(cat "$WORK/err.$RUN")"
echo "ok: key file: each bad line named with its reason"
# expectTile WHAT TILE COLOUR: the tile's middle shows COLOUR (#000000 or #FFFFFF) within 2 s.
# shellcheck disable=SC2034  # SCREEN and WINDOW_ID are set by the eval, unused
expectTile() {
    local X Y WIDTH HEIGHT SCREEN WINDOW_ID seen=""
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    local x=$((X + (WIDTH - 640) / 2 + $2 * 32 + 16)) y=$((Y + (HEIGHT - 576) / 2 + 16))
    for _ in $(seq 20); do
        seen=$(import -window root -crop "1x1+$x+$y" +repage txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1)
        [ "$seen" = "$3" ] && break
        sleep 0.1
    done
    [ "$seen" = "$3" ] || die "$1: tile $2 shows $seen, expected $3"
    echo "ok: $1"
}
expectTile "key file: nothing held" 0 "#FFFFFF"
keys keydown d
expectTile "key file: D is Right" 0 "#000000"
keys keyup d
expectTile "key file: D released" 0 "#FFFFFF"
keys keydown Right
sleep 0.3
expectTile "key file: the Right arrow is no longer Right" 0 "#FFFFFF"
keys keyup Right
keys keydown j
expectTile "key file: J is A" 1 "#000000"
keys keyup j
expectTile "key file: J released" 1 "#FFFFFF"
keys keydown a
expectTile "key file: a bad line keeps the default: A is still Select" 1 "#000000"
keys keyup a
keys key F12
expectExit "F12 with a key file"
rm -r "$HOME/.config/pelmora"

finish "all play checks passed"
