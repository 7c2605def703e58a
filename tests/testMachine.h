// Fixtures shared by the tests: a fresh machine with a zeroed image, and bytes placed in it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "machine/allocationFailure.h"
#include "machine/machine.h"

// Releases whatever the previous test left, puts every field back to its program-start value,
// allocates a zeroed image and runs the power-on reset.
inline void startMachine() {
    failAllocationAt(0);
    releaseMachineMemory();
    initMachine();
    machine.memory = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    resetCpu();
}

// Writes bytes into the image from address on, bypassing the bus.
inline void placeBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        machine.memory[address++ & 0xFFFF] = b;
    }
}

// A fresh machine with code placed at pc, PC on it and an empty slice counter.
inline void startAt(int32_t pc, std::initializer_list<uint8_t> code) {
    startMachine();
    placeBytes(static_cast<uint32_t>(pc), code);
    machine.PC = pc;
    machine.cycles = 0;
}

// Gives the machine a bank buffer N filled with one value.
inline void giveBank(int n, uint8_t fill) {
    uint8_t* bank = static_cast<uint8_t*>(allocateZeroed(ROM_BANK_SIZE));
    for (size_t i = 0; i < ROM_BANK_SIZE; ++i) {
        bank[i] = fill;
    }
    machine.romBank[n] = bank;
}
