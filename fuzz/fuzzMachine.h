// The machine the code fuzz targets start from: the image and three filled bank buffers
// (allocated once, reused), reset, then the registers, SP, flags, ime, IE and ROM size taken from
// the first FUZZ_MACHINE_HEADER bytes of the input.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/machine.h"

constexpr size_t FUZZ_MACHINE_HEADER = 12;

// data holds at least FUZZ_MACHINE_HEADER bytes.
inline void prepareFuzzMachine(const uint8_t* data) {
    uint8_t* image = machine.memory;
    uint8_t* banks[4] = {nullptr, machine.romBank[1], machine.romBank[2], machine.romBank[3]};
    if (image == nullptr) {
        image = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
        for (int n = 1; n <= 3; ++n) {
            banks[n] = static_cast<uint8_t*>(allocateZeroed(ROM_BANK_SIZE));
            std::memset(banks[n], 0x10 * n, ROM_BANK_SIZE);
        }
    }
    initMachine();
    std::memset(image, 0, IMAGE_SIZE);
    machine.memory = image;
    for (int n = 1; n <= 3; ++n) {
        machine.romBank[n] = banks[n];
    }
    resetCpu();

    Machine& m = machine;
    m.A = data[0];
    m.B = data[1];
    m.C = data[2];
    m.D = data[3];
    m.E = data[4];
    m.H = data[5];
    m.L = data[6];
    m.SP = data[7] | (data[8] << 8);
    m.flagZ = data[9] & 1;
    m.flagN = (data[9] >> 1) & 1;
    m.flagH = (data[9] >> 2) & 1;
    m.flagC = (data[9] >> 3) & 1;
    m.ime = (data[9] >> 4) & 1;
    m.memory[IE] = data[10];
    m.romSizeKB = (data[11] & 1) ? 64 : 32;  // let bank-select writes take the banking path
}
