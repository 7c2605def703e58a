// Which ROM a state or a battery file belongs to: the SHA-256 of the bytes a ROM ever maps, and its
// title. Nothing in here prints or exits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/romSize.h"
#include "shell/state/sha256.h"

constexpr size_t ROM_TITLE_SIZE = 11;  // header bytes 0x134-0x13E
// A ROM is named by its first 256 KiB, the most the loader ever reads (banks 0-15): the whole file
// of any ROM up to 256 KiB, and all a larger one can show of itself, at the cost of reading no
// more of a huge file than the loader does.
constexpr size_t ROM_IDENTITY_SIZE = MAPPED_ROM_BYTES;

// Which ROM a state (or a battery file) belongs to.
struct RomIdentity {
    Sha256Digest sha256 = {};                        // of the ROM file's first ROM_IDENTITY_SIZE bytes
    std::array<uint8_t, ROM_TITLE_SIZE> title = {};  // bytes 0x134-0x13E; 0 past the end of a short file
};

// Reads the ROM file at path (up to ROM_IDENTITY_SIZE bytes) and names it. The file is opened as the ROM
// loader opens it (a folder, a pipe or a socket is refused). Returns false with the reason in error.
bool identifyRom(const std::string& path, RomIdentity& rom, std::string& error);
// The same for ROM bytes already in memory.
RomIdentity identifyRomBytes(const uint8_t* data, size_t size);
// The title for messages: the bytes up to the first 0, anything but printable ASCII as '?'.
std::string romTitleText(const RomIdentity& rom);
// The SHA-256 as 64 lower-case hex digits.
std::string sha256Text(const Sha256Digest& digest);
