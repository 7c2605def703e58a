#!/usr/bin/env bash
# Battery-backed cartridge RAM in the whole desktop program, on SDL's dummy driver: a ROM that
# counts its starts in cartridge RAM counts on after a quit and a new start; a cartridge without a
# battery, and --no-battery, write no file; a file of the wrong size is set aside, not deleted.
#   desktop_battery_test.sh PELMORA
# shellcheck source-path=SCRIPTDIR
set -u
PELMORA=$(realpath "$1")
# shellcheck source=desktopTestLib.sh
. "$(dirname "$0")/desktopTestLib.sh"

makeWorkDir battery
export SDL_VIDEODRIVER=dummy DISPLAY=:fake HOME=$WORK/home XDG_DATA_HOME=$WORK/data
unset WAYLAND_DISPLAY
mkdir -p "$HOME" "$WORK/roms"

# counterRom FILE TYPE: at 0x0150 LD A,(0xA000); INC A; LD (0xA000),A; JR -2: each start adds
# one to the first byte of cartridge RAM.
counterRom() {
    writeRom "$1" COUNTER
    placeBytes "$1" 0x147 "$2"
    placeBytes "$1" 0x150 FA 00 A0 3C EA 00 A0 18 FE
}

# playAndQuit NAME [ARG...]: starts pelmora, lets it run a moment, ends it as a termination
# signal does (the normal shutdown, status 0).
playAndQuit() {
    local name=$1
    shift
    startPelmora "$WORK/out" "$WORK/err" "$@"
    for _ in $(seq 100); do
        grep -q "Game title:" "$WORK/out" && break
        pelmoraRunning || break
        sleep 0.1
    done
    sleep 0.3
    stopPelmora TERM 5 || fail "$name: still running 5 s after SIGTERM"
    expectStatus "$name" 0
}

# The one folder under $XDG_DATA_HOME/pelmora/states that the ROM's files went into.
romFolder() {
    find "$XDG_DATA_HOME/pelmora/states" -mindepth 1 -maxdepth 1 -type d -name 'COUNTER-*' 2>/dev/null
}

firstByte() {
    od -An -tu1 -N1 "$1" | tr -d ' '
}

counterRom "$WORK/roms/battery.gb" 03
for start in 1 2 3; do
    playAndQuit "battery, start $start" "$WORK/roms/battery.gb"
    folder=$(romFolder)
    save="$folder/battery.sav"
    if [ ! -f "$save" ]; then
        fail "start $start: no battery file under $XDG_DATA_HOME: $(cat "$WORK/err")"
        break
    fi
    [ "$(stat -c %s "$save")" = 8192 ] || fail "start $start: the battery file is $(stat -c %s "$save") bytes"
    [ "$(firstByte "$save")" = "$start" ] || fail "start $start: the counter is $(firstByte "$save")"
done

# --no-battery: neither read (the counter starts from 0 again) nor written (the file stays).
cp "$save" "$WORK/before.sav"
playAndQuit "--no-battery" --no-battery "$WORK/roms/battery.gb"
cmp -s "$save" "$WORK/before.sav" || fail "--no-battery changed the battery file"

# A file of the wrong size is set aside under another name and the game starts fresh.
head -c 100 /dev/zero >"$save"
playAndQuit "wrong-size file" "$WORK/roms/battery.gb"
[ -f "$save.bad" ] && [ "$(stat -c %s "$save.bad")" = 100 ] || fail "the 100-byte file was not set aside"
grep -q "set aside as '$save.bad'" "$WORK/err" || fail "no message names the file set aside: $(cat "$WORK/err")"
[ "$(firstByte "$save")" = 1 ] || fail "after the bad file, the counter is $(firstByte "$save"), not 1 (fresh)"

# A cartridge without a battery keeps nothing.
rm -rf "$XDG_DATA_HOME"
counterRom "$WORK/roms/plain.gb" 01
playAndQuit "no battery" "$WORK/roms/plain.gb"
[ -z "$(find "$WORK/data" "$HOME" -type f 2>/dev/null)" ] || fail "a cartridge without a battery wrote $(find "$WORK/data" "$HOME" -type f)"

finish "battery RAM: kept, set aside, off and absent as it should be"
