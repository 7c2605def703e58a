// The memory bus: data accesses of instructions, with the joypad, serial, banking, LY, DMA and
// echo side effects.
#pragma once

#include <cstdint>

#include "machine/machine.h"

// The whole read and write rules, right for any address. readByte and writeByte below answer the
// addresses without a side effect themselves, inline in the instruction code, and pass the rest
// here.
uint8_t readByteSlowPath(uint32_t address);
void writeByteSlowPath(uint32_t address, uint8_t value);

// address must be a 16-bit address (callers reduce it). mem is machine.memory: the instruction
// loop passes its own copy of the pointer, which stays in a host register.
inline uint8_t readByte(uint8_t* mem, uint32_t address) {
    if (address - P1 > SB - P1) {  // neither P1 nor SB
        return mem[address];
    }
    return readByteSlowPath(address);
}

inline void writeByte(uint8_t* mem, uint32_t address, uint8_t value) {
    if (address >= 0xC000 && address <= 0xDDFF) {
        mem[address] = value;  // work RAM, kept in step with its echo
        mem[address + 0x2000] = value;
        return;
    }
    if ((address >= 0x8000 && address < 0xC000) ||
        (address >= 0xFE00 && address != LY && address != DMA && address != SC)) {
        mem[address] = value;  // VRAM, cartridge RAM, OAM, I/O and HRAM: a plain store
        return;
    }
    writeByteSlowPath(address, value);
}

inline uint8_t readByte(uint32_t address) {
    return readByte(machine.memory, address);
}

inline void writeByte(uint32_t address, uint8_t value) {
    writeByte(machine.memory, address, value);
}
