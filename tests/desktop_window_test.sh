#!/usr/bin/env bash
# The real program in a real window: a private Xvfb, the real zenity driven with xdotool to pick
# a ROM, game keys whose effect is read back from screenshots, F1 loading another ROM that shows
# which cycle budgets F2/F3 have put in force,
# and F12, the window's close request and SIGTERM each ending the program with status 0.
#   desktop_window_test.sh PELMORA CLOSE_WINDOW_TOOL
# Exits 77 (skipped) when a needed tool is missing or Xvfb cannot start.
set -u
PELMORA=$(realpath "$1")
CLOSE_WINDOW=$(realpath "$2")

for tool in Xvfb xdotool import convert zenity timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (Debian: xvfb xdotool imagemagick zenity)"
        exit 77
    fi
done

WORK=$(mktemp -d /tmp/pelmora-window-XXXXXX)
XVFB_PID=
APP_PID=

# Ends what this test started, by process id: the program, its zenity, the X server.
cleanup() {
    if [ -n "$APP_PID" ]; then
        for child in $(pgrep -P "$APP_PID" 2>/dev/null); do
            kill -KILL "$child" 2>/dev/null
        done
        kill -KILL "$APP_PID" 2>/dev/null
    fi
    if [ -n "$XVFB_PID" ]; then
        kill -TERM "$XVFB_PID" 2>/dev/null
        sleep 0.2
        kill -KILL "$XVFB_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

die() {
    echo "FAIL: $*"
    for f in "$WORK"/out.* "$WORK"/err.*; do
        [ -s "$f" ] && { echo "--- $f"; cat "$f"; echo; }
    done
    exit 1
}

# ---------------------------------------------------------------------------------------------
# ROM fixtures. writeRom FILE TITLE: a 32 KiB ROM with "NOP; JP 0x0150" at 0x0100, the title at
# 0x0134 and size code 0. placeAt FILE OFFSET BYTE...: the given bytes (hex) from OFFSET on.
writeRom() {
    head -c 32768 /dev/zero >"$1"
    printf '\x00\xC3\x50\x01' | dd of="$1" bs=1 seek=$((0x100)) conv=notrunc status=none
    printf '%s' "$2" | dd of="$1" bs=1 seek=$((0x134)) conv=notrunc status=none
}
placeAt() {
    local file=$1 offset=$2 code=""
    shift 2
    for byte in "$@"; do
        code+="\\x$byte"
    done
    printf "$code" | dd of="$file" bs=1 seek=$((offset)) conv=notrunc status=none
}
# Both programs paint tile 0, which the all-zero tile map shows in every tile of the screen.
START=(F3 31 FE FF 3E 91 E0 40)          # DI; LD SP,0xFFFE; LD A,0x91; LDH (LCDC),A

# keys.gb: every frame reads the buttons and the directions through P1. Button A (X) held makes
# the low bit plane all ones (colour 1, red); Down held makes the high bit plane 0xF8 (colour 2,
# orange, in the left five columns of each tile). Nothing held leaves colour 0: white.
KEYS_LOOP=(3E 10 E0 00 F0 00 E6 01 3D 47   # select buttons; A := (P1 & 1) - 1; B := A
           3E 20 E0 00 F0 00 E6 08 C6 F8 4F # select directions; C := (P1 & 8) + 0xF8
           21 00 80)                        # LD HL,0x8000
for row in 1 2 3 4 5 6 7 8; do
    KEYS_LOOP+=(70 23 71 23)                # LD (HL),B; INC HL; LD (HL),C; INC HL
done
KEYS_LOOP+=(18 $(printf '%02X' $((256 - ${#KEYS_LOOP[@]} - 2))))  # JR back to the loop's start

# meter.gb: counts INC DE; JR (4 units a round) between VBlank interrupts, about 17,600 rounds
# in a frame of the normal budgets (D about 0x44-0x46) and 3,700 with the fast ones (D about
# 0x0E-0x10). The VBlank handler paints D's bit 6 as the low plane, turned into 0x00 (normal) or
# 0xC0 (fast), over a high plane of 0xFF: all orange (colour 2) with the normal budgets; the
# two left columns of each tile black (colour 3) with the fast ones.
METER_MAIN=(3E 01 E0 FF FB 11 00 00 13 18 FD)  # IE := VBlank; EI; DE := 0; INC DE; JR -3
METER_HANDLER=(7A E6 40 C6 C0 21 00 80)        # A := (D & 0x40) + 0xC0; HL := 0x8000
for row in 1 2 3 4 5 6 7 8; do
    METER_HANDLER+=(77 23 36 FF 23)            # LD (HL),A; INC HL; LD (HL),0xFF; INC HL
done
METER_HANDLER+=(11 00 00 D9)                   # DE := 0; RETI

mkdir -p "$WORK/roms" "$WORK/home"
writeRom "$WORK/roms/keys.gb" KEYTEST
placeAt "$WORK/roms/keys.gb" 0x150 "${START[@]}" "${KEYS_LOOP[@]}"
writeRom "$WORK/roms/meter.gb" METERTEST
placeAt "$WORK/roms/meter.gb" 0x40 C3 00 02  # VBlank vector: JP 0x0200
placeAt "$WORK/roms/meter.gb" 0x150 "${START[@]}" "${METER_MAIN[@]}"
placeAt "$WORK/roms/meter.gb" 0x200 "${METER_HANDLER[@]}"

# ---------------------------------------------------------------------------------------------
# A private X server. -noreset keeps it up when SDL's probe connection closes.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
    grep -q '^[0-9]' "$WORK/display" 2>/dev/null && break
    sleep 0.1
done
if ! grep -q '^[0-9]' "$WORK/display"; then
    echo "SKIPPED: Xvfb could not start an X server: $(tail -n 1 "$WORK/xvfb.log")"
    exit 77
fi
export DISPLAY=":$(head -1 "$WORK/display")"
export HOME="$WORK/home" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL12COMPAT_WINDOW_SCALING SDL12COMPAT_SCALE_METHOD

RUN=0
startPelmora() {
    RUN=$((RUN + 1))
    (cd "$WORK/roms" && exec "$PELMORA" >"$WORK/out.$RUN" 2>"$WORK/err.$RUN") &
    APP_PID=$!
}

# Waits up to 15 s for the program to end and checks its status.
expectExit() {
    local what=$1 expected=$2
    for _ in $(seq 150); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$APP_PID" 2>/dev/null && die "$what: the program is still running"
    wait "$APP_PID"
    local status=$?
    APP_PID=
    [ "$status" -eq "$expected" ] || die "$what: exit status $status, expected $expected"
    echo "ok: $what ends with status $status"
}

# Picks FILE in zenity's chooser: Ctrl+L opens the location field, where the path is typed.
# Retried when the dialog was not ready for the keys.
chooseFile() {
    local file=$1 dialog=""
    for attempt in 1 2 3; do
        dialog=$(searchWindow 30 --onlyvisible --class zenity)
        [ -n "$dialog" ] || die "no zenity dialog appeared ($(tail -3 "$WORK/xdotool.log" 2>/dev/null))"
        sleep 1
        timeout 10 xdotool windowfocus --sync "$dialog" 2>/dev/null
        xdotool key --clearmodifiers ctrl+l
        sleep 0.5
        xdotool type --delay 30 "$file"
        sleep 0.5
        xdotool key Return
        for _ in $(seq 50); do
            pgrep -P "$APP_PID" -x zenity >/dev/null || return 0
            sleep 0.1
        done
        echo "note: the dialog is still open after attempt $attempt; trying again"
        xdotool key --clearmodifiers ctrl+a BackSpace
    done
    die "could not choose $file in zenity"
}

# searchWindow SECONDS XDOTOOL-SEARCH-ARGS...: polls for a window (a single search can fail
# with an X error when some window vanishes while it looks). Prints the first match.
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

WINDOW=""
findWindow() {
    WINDOW=$(searchWindow 20 --name '^Pelmora SDL$')
    if [ -z "$WINDOW" ]; then
        kill -0 "$APP_PID" 2>/dev/null || echo "the program has ended"
        die "no window named 'Pelmora SDL' ($(tail -3 "$WORK/xdotool.log" 2>/dev/null))"
    fi
}

focusWindow() {
    timeout 10 xdotool windowfocus --sync "$WINDOW" 2>/dev/null || die "cannot focus the window"
}

# colourAt X Y: the colour of the window's pixel (X, Y) as #RRGGBB.
colourAt() {
    local X Y WIDTH HEIGHT SCREEN WINDOW_ID
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$WORK/shot.png" 2>/dev/null || return
    convert "$WORK/shot.png" -crop "1x1+$1+$2" +repage -depth 8 txt:- 2>/dev/null |
        grep -o '#[0-9A-Fa-f]\{6\}' | head -1 | tr 'a-f' 'A-F'
}

# expectColours WHAT X Y COLOUR [X Y COLOUR...]: waits up to 10 s for every listed pixel.
expectColours() {
    local what=$1
    shift
    local seen=""
    for _ in $(seq 50); do
        seen=""
        local all=1 args=("$@")
        for ((i = 0; i < ${#args[@]}; i += 3)); do
            local colour
            colour=$(colourAt "${args[i]}" "${args[i + 1]}")
            seen+=" (${args[i]},${args[i + 1]})=$colour"
            [ "$colour" = "${args[i + 2]}" ] || all=0
        done
        if [ $all -eq 1 ]; then
            echo "ok: $what:$seen"
            return 0
        fi
        sleep 0.2
    done
    die "$what: expected $*, saw$seen"
}

WHITE='#FFFFFF'    # pixel value 255, colour 0 left undrawn
RED='#FF0000'      # pixel value 224, colour 1
ORANGE='#DB4900'   # pixel value 200, colour 2
BLACK='#000000'    # pixel value 0, colour 3

# ---------------------------------------------------------------------------------------------
# Run 1: keys, F2/F3, F1, F12.
startPelmora
findWindow
chooseFile "$WORK/roms/keys.gb"
grep -q "Game title:             KEYTEST" "$WORK/out.1" || sleep 1
grep -q "Game title:             KEYTEST" "$WORK/out.1" || die "no header report for keys.gb"
expectColours "nothing held" 1 1 "$WHITE" 6 70 "$WHITE" 158 142 "$WHITE"

pressAndRelease() {  # pressAndRelease WHAT: X shows red while held, white after
    focusWindow
    xdotool keydown x
    expectColours "X held ($1)" 1 1 "$RED" 6 70 "$RED" 158 142 "$RED"
    xdotool keyup x
    expectColours "X released ($1)" 1 1 "$WHITE" 6 70 "$WHITE"
}
pressAndRelease "normal budgets"
focusWindow
xdotool keydown Down
expectColours "Down held" 1 1 "$ORANGE" 4 70 "$ORANGE" 6 70 "$WHITE" 156 142 "$ORANGE"
xdotool keyup Down
expectColours "Down released" 1 1 "$WHITE" 4 70 "$WHITE"

# F2 speeds the frames up, and F1 loads meter.gb, which shows which budgets are in force: the
# fast ones survive the reload, F3 brings the normal ones back, F2 the fast ones again.
focusWindow
xdotool key F2
pressAndRelease "after F2"
focusWindow
xdotool key F1
chooseFile "$WORK/roms/meter.gb"
grep -q "Game title:             METERTEST" "$WORK/out.1" || die "no header report for meter.gb"
expectColours "meter.gb after F1, fast budgets" 0 0 "$BLACK" 1 70 "$BLACK" 2 0 "$ORANGE" 159 143 "$ORANGE"
focusWindow
xdotool key F3
expectColours "meter.gb after F3, normal budgets" 0 0 "$ORANGE" 1 70 "$ORANGE" 2 0 "$ORANGE"
focusWindow
xdotool key F2
expectColours "meter.gb after F2, fast budgets" 0 0 "$BLACK" 1 70 "$BLACK" 2 0 "$ORANGE"

focusWindow
xdotool key F12
expectExit "F12" 0

# Run 2: the window's close request.
startPelmora
findWindow
chooseFile "$WORK/roms/keys.gb"
expectColours "second run" 1 1 "$WHITE"
"$CLOSE_WINDOW" "$WINDOW" || die "could not send the close request"
expectExit "the close request" 0

# Run 3: SIGTERM, as the session ending would send it.
startPelmora
findWindow
chooseFile "$WORK/roms/keys.gb"
expectColours "third run" 1 1 "$WHITE"
kill -TERM "$APP_PID"
expectExit "SIGTERM" 0

echo "all window checks passed"
