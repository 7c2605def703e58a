// The memory bus: data accesses of instructions, with the joypad, serial, banking, LY, DMA and
// echo side effects.
#pragma once

#include <cstdint>

// address must be a 16-bit address (callers reduce it).
uint8_t readByte(uint32_t address);
void writeByte(uint32_t address, uint8_t value);
