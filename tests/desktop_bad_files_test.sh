#!/usr/bin/env bash
# Odd files and odd names chosen in the desktop program, run whole on SDL's dummy driver with a
# stand-in zenity answering the path. A file that can be read gets its exact header report and
# runs until SIGTERM (status 0), with a warning when it does not look like a ROM for this machine;
# one that cannot be read gets a clear message and status 1. Nothing may be
# written next to the ROM, no name may be run as a command, and a path too long for the 255-byte
# buffer must be refused, never cut short into the name of another file.
#   desktop_bad_files_test.sh PELMORA FAKE_ZENITY
# shellcheck disable=SC2059  # byte fixtures and expected outputs are printf formats on purpose
# shellcheck source-path=SCRIPTDIR
set -u
export LC_ALL=C  # names are bytes here, and ${#path} counts bytes
PELMORA=$(realpath "$1")
FAKE_ZENITY=$2

# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

makeWorkDir bad
mkdir -p "$WORK/bin" "$WORK/roms"
cp "$FAKE_ZENITY" "$WORK/bin/zenity"
export SDL_VIDEODRIVER=dummy DISPLAY=:fake FAKE_ZENITY_ANSWER=$WORK/answer
export PATH=$WORK/bin:/usr/bin:/bin
unset WAYLAND_DISPLAY FAKE_ZENITY_STATUS FAKE_ZENITY_LOG FAKE_ZENITY_HANG

# ---------------------------------------------------------------------------------------------
# Fixtures

# makeRom PATH SIZE TITLE TYPE SIZE_CODE RAM_CODE: a ROM that steps through every bank number.
# 0x0100 NOP; JP 0x0150. 0x0150 INC A; LD (0x2000),A; JR -6. The file is then cut or extended
# (sparse) to SIZE bytes, so the header and the code may lie past its end.
makeRom() {
    writeRom "$1" "$3"
    placeBytes "$1" 0x147 "$(printf '%02X' "$4")" "$(printf '%02X' "$5")" "$(printf '%02X' "$6")"
    placeBytes "$1" 0x150 3C EA 00 20 18 FA
    truncate -s $(($2)) "$1"
}

# expectReport FORMAT_LINE TITLE_BYTES TYPE_TEXT SIZE_TEXT RAM_TEXT: the header report, written
# to $WORK/expected. Every value starts in column 24; no final line feed.
expectReport() {
    {
        [ "$1" = yes ] && printf '\nFormat:%17sGameboy ROM' ''
        printf '\nGame title:%13s' ''
        printf "$2"
        printf '\nRom Type:%15s%s' '' "$3"
        printf '\nRom Size:%13s%s' '' "$4"
        printf '\nRam Size:%13s%s' '' "$5"
    } >"$WORK/expected"
}
# A header past the end of the file: each byte reads as -1, so no Format line, the title is 11
# bytes 0xFF, the type prints as ffffffff with no name, and no size texts.
pastEndReport() {
    expectReport no '\377\377\377\377\377\377\377\377\377\377\377' ffffffff "" ""
}
# The ROM most cases use: a 32 KiB ROM+MBC1 called ODDFILE.
ROM_32K_TITLE='ODDFILE'
standardRom() {
    makeRom "$1" 32768 "$ROM_32K_TITLE" 0x01 0x00 0x00
}
standardReport() {
    expectReport yes 'ODDFILE\0\0\0\0' "01  (ROM+MBC1)" "  256kBit = 32kB = 2 banks" "  None"
}

# ---------------------------------------------------------------------------------------------
# Running the program

# The ROM's folder (names, sizes, modes, times), to show that a run writes nothing there.
folderListing() {
    find "$1" -mindepth 1 -maxdepth 1 -printf '%P\t%s\t%m\t%T@\0' | sort -z
}

answerWith() {
    printf '%s\n' "$1" >"$WORK/answer"
}

# Everything a run must leave as it was: the ROM's folder and the current folder (the ROMs').
# The folder of a path (the current folder for a bare name).
folderOf() {
    case $1 in
        */*) printf '%s' "${1%/*}" ;;
        *) printf . ;;
    esac
}
snapshot() {
    folderListing "$(folderOf "$1")" >"$WORK/before"
}
checkNothingWritten() {
    folderListing "$(folderOf "$2")" >"$WORK/after"
    cmp -s "$WORK/before" "$WORK/after" || fail "$1: the ROM's folder changed: $(tr '\0' '\n' <"$WORK/after")"
}

# failsToOpen NAME PATH STATUS STDOUT_PRINTF STDERR_PATTERN: the chooser answers PATH; the
# program must end by itself with STATUS, standard output exactly STDOUT_PRINTF and standard
# error containing STDERR_PATTERN.
failsToOpen() {
    local name=$1 path=$2
    answerWith "$path"
    snapshot "$path"
    runPelmora "$WORK/out" "$WORK/err"
    expectStatus "$name" "$3" || echo "  output: $(cat -v "$WORK/out" "$WORK/err")"
    printf "$4" >"$WORK/expected"
    cmp -s "$WORK/expected" "$WORK/out" || fail "$name: standard output '$(cat -v "$WORK/out")', expected '$(cat -v "$WORK/expected")'"
    [ -z "$5" ] || grep -q -- "$5" "$WORK/err" || fail "$name: standard error lacks '$5': $(cat "$WORK/err")"
    # A sanitizer's report also ends the program with status 1.
    ! grep -q -e 'Sanitizer' -e 'runtime error' "$WORK/err" || fail "$name: $(cat "$WORK/err")"
    checkNothingWritten "$name" "$path"
}

# loadsAndRuns NAME PATH [MAX_BYTES_READ]: the chooser answers PATH; once the header report in
# $WORK/expected is out, the program must keep running frames until SIGTERM, then end with 0.
# With MAX_BYTES_READ, the program must have read at most that many bytes by then.
loadsAndRuns() {
    local name=$1 path=$2 maxRead=${3:-}
    answerWith "$path"
    snapshot "$path"
    : >"$WORK/out"
    startPelmora "$WORK/out" "$WORK/err"
    local expectedSize waited=0
    expectedSize=$(stat -c %s "$WORK/expected")
    # The report comes out whole (it is flushed after its last line); generous for the sanitizers.
    while pelmoraRunning && [ "$(stat -c %s "$WORK/out")" -lt "$expectedSize" ] && [ $waited -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    sleep 0.5  # a moment of frames
    if ! pelmoraRunning; then
        waitForExit 0
        fail "$name: ended before SIGTERM with status $STATUS: $(cat -v "$WORK/out" "$WORK/err")"
        checkNothingWritten "$name" "$path"
        return
    fi
    if [ -n "$maxRead" ]; then
        local read
        read=$(awk '/^rchar:/ { print $2 }' "/proc/$APP_PID/io" 2>/dev/null)
        if [ -z "$read" ] || [ "$read" -gt "$maxRead" ]; then
            fail "$name: read ${read:-?} bytes, at most $maxRead expected"
        fi
    fi
    stopPelmora TERM 10 || fail "$name: still running 10 s after SIGTERM"
    expectStatus "$name: after SIGTERM" 0 || echo "  standard error: $(cat "$WORK/err")"
    cmp -s "$WORK/expected" "$WORK/out" || fail "$name: header report '$(cat -v "$WORK/out")', expected '$(cat -v "$WORK/expected")'"
    checkNothingWritten "$name" "$path"
}

# expectWarning NAME TEXT: the last run's standard error warns with TEXT (or, for an empty
# TEXT, warns of nothing).
expectWarning() {
    if [ -z "$2" ]; then
        ! grep -q "warning" "$WORK/err" || fail "$1: an unexpected warning: $(cat "$WORK/err")"
    else
        grep -qF -- "$2" "$WORK/err" || fail "$1: no warning '$2' on standard error: $(cat "$WORK/err")"
    fi
}

cd "$WORK/roms" || exit 1
R=$WORK/roms
CANNOT_OPEN='Cannot open file or file does not exist'

# ---------------------------------------------------------------------------------------------
# Files that cannot be opened: the message, status 1

failsToOpen "missing file" "$R/missing.gb" 1 "$CANNOT_OPEN" ""
mkdir "$R/folder.gb"
failsToOpen "directory" "$R/folder.gb" 1 "$CANNOT_OPEN" ""
mkfifo "$R/pipe.gb"
failsToOpen "named pipe" "$R/pipe.gb" 1 "$CANNOT_OPEN" ""
ln -s pipe.gb "$R/link-to-pipe.gb"
failsToOpen "link to a named pipe" "$R/link-to-pipe.gb" 1 "$CANNOT_OPEN" ""
ln -s missing.gb "$R/dangling.gb"
failsToOpen "dangling link" "$R/dangling.gb" 1 "$CANNOT_OPEN" ""

standardRom "$R/unreadable.gb"
chmod 000 "$R/unreadable.gb"
if [ "$(id -u)" -ne 0 ]; then
    failsToOpen "file without read permission" "$R/unreadable.gb" 1 "$CANNOT_OPEN" ""
elif command -v setpriv >/dev/null; then
    # root reads every file: run this one case as nobody, who can reach the folder and the
    # stand-in zenity but not read the file. nobody runs a copy of the program, with a copy of
    # the leak suppressions, from $WORK/bin: the build and source folders may be closed to it
    # (a checkout under /root, or in any home folder, is in a folder of mode 0700).
    chmod 755 "$WORK" "$WORK/bin" "$R"
    BUILT_PELMORA=$PELMORA PELMORA=$WORK/bin/pelmora
    cp "$BUILT_PELMORA" "$PELMORA"
    RUN_PREFIX=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    if [[ ${LSAN_OPTIONS:-} == suppressions=* ]]; then
        cp "${LSAN_OPTIONS#suppressions=}" "$WORK/bin/lsan.supp"
        RUN_PREFIX+=(env "LSAN_OPTIONS=suppressions=$WORK/bin/lsan.supp")
    fi
    failsToOpen "file without read permission (as nobody)" "$R/unreadable.gb" 1 "$CANNOT_OPEN" ""
    RUN_PREFIX=() PELMORA=$BUILT_PELMORA
    chmod 700 "$WORK"
else
    echo "skipped: file without read permission (running as root, no setpriv)"
fi
rm -f "$R/unreadable.gb"

# ---------------------------------------------------------------------------------------------
# Short, empty, huge and odd-coded files: their header report, then they run

: >"$R/empty.gb"
pastEndReport
loadsAndRuns "empty file" "$R/empty.gb"
expectWarning "empty file" "pelmora: warning: '$R/empty.gb': the file is 0 bytes, shorter than a cartridge header (336 bytes)"

printf '\000' >"$R/one.gb"
pastEndReport
loadsAndRuns "1 byte" "$R/one.gb"

# Cut inside the title: the Format bytes are there, the title's last five bytes are not.
makeRom "$R/short-header.gb" 0x13A "$ROM_32K_TITLE" 0x01 0x00 0x00
expectReport yes 'ODDFIL\377\377\377\377\377' ffffffff "" ""
loadsAndRuns "shorter than the header" "$R/short-header.gb"

# 128 KiB declared, 40 KiB there: banks 3-7 are past the end.
makeRom "$R/short-body.gb" 0xA000 "$ROM_32K_TITLE" 0x02 0x02 0x01
expectReport yes 'ODDFILE\0\0\0\0' "02  (ROM+MBC1+RAM)" "  1MBit = 128kB = 8 banks" "  16kBit = 2kB = 1 bank"
loadsAndRuns "shorter than the declared size" "$R/short-body.gb"

# Unknown size codes print no size text and leave the size at 0: no banks.
makeRom "$R/code05.gb" 32768 "$ROM_32K_TITLE" 0x00 0x05 0x00
expectReport yes 'ODDFILE\0\0\0\0' "00  (ROM ONLY)" "" "  None"
loadsAndRuns "size code 5" "$R/code05.gb"
makeRom "$R/code52.gb" 32768 "$ROM_32K_TITLE" 0x05 0x52 0x03
expectReport yes 'ODDFILE\0\0\0\0' "05  (ROM+MBC2)" "" "  256kBit = 32kB = 4 banks"
loadsAndRuns "size code 0x52" "$R/code52.gb"
makeRom "$R/codeFF.gb" 32768 "$ROM_32K_TITLE" 0x13 0xFF 0x09
expectReport yes 'ODDFILE\0\0\0\0' "13" "" ""
loadsAndRuns "size code 0xFF" "$R/codeFF.gb"
expectWarning "cartridge type 0x13" "cartridge type 0x13 has a banking this machine has not got"

# 512 KiB declared, 64 KiB there: banks 4-15 are all 0xFF.
makeRom "$R/code4-64k.gb" 65536 "$ROM_32K_TITLE" 0x06 0x04 0x02
expectReport yes 'ODDFILE\0\0\0\0' "06  (ROM+MBC2+BATTERY)" "  4MBit = 512kB = 32 banks" "  64kBit = 8kB = 1 banks"
loadsAndRuns "size code 4, 64 KiB" "$R/code4-64k.gb"

# 1 GiB, sparse: only the header, the image and banks 1-15 (256 KiB in all) are to be read.
makeRom "$R/huge.gb" $((1 << 30)) "$ROM_32K_TITLE" 0x03 0x03 0x00
expectReport yes 'ODDFILE\0\0\0\0' "03  (ROM+MBC1+RAM + BATTERY)" "  2Mbit = 256kB = 16 banks" "  None"
loadsAndRuns "1 GiB sparse file" "$R/huge.gb" $((16 << 20))
rm -f "$R/huge.gb"

# A device is no cartridge (/dev/zero would run an image of zeros, /dev/null one of 0xFF).
ln -s /dev/zero "$R/zero.gb"
failsToOpen "endless device" "$R/zero.gb" 1 "$CANNOT_OPEN" ""
failsToOpen "empty device" /dev/null 1 "$CANNOT_OPEN" ""

# The header checksum: "ODDFILE" (0x1F7), type 0x01 and 25 ones taken from 0 give 0xEF.
standardRom "$R/checksum.gb"
standardReport
loadsAndRuns "header checksum 0x00" "$R/checksum.gb"
expectWarning "header checksum 0x00" "'$R/checksum.gb': the header checksum at 0x14D is 0x00, but the header adds up to 0xEF"
placeBytes "$R/checksum.gb" 0x14D EF
loadsAndRuns "header checksum 0xEF" "$R/checksum.gb"
expectWarning "header checksum 0xEF" ""

# ---------------------------------------------------------------------------------------------
# Path lengths: 255 bytes is the most the path buffer holds

LONG_DIR=$WORK/long/$(printf 'd%.0s' {1..100})/$(printf 'e%.0s' {1..100})
mkdir -p "$LONG_DIR"
NAME_LENGTH=$((255 - ${#LONG_DIR} - 1))
LONG_255=$LONG_DIR/$(printf 'n%.0s' $(seq 4 "$NAME_LENGTH")).gb
[ ${#LONG_255} -eq 255 ] || fail "fixture: the long path has ${#LONG_255} bytes, not 255"
standardRom "$LONG_255"
standardReport
loadsAndRuns "path of 255 bytes" "$LONG_255"

# The 256-byte path cut to 255 names a ROM that must not be opened; the 256-byte path exists too,
# so only its length can be the reason it is refused.
LONG_256=${LONG_255%.gb}.gbx
TRUNCATED=${LONG_256:0:255}
rm -f "$LONG_255"
makeRom "$TRUNCATED" 32768 'TRUNCATED' 0x01 0x00 0x00
standardRom "$LONG_256"
failsToOpen "path of 256 bytes" "$LONG_256" 1 "" "at most 255"

# zenity answers "(null)" for a name that is not valid UTF-8; a file of that name in the current
# folder must not be opened in its place.
standardRom "$R/(null)"
failsToOpen "chooser answering (null)" "(null)" 1 "" "not valid UTF-8"
rm -f "$R/(null)"

# ---------------------------------------------------------------------------------------------
# Odd names are just names

standardReport
# shellcheck disable=SC2016  # the command substitutions are the point: they must stay text
for name in 'with space.gb' "it's \"quoted\".gb" $'new\nline.gb' $'ends in a newline\n' $'latin\xE9\xFF.gb' '-dash.gb' '$(touch pwned).gb' '`touch pwned`;.gb'; do
    standardRom "$R/$name"
    loadsAndRuns "name $(printf '%q' "$name")" "$R/$name"
done
if [ -n "$(find "$WORK" -name pwned)" ]; then
    fail "a name was run as a command: a file 'pwned' exists"
fi

finish "all odd files and names behave as expected"
