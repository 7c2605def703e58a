// The bus rules in full: plain array accesses except at the few addresses tested below.
#include "machine/bus.h"

#include <cstring>

#include "machine/host.h"
#include "machine/machine.h"
#include "machine/romSize.h"

// The bank copy in 64-byte blocks, each a fixed-size copy the compiler does with vector moves.
// (A single 16 KiB memcpy is done by the C library with a string instruction that counts as one
// host instruction per byte under callgrind, which tools/hostCost.sh uses.)
static void copyBank(uint8_t* destination, const uint8_t* source) {
    constexpr size_t BLOCK = 64;
    for (size_t offset = 0; offset < ROM_BANK_SIZE; offset += BLOCK) {
        std::memcpy(destination + offset, source + offset, BLOCK);
    }
}

uint8_t readByteSlowPath(uint32_t address) {
    uint8_t* mem = machine.memory;
    if (address == P1) {
        // The read replaces the stored select bits by the latch it returns.
        uint8_t select = mem[P1];
        if (select & 0x10) {
            mem[P1] = machine.buttonLatch;
            return machine.buttonLatch;
        }
        if (select & 0x20) {
            mem[P1] = machine.directionLatch;
            return machine.directionLatch;
        }
        return select;
    }
    if (address == SB) {
        return 0xFF;  // no serial peer: reads never see the stored byte
    }
    return mem[address];
}

void writeByteSlowPath(uint32_t address, uint8_t value) {
    uint8_t* mem = machine.memory;

    // Bank switch by copying the whole bank into 0x4000-0x7FFF. 0x3FFF itself does not switch,
    // the value is not masked, and a bank the ROM does not have changes nothing.
    if (romSwitchesBanks(machine.romSizeKB) && address >= 0x2000 && address < 0x3FFF) {
        uint32_t bank = value <= 1 ? 1 : value;
        if (bank < ROM_BANK_COUNT && machine.romBank[bank] != nullptr) {
            copyBank(mem + 0x4000, machine.romBank[bank]);
        }
    }
    if (address == LY) {
        mem[LY] = 0;
    }
    if (address == DMA) {
        // 189 bytes, reaching 29 bytes past OAM, copied before DMA itself is stored.
        // The highest source, 0xFF00-0xFFBC, still lies inside the image.
        std::memmove(mem + 0xFE00, mem + (static_cast<uint32_t>(value) << 8), 189);
    }
    if (address == SC && (value & 0x80) != 0 && host.serialSent != nullptr) {
        // The byte leaves through the link port; no peer answers and no serial interrupt follows.
        host.serialSent(mem[SB]);
    }
    if (address >= 0xC000 && address <= 0xDDFF) {
        mem[address + 0x2000] = value;
    }
    if (address >= 0xE000 && address <= 0xFDFF) {
        mem[address - 0x2000] = value;
    }
    if (address >= 0x8000 && address != LY) {
        mem[address] = value;
    }
}
