// Battery-backed cartridge RAM: what a game wrote to 0xA000-0xBFFF, kept in a file between runs
// for the cartridge types that carry a battery. The file is the raw 8,192 bytes (the ".sav" form
// players move between emulators). Nothing in here prints or exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t CARTRIDGE_RAM = 0xA000;  // the 8 KiB the machine maps, 0xA000-0xBFFF
constexpr size_t CARTRIDGE_RAM_SIZE = 8192;

// True for the header's cartridge types with a battery (machine/cartridge.h).
bool cartridgeHasBattery(uint8_t type);
// The loaded cartridge's type byte, as the image holds it.
uint8_t loadedCartridgeType();

enum BatteryRead {
    BATTERY_LOADED,   // the file's bytes are in 0xA000-0xBFFF
    BATTERY_MISSING,  // there is no file: nothing changed (the game starts fresh)
    BATTERY_BAD,      // the file cannot be read or is not 8,192 bytes: nothing changed, error says why
};
// Reads the file at path into cartridge RAM. Requires an allocated image.
BatteryRead readBatteryFile(const std::string& path, std::string& error);

// Writes cartridge RAM to path through the one safe writer (shell/files/outputFile.h). Returns false
// with the reason in error.
bool writeBatteryFile(const std::string& path, std::string& error);

// Moves a file that could not be used out of the way, never deleting it: renamed to
// PATH.bad, or PATH.bad-2, PATH.bad-3... when that exists. Returns the new name, or false with the
// reason in error.
bool setFileAside(const std::string& path, std::string& newPath, std::string& error);
