// The cartridge header's facts that Pelmora acts on, one row per cartridge type: the header
// report's text, whether the machine switches banks as the type expects, and whether it has a
// battery. The header report, the odd-ROM warnings and the battery RAM all read this one table.
#pragma once

#include <cstddef>
#include <cstdint>

// Header bytes, at their addresses in ROM bank 0 (and the file).
constexpr uint32_t CARTRIDGE_TYPE = 0x0147;
constexpr uint32_t RAM_SIZE_CODE = 0x0149;
// The cartridge header ends here: a file shorter than this has no complete header.
constexpr size_t CARTRIDGE_HEADER_END = 0x150;

struct CartridgeType {
    int32_t code;       // the byte at 0x147
    const char* text;   // the header report's text after the code, with its two leading spaces
    bool bankingKnown;  // the machine's banking serves it (ROM only, ROM+RAM, MBC1, MBC2)
    bool battery;       // its cartridge RAM is kept between runs
};

// A type not in the table: no text, banking not known, no battery.
inline constexpr CartridgeType CARTRIDGE_TYPES[] = {
    {0x00, "  (ROM ONLY)", true, false},
    {0x01, "  (ROM+MBC1)", true, false},
    {0x02, "  (ROM+MBC1+RAM)", true, false},
    {0x03, "  (ROM+MBC1+RAM + BATTERY)", true, true},
    {0x05, "  (ROM+MBC2)", true, false},
    {0x06, "  (ROM+MBC2+BATTERY)", true, true},
    {0x08, "", true, false},  // ROM + RAM: no banking to miss
    {0x09, "", true, true},   // ROM + RAM + battery
    {0x0D, "", false, true},  // MMM01 + RAM + battery
    {0x0F, "", false, true},  // MBC3 + timer + battery
    {0x10, "", false, true},  // MBC3 + timer + RAM + battery
    {0x13, "", false, true},  // MBC3 + RAM + battery
    {0x1B, "", false, true},  // MBC5 + RAM + battery
    {0x1E, "", false, true},  // MBC5 + rumble + RAM + battery
};

// The row of a type code (any int: a byte past the end of the file reads as -1), or the row of
// an unknown type.
inline const CartridgeType& cartridgeTypeOf(int32_t code) {
    static constexpr CartridgeType UNKNOWN = {-1, "", false, false};
    for (const CartridgeType& type : CARTRIDGE_TYPES) {
        if (type.code == code) {
            return type;
        }
    }
    return UNKNOWN;
}

// The header report's text for the RAM size code at 0x149, with its two leading spaces; empty for
// a code it does not name.
inline const char* ramSizeText(int32_t code) {
    switch (code) {
        case 0: return "  None";
        case 1: return "  16kBit = 2kB = 1 bank";
        case 2: return "  64kBit = 8kB = 1 banks";
        case 3: return "  256kBit = 32kB = 4 banks";
        default: return "";
    }
}
