// ROM images built as bytes by the tests and the benchmark: a zeroed image with its header codes,
// bytes placed at an address, and a fill whose every byte tells its bank and its place in it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// NOP; JP 0x0150 at the entry: jumps over the header (0x104-0x14F) to code placed at 0x150.
const std::vector<uint8_t> JUMP_OVER_HEADER = {0x00, 0xC3, 0x50, 0x01};

// A zeroed image of `size` bytes (at least 0x150) with `title` from 0x134 and the cartridge type,
// ROM size and RAM size codes at 0x147-0x149.
inline std::vector<uint8_t> blankRom(const char* title, uint8_t sizeCode = 0, size_t size = 0x8000,
                                     uint8_t type = 0, uint8_t ramCode = 0) {
    std::vector<uint8_t> rom(size, 0);
    std::memcpy(&rom[0x134], title, std::strlen(title));
    rom[0x147] = type;
    rom[0x148] = sizeCode;
    rom[0x149] = ramCode;
    return rom;
}

// Copies bytes into rom from address on; the image must reach past them.
inline void placeBytes(std::vector<uint8_t>& rom, size_t address, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(address));
}

// Each byte tells its bank and its place in it: banks differ by 13 in every byte.
inline uint8_t patternAt(size_t offset) {
    return static_cast<uint8_t>((offset & 0xFF) + 13 * (offset >> 14));
}

// `size` bytes of that pattern, with sizeCode at 0x148 when the file reaches the header's codes.
inline std::vector<uint8_t> patternRom(size_t size, int sizeCode) {
    std::vector<uint8_t> rom(size);
    for (size_t i = 0; i < size; ++i) {
        rom[i] = patternAt(i);
    }
    if (size > 0x149) {
        rom[0x148] = static_cast<uint8_t>(sizeCode);
    }
    return rom;
}
