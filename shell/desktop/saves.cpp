// Battery RAM and save state slots of the desktop program.
#include "shell/desktop/saves.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "shell/desktop/message.h"
#include "shell/desktop/play.h"
#include "shell/desktop/window.h"
#include "shell/state/romFolder.h"
#include "sound/sound.h"

// Keeps a ROM's battery RAM and save state slots in files, with savesState as the shared record of
// the current ROM. startRomSaves opens a ROM's period of saving, watchBatteryRam compares the RAM
// with its last seen copy and writes it after a delay, and leaveRomSaves writes what is still
// pending and closes the period. The slot functions and the battery code find their files through
// romFolder, which identifies the ROM on first use. Leaving must come before the machine's memory
// is replaced, and starting after it.
SavesState savesState;

namespace {

// The ROM's identity, read from its file the first time it is needed after a load.
bool identify(std::string& error) {
    SavesState& s = savesState;
    if (!s.identified) {
        if (s.romPath.empty()) {
            error = "no ROM is loaded";
            return false;
        }
        if (!identifyRom(s.romPath, s.rom, error)) {
            return false;
        }
        s.identified = true;
    }
    return true;
}

// The ROM's folder, made when `make` is set. Empty with the reason in error when it cannot be had.
std::string romFolder(bool make, std::string& error) {
    if (!identify(error)) {
        return std::string();
    }
    const std::string states = statesFolder();
    if (states.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set";
        return std::string();
    }
    const std::string folder = states + "/" + romFolderName(savesState.rom);
    if (make && !makeFolders(folder, error)) {
        return std::string();
    }
    return folder;
}

// Points into the live memory, not at a copy, so machine.memory must not be null. startRomSaves
// checks that before it sets battery, and the comparisons run only while battery is set.
const uint8_t* cartridgeRam() {
    return machine.memory + CARTRIDGE_RAM;
}

// The folder is made here, at the first write, so loading a ROM does not create one. ramUnwritten
// is cleared only on success, which lets watchBatteryRam try a failed write again.
void writeBatteryRam() {
    SavesState& s = savesState;
    std::string error;
    const std::string folder = romFolder(true, error);
    const std::string path = folder + "/" + BATTERY_FILE_NAME;
    if (folder.empty() || !writeBatteryFile(path, error)) {
        std::fprintf(stderr, "pelmora: cannot save the battery RAM%s: %s\n",
                     folder.empty() ? "" : (" to '" + path + "'").c_str(), error.c_str());
        showMessage("cannot save the battery RAM");
        return;
    }
    s.ramUnwritten = false;
}

bool fileExists(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself, so a link whose target is gone counts as existing: loadSlot
    // then goes on to read it and does not call the slot empty.
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

void startRomSaves(const char* path) {
    SavesState& s = savesState;
    clearRewind(playState.history);  // a new ROM starts an empty history
    s.romPath = path;
    s.identified = false;
    // Cleared before the early return below, so a cartridge without a battery cannot inherit the
    // previous ROM's pending write.
    s.battery = false;
    s.ramUnwritten = false;
    if (s.batteryOff || machine.memory == nullptr || !cartridgeHasBattery(loadedCartridgeType())) {
        return;
    }
    std::string error;
    const std::string folder = romFolder(false, error);
    if (folder.empty()) {
        std::fprintf(stderr, "pelmora: the battery RAM cannot be kept: %s\n", error.c_str());
        showMessage("the battery RAM cannot be kept");
        return;
    }
    // Set before the file is read: a missing file is the normal first run, and the RAM must still
    // be watched and saved then.
    s.battery = true;
    const std::string file = folder + "/" + BATTERY_FILE_NAME;
    switch (readBatteryFile(file, error)) {
        case BATTERY_LOADED: std::fprintf(stderr, "pelmora: battery RAM from '%s'\n", file.c_str()); break;
        case BATTERY_MISSING: break;
        case BATTERY_BAD: {
            std::string aside;
            std::string why;
            if (setFileAside(file, aside, why)) {
                std::fprintf(stderr,
                             "pelmora: the battery file '%s' cannot be used (%s): set aside as '%s'\n",
                             file.c_str(), error.c_str(), aside.c_str());
                showMessage("bad battery file set aside");
            } else {
                // It stays where it is, and it is not written over: the player may want it.
                std::fprintf(stderr,
                             "pelmora: the battery file '%s' cannot be used (%s) nor set aside (%s)\n",
                             file.c_str(), error.c_str(), why.c_str());
                showMessage("bad battery file: not kept");
                // With battery off, neither watchBatteryRam nor leaveRomSaves writes, which is
                // what protects the file left in place.
                s.battery = false;
            }
            break;
        }
    }
    // Taken after the file was read, so the RAM it restored does not count as a change.
    std::memcpy(s.ramSeen, cartridgeRam(), CARTRIDGE_RAM_SIZE);
}

void leaveRomSaves() {
    SavesState& s = savesState;
    if (s.battery && machine.memory != nullptr) {
        // Catches a change made since watchBatteryRam last looked. A change it has already noted
        // matches ramSeen but is still waiting out its delay, and ramUnwritten stands for that
        // one.
        if (std::memcmp(s.ramSeen, cartridgeRam(), CARTRIDGE_RAM_SIZE) != 0) {
            s.ramUnwritten = true;
        }
        if (s.ramUnwritten) {
            writeBatteryRam();
        }
    }
    s.battery = false;
    s.ramUnwritten = false;
}

void watchBatteryRam(int64_t now) {
    SavesState& s = savesState;
    if (!s.battery) {
        return;
    }
    if (std::memcmp(s.ramSeen, cartridgeRam(), CARTRIDGE_RAM_SIZE) != 0) {
        std::memcpy(s.ramSeen, cartridgeRam(), CARTRIDGE_RAM_SIZE);
        // The first unwritten change fixes ramUnwrittenSince, while ramChangedAt moves with every
        // change seen.
        if (!s.ramUnwritten) {
            s.ramUnwrittenSince = now;
        }
        s.ramUnwritten = true;
        s.ramChangedAt = now;
    }
    // A single change at 0 s is written at the first pass from 3 s on. RAM that changes every
    // second never reaches that quiet time, so the second limit writes it at 10 s.
    if (s.ramUnwritten && (now - s.ramChangedAt >= BATTERY_WRITE_DELAY_NS ||
                           now - s.ramUnwrittenSince >= BATTERY_WRITE_LATEST_NS)) {
        writeBatteryRam();
        // A failed write is tried again after the same delays.
        s.ramChangedAt = now;
        s.ramUnwrittenSince = now;
    }
}

std::vector<uint8_t> powerOnImage;

void resetRom() {
    if (powerOnImage.size() != IMAGE_SIZE || machine.memory == nullptr) {
        return;
    }
    // A copy, because startRomSaves assigns to romPath and must not be handed a pointer into that
    // same string.
    const std::string path = savesState.romPath;
    // Must come before the memcpy: the image overwrites the cartridge RAM, and progress not yet
    // written would be lost.
    leaveRomSaves();
    std::memcpy(machine.memory, powerOnImage.data(), IMAGE_SIZE);
    resetCpu();
    if (sound.on) {
        resetSound();  // silent, as after a load
    }
    startRomSaves(path.c_str());
    std::fprintf(stderr, "pelmora: reset\n");
    showMessage("reset");
}

void saveSlot() {
    const int slot = savesState.slot;
    std::string error;
    const std::string folder = romFolder(true, error);
    const std::string path = folder + "/" + slotFileName(slot);
    MachineState state;
    // Without a folder there is nowhere to write, so the capture is skipped and the error from
    // romFolder is the one reported.
    if (!folder.empty()) {
        captureState(savesState.rom, windowState.shown, SCREEN_WIDTH, pictureUnderFill(), state);
    }
    if (folder.empty() || !writeStateFile(path, encodeState(state), error)) {
        std::fprintf(stderr, "pelmora: cannot save slot %d%s: %s\n", slot,
                     folder.empty() ? "" : (" to '" + path + "'").c_str(), error.c_str());
        showMessage("cannot save slot " + std::to_string(slot) + ": " + error);
        return;
    }
    std::fprintf(stderr, "pelmora: saved slot %d to '%s'\n", slot, path.c_str());
    showMessage("saved slot " + std::to_string(slot));
}

void loadSlot() {
    const int slot = savesState.slot;
    const std::string name = "slot " + std::to_string(slot);
    std::string error;
    const std::string folder = romFolder(false, error);
    if (folder.empty()) {
        std::fprintf(stderr, "pelmora: cannot load %s: %s\n", name.c_str(), error.c_str());
        showMessage("cannot load " + name + ": " + error);
        return;
    }
    const std::string path = folder + "/" + slotFileName(slot);
    if (!fileExists(path)) {
        std::fprintf(stderr, "pelmora: %s is empty: there is no '%s'\n", name.c_str(), path.c_str());
        showMessage(name + " is empty");
        return;
    }
    std::vector<uint8_t> bytes;
    MachineState state;
    // The starting value covers a failed read, where decodeState is not called and sets nothing;
    // the message then gives the error and does not blame another ROM.
    StateFault fault = STATE_NOT_READABLE;
    if (!readStateFile(path, bytes, error) ||
        !decodeState(bytes.data(), bytes.size(), savesState.rom, state, error, &fault)) {
        std::fprintf(stderr, "pelmora: cannot load %s from '%s': %s\n", name.c_str(), path.c_str(),
                     error.c_str());
        const bool otherRom = fault == STATE_FROM_ANOTHER_ROM;
        showMessage(otherRom ? name + " is from another ROM" : name + " cannot be loaded: " + error);
        return;
    }
    // The file was decoded into a local state, so the machine is first touched here, after every
    // check has passed.
    restoreState(state);
    showLoadedPicture(state.picture.data(), state.surfaceFill);
    std::fprintf(stderr, "pelmora: loaded %s from '%s'\n", name.c_str(), path.c_str());
    showMessage("loaded " + name);
}

void chooseSlot(int slot) {
    // The choice holds even when no folder can be found; the folder is looked up just to name the
    // file on standard error, and is not created.
    savesState.slot = slot;
    std::string error;
    const std::string folder = romFolder(false, error);
    if (!folder.empty()) {
        std::fprintf(stderr, "pelmora: slot %d: '%s/%s'\n", slot, folder.c_str(), slotFileName(slot).c_str());
    } else {
        std::fprintf(stderr, "pelmora: slot %d\n", slot);
    }
    showMessage("slot " + std::to_string(slot));
}
