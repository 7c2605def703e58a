// The ROM sizes a cartridge header names: the size code at 0x148, the report's text, the size in
// KiB (romSizeKB) and the last bank buffer loaded. The loader, the header report and the bus's
// bank switch all read this one table.
#pragma once

#include <cstdint>

#include "machine/machine.h"

struct RomSize {
    int32_t code;      // the byte at 0x148
    const char* text;  // the header report's text, with its two leading spaces
    int32_t sizeKB;    // romSizeKB
    int32_t lastBank;  // romBank[1] to romBank[lastBank] are loaded; 0 for none
};

// A 512 KiB ROM names 32 banks, but only banks 1-15 are ever loaded.
inline constexpr RomSize ROM_SIZES[] = {
    {0, "  256kBit = 32kB = 2 banks", 32, 0},   {1, "  512kBit = 64kB = 4 banks", 64, 3},
    {2, "  1MBit = 128kB = 8 banks", 128, 7},   {3, "  2Mbit = 256kB = 16 banks", 256, 15},
    {4, "  4MBit = 512kB = 32 banks", 512, 15},
};

// The most bank buffers any ROM gets: the last bank of the largest size, within romBank.
inline constexpr int32_t LAST_LOADED_BANK = ROM_SIZES[sizeof ROM_SIZES / sizeof ROM_SIZES[0] - 1].lastBank;
static_assert(LAST_LOADED_BANK < ROM_BANK_COUNT, "every bank loaded has a buffer");

// The most of a ROM file that is ever mapped (banks 0-15, 256 KiB): the loader reads no more, and a
// ROM is named by these bytes.
inline constexpr size_t MAPPED_ROM_BYTES = static_cast<size_t>(LAST_LOADED_BANK + 1) * ROM_BANK_SIZE;

// The row of a size code, or null for a code the table has not got.
inline const RomSize* romSizeOfCode(int32_t code) {
    for (const RomSize& size : ROM_SIZES) {
        if (size.code == code) {
            return &size;
        }
    }
    return nullptr;
}

// The last bank buffer loaded for a ROM of sizeKB: that of the smallest size in the table at or
// above it (0 for 32 KiB or less, romSizeKB being 0 before the first load), and that of the
// largest size above all of them.
inline int32_t lastBankOf(int32_t sizeKB) {
    for (const RomSize& size : ROM_SIZES) {
        if (sizeKB <= size.sizeKB) {
            return size.lastBank;
        }
    }
    return LAST_LOADED_BANK;
}

// Only a ROM larger than the smallest size, the 32 KiB the image holds, switches banks.
inline bool romSwitchesBanks(int32_t sizeKB) {
    return sizeKB > ROM_SIZES[0].sizeKB;
}
