#!/usr/bin/env bash
# The real program in a real window: a private Xvfb, the real zenity driven with xdotool to pick
# a ROM, game keys whose effect is read back from screenshots, F1 loading another ROM that shows
# which cycle budgets F2/F3 have put in force (the window drawn again while its chooser is open),
# and F12, the window's close request, SIGTERM and SIGHUP each ending the program with status 0.
# Then the command line (a good file, a missing one, a folder, each with its notice), the chooser
# (its title, the folder it opens in, the names each filter lists) and termination signals while
# the chooser or the notice is open.
#   desktop_window_test.sh PELMORA CLOSE_WINDOW_TOOL FAIL_SECOND_OPEN_LIBRARY
# Exits 77 (skipped) when a needed tool is missing or Xvfb cannot start.
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
CLOSE_WINDOW=$(realpath "$2")
FAIL_SECOND_OPEN=$(realpath "$3")
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

requireTools Xvfb xdotool import convert zenity timeout
makeWorkDir window

# ---------------------------------------------------------------------------------------------
# ROM fixtures (writeRom, placeBytes: tests/desktopTestLib.sh).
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
KEYS_LOOP+=(18 "$(printf '%02X' $((256 - ${#KEYS_LOOP[@]} - 2)))")  # JR back to the loop's start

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

mkdir -p "$WORK/roms"
writeRom "$WORK/roms/keys.gb" KEYTEST
placeBytes "$WORK/roms/keys.gb" 0x150 "${START[@]}" "${KEYS_LOOP[@]}"
writeRom "$WORK/roms/meter.gb" METERTEST
placeBytes "$WORK/roms/meter.gb" 0x40 C3 00 02  # VBlank vector: JP 0x0200
placeBytes "$WORK/roms/meter.gb" 0x150 "${START[@]}" "${METER_MAIN[@]}"
placeBytes "$WORK/roms/meter.gb" 0x200 "${METER_HANDLER[@]}"

# The chooser's folders: start/ (the current folder at start-up) holds start.gb; pick/ holds the
# names the filters tell apart. Each file is a ROM whose title is its own name, so the header
# report says which file the dialog gave.
PICK_ROM_FILES=(a.gb B.GB c.Gb)
PICK_OTHER_FILES=(noext d.bin)
mkdir -p "$WORK/start" "$WORK/pick"
writeRom "$WORK/start/start.gb" START
for name in "${PICK_ROM_FILES[@]}" "${PICK_OTHER_FILES[@]}"; do
    writeRom "$WORK/pick/$name" "$name"
done

# ---------------------------------------------------------------------------------------------
startXvfb 1280x1024x24  # room for zenity's dialog (1096 x 822)
unset SDL12COMPAT_SCALE_METHOD
export SDL12COMPAT_WINDOW_SCALING=1  # the pixel positions below are the picture's own
# A background job of a script starts with SIGINT ignored; pelmora must see signals as a user's.
RUN_PREFIX=(env --default-signal=INT)

RUN=0
# startRun [ARG...]: starts pelmora in the current folder; its output goes to out.N and err.N.
startRun() {
    RUN=$((RUN + 1))
    startPelmora "$WORK/out.$RUN" "$WORK/err.$RUN" "$@"
}

# expectExit WHAT STATUS [SECONDS]: waits (15 s unless told) for the program's end and checks
# its status.
expectExit() {
    local what=$1 expected=$2
    waitForExit "${3:-15}" || die "$what: the program is still running after ${3:-15} s"
    [ "$STATUS" = "$expected" ] || die "$what: exit status $STATUS, expected $expected"
    echo "ok: $what ends with status $STATUS"
}

# zenityChild: the process id of the program's zenity child, if one runs.
zenityChild() {
    pgrep -P "$APP_PID" -x zenity 2>/dev/null | head -1
}

# endsPromptly WHAT SIGNAL ZENITY_PID: SIGNAL must end the program with status 0 within a second,
# and leave the zenity child (when one was open) ended.
endsPromptly() {
    local what=$1 signal=$2 zenity=${3:-}
    stopPelmora "$signal" 1 || die "$what: still running 1 s after SIG$signal"
    [ "$STATUS" = 0 ] || die "$what: exit status $STATUS after SIG$signal, expected 0"
    if [ -n "$zenity" ] && processAlive "$zenity"; then
        die "$what: zenity ($zenity) was left behind"
    fi
    echo "ok: SIG$signal $what ends the program with status 0 within a second${zenity:+, and its zenity}"
}

# Picks FILE in zenity's chooser: Ctrl+L opens the location field, where the path is typed.
# Retried when the dialog was not ready for the keys.
chooseFile() {
    local file=$1 dialog=""
    for attempt in 1 2 3 4; do
        dialog=$(searchWindow 30 --onlyvisible --class zenity)
        [ -n "$dialog" ] || die "no zenity dialog appeared ($(tail -3 "$WORK/xdotool.log" 2>/dev/null))"
        sleep 1
        timeout 10 xdotool windowfocus --sync "$dialog" 2>/dev/null
        xdotool key --clearmodifiers ctrl+l
        sleep 0.5
        xdotool type --delay 30 "$file"
        sleep 0.5
        xdotool key Return
        # A loaded machine (CI runs tests side by side) may take a while to close the dialog.
        for _ in $(seq 150); do
            pgrep -P "$APP_PID" -x zenity >/dev/null || return 0
            sleep 0.1
        done
        echo "note: the dialog is still open after attempt $attempt; trying again"
        xdotool key --clearmodifiers ctrl+a BackSpace
    done
    die "could not choose $file in zenity"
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
    # shellcheck disable=SC2034  # set by eval; only the geometry is used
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
cd "$WORK/roms" || exit 1
startRun
findWindow
chooseFile "$WORK/roms/keys.gb"
grep -q "Game title:             KEYTEST" "$WORK/out.$RUN" || sleep 1
grep -q "Game title:             KEYTEST" "$WORK/out.$RUN" || die "no header report for keys.gb"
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
# While the chooser is open the window keeps its picture: hidden and shown again (its contents
# lost meanwhile), it is drawn again, not left black. The dialog is moved off it first.
dialog=$(searchWindow 30 --onlyvisible --class zenity) || die "F1: no chooser appeared"
sleep 1
xdotool windowmove "$dialog" 1200 1000
xdotool windowunmap "$WINDOW"
sleep 0.3
xdotool windowmap "$WINDOW"
expectColours "the window while the chooser is open" 1 1 "$WHITE" 80 70 "$WHITE" 158 142 "$WHITE"
chooseFile "$WORK/roms/meter.gb"
grep -q "Game title:             METERTEST" "$WORK/out.$RUN" || die "no header report for meter.gb"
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

# ---------------------------------------------------------------------------------------------
# The command line: a ROM named there is loaded without the chooser and plays; the window's close
# request, SIGTERM (a service manager) and SIGHUP (the session ending) each end the program with
# status 0; a missing file and a folder end with the chooser's message and status.
# startWithRom WHAT: pelmora keys.gb, up to its header report, with no chooser.
startWithRom() {
    startRun keys.gb
    findWindow
    for _ in $(seq 50); do
        grep -q "Game title:             KEYTEST" "$WORK/out.$RUN" && break
        sleep 0.1
    done
    grep -q "Game title:             KEYTEST" "$WORK/out.$RUN" || die "pelmora keys.gb ($1): no header report"
    [ -z "$(zenityChild)" ] || die "pelmora keys.gb ($1): the chooser opened"
}
startWithRom "close request"
pressAndRelease "ROM from the command line"
"$CLOSE_WINDOW" "$WINDOW" || die "could not send the close request"
expectExit "the close request" 0
startWithRom "SIGTERM"
expectColours "before SIGTERM" 1 1 "$WHITE"
endsPromptly "while playing" TERM
startWithRom "SIGHUP"
expectColours "before SIGHUP" 1 1 "$WHITE"
endsPromptly "while playing" HUP

# The "Error loading rom" notice shows too (nobody chose the file in a window): dismissed with
# Enter, the program ends.
CANNOT_OPEN='Cannot open file or file does not exist'
for arg in "$WORK/roms/missing.gb" "$WORK/pick"; do
    startRun "$arg"
    notice=$(searchWindow 30 --onlyvisible --class zenity) || die "pelmora ${arg#"$WORK"/}: no notice appeared"
    sleep 0.5
    timeout 10 xdotool windowfocus --sync "$notice" 2>/dev/null
    xdotool key Return
    expectExit "pelmora ${arg#"$WORK"/}, its notice dismissed," 1
    [ "$(cat "$WORK/out.$RUN")" = "$CANNOT_OPEN" ] || die "pelmora ${arg#"$WORK"/}: standard output is not '$CANNOT_OPEN'"
    grep -q "^pelmora: cannot open '$arg': " "$WORK/err.$RUN" || die "pelmora ${arg#"$WORK"/}: standard error says $(cat "$WORK/err.$RUN")"
done

# ---------------------------------------------------------------------------------------------
# The chooser. Which names a filter lists is read through the dialog itself: from the list's
# first row (Home), the cursor goes down row by row and Enter gives the file under it, whose
# title the header report shows. Going one row past the expected last must give the last again
# (the cursor stops there), so the titles collected are exactly the names listed.

reportCount() {
    grep -ac "Game title:" "$WORK/out.$RUN"
}
PICKED=""
# pickRow FILTER ROW: in the chooser that is opening, picks row ROW (from 0) of the list under
# FILTER (rom: the selected one; all: the next, chosen with Tab to the filter box, Down, and
# Shift+Tab back to the list); sets PICKED to the title of the ROM the program then loads.
pickRow() {
    local filter=$1 row=$2 before dialog keys=()
    before=$(reportCount)
    dialog=$(searchWindow 30 --onlyvisible --name '^Open$') || die "no window titled 'Open' appeared"
    sleep 1  # the folder's listing
    timeout 10 xdotool windowfocus --sync "$dialog" 2>/dev/null || die "cannot focus the chooser"
    [ "$filter" = all ] && keys+=(Tab Down shift+Tab)
    keys+=(Home)
    for ((k = 0; k < row; k++)); do
        keys+=(Down)
    done
    xdotool key "${keys[@]}" Return
    for _ in $(seq 100); do
        [ "$(reportCount)" -gt "$before" ] && break
        sleep 0.1
    done
    [ "$(reportCount)" -gt "$before" ] || die "the chooser gave no file (filter $filter, row $row)"
    PICKED=$(grep -a "Game title:" "$WORK/out.$RUN" | tail -1 | cut -c25- | tr -d '\0')
}

# listedBy FILTER COUNT: the sorted titles of rows 0 to COUNT, each picked in a new chooser
# opened with F1.
LISTED=""
listedBy() {
    local filter=$1 count=$2 titles=()
    for ((row = 0; row <= count; row++)); do
        focusWindow
        xdotool key F1
        pickRow "$filter" "$row"
        titles+=("$PICKED")
    done
    LISTED=$(printf '%s\n' "${titles[@]}" | sort -u | tr '\n' ' ')
}

cd "$WORK/start" || exit 1
startRun
findWindow
pickRow rom 0
[ "$PICKED" = START ] || die "the first chooser did not open in the current folder: it gave '$PICKED'"
echo "ok: the chooser is titled 'Open' and first opens in the current folder"
focusWindow
xdotool key F1
chooseFile "$WORK/pick/a.gb"
focusWindow
xdotool key F1
pickRow rom 0
case " ${PICK_ROM_FILES[*]} " in
    *" $PICKED "*) echo "ok: after a ROM from pick/ was loaded, F1 opens the chooser in pick/ (gave $PICKED)" ;;
    *) die "after a ROM from pick/ was loaded, the chooser gave '$PICKED', not a file of pick/" ;;
esac

expected=$(printf '%s\n' "${PICK_ROM_FILES[@]}" | sort -u | tr '\n' ' ')
listedBy rom ${#PICK_ROM_FILES[@]}
[ "$LISTED" = "$expected" ] || die "'gameboy rom files' lists '$LISTED', expected '$expected'"
echo "ok: 'gameboy rom files' lists $LISTED"
expected=$(printf '%s\n' "${PICK_ROM_FILES[@]}" "${PICK_OTHER_FILES[@]}" | sort -u | tr '\n' ' ')
listedBy all $((${#PICK_ROM_FILES[@]} + ${#PICK_OTHER_FILES[@]}))
[ "$LISTED" = "$expected" ] || die "'all files' lists '$LISTED', expected '$expected'"
echo "ok: 'all files' lists $LISTED"

# SIGTERM while the chooser is open.
focusWindow
xdotool key F1
searchWindow 30 --onlyvisible --name '^Open$' >/dev/null || die "F1: no chooser appeared"
ZENITY=$(zenityChild)
[ -n "$ZENITY" ] || die "the chooser is not the program's zenity child"
endsPromptly "while the chooser is open" TERM "$ZENITY"

# SIGTERM while the notice is open: the ROM's second open (the load, after the header report)
# is made to fail, so "Error loading rom" shows.
cd "$WORK/roms" || exit 1
RUN_PREFIX=(env --default-signal=INT FAIL_SECOND_OPEN="$WORK/roms/keys.gb" LD_PRELOAD="$FAIL_SECOND_OPEN"
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
startRun "$WORK/roms/keys.gb"
searchWindow 30 --onlyvisible --class zenity >/dev/null || die "no notice appeared"
grep -q "Game title:             KEYTEST" "$WORK/out.$RUN" || die "no header report before the notice"
ZENITY=$(zenityChild)
[ -n "$ZENITY" ] || die "the notice is not the program's zenity child"
endsPromptly "while the notice is open" TERM "$ZENITY"

echo "all window checks passed"
