// Fuzz target: the input is code. Its first bytes set the registers, SP, ime and IE; the rest is
// placed at 0x0100 and run for a few slices, with the interrupts the scheduler raises between them.
#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t header = 14;
    if (size < header) {
        return 0;
    }
    // The image and three bank buffers are allocated once and reused; the image starts zeroed.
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
    uint8_t sources = data[12];
    int32_t budget = 1 + data[13];

    size_t code = size - header;
    if (code > IMAGE_SIZE - 0x0100) {
        code = IMAGE_SIZE - 0x0100;
    }
    std::memcpy(m.memory + 0x0100, data + header, code);

    for (int slice = 0; slice < 8; ++slice) {
        m.cycles = 0;
        execute(budget);
        // Between slices, raise one source as the scheduler or the key handler would.
        const uint8_t requests[] = {INT_VBLANK, INT_LCD_STAT, INT_TIMER, INT_JOYPAD};
        requestInterrupt(requests[(sources >> (slice % 4 * 2)) & 3]);
    }
    return 0;
}
