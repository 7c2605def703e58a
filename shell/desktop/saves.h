// What pelmora keeps for a ROM between runs: the battery-backed cartridge RAM of a cartridge with
// a battery, and nine save state slots (F5 saves, F8 loads, 1-9 choose), all in the ROM's own
// folder under the XDG data folder (shell/state/romFolder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/state/battery.h"
#include "shell/state/saveState.h"

// The battery RAM is written this long after it last changed, while playing, and at the latest
// this long after the first change not yet written, so RAM that keeps changing is saved too.
constexpr int64_t BATTERY_WRITE_DELAY_NS = 3000000000;
constexpr int64_t BATTERY_WRITE_LATEST_NS = 10000000000;

struct SavesState {
    bool batteryOff = false;  // --no-battery: neither read nor written
    std::string romPath;      // the ROM loaded last, named by its identity when first needed
    bool identified = false;
    RomIdentity rom;
    bool battery = false;                      // the loaded cartridge keeps its RAM in a file
    uint8_t ramSeen[CARTRIDGE_RAM_SIZE] = {};  // the RAM as last looked at
    bool ramUnwritten = false;                 // changed since it was read or last written
    int64_t ramChangedAt = 0;                  // monotonic time of the last change seen
    int64_t ramUnwrittenSince = 0;             // monotonic time of the first change not written
    int slot = 1;                              // the slot F5 and F8 use
};
extern SavesState savesState;

// After each ROM load (the power-on reset done): a cartridge with a battery gets its RAM back
// from its file; a file that cannot be used is named on standard error and set aside.
void startRomSaves(const char* path);

// Before another ROM is chosen and at exit: the battery RAM is written if it changed. Nothing is
// written for any ROM after this until startRomSaves.
void leaveRomSaves();

// After each pass: a change of the battery RAM is noted, and written BATTERY_WRITE_DELAY_NS after
// the last one, or BATTERY_WRITE_LATEST_NS after the first one not yet written, whichever comes
// first.
void watchBatteryRam(int64_t now);

// The slot keys. Each says what happened in the window and, with the file's path, on standard
// error; a state that cannot be loaded leaves the game exactly as it was.
// The image of the ROM loaded last as its load left it (the power-on reset done, before its
// battery RAM was read), for Ctrl+R; empty before the first load.
extern std::vector<uint8_t> powerOnImage;

// Ctrl+R: the loaded ROM from power-on, as a new load of it would start it without reading its
// file again: the battery RAM written first (as on F1), the image as the load left it, the
// power-on reset, the battery RAM read back; the joypad latches and the budgets stay.
void resetRom();

void saveSlot();
void loadSlot();
void chooseSlot(int slot);
