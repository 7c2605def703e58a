// Fuzz target: the input is code. Its first bytes set the registers, SP, ime and IE; the rest is
// placed at 0x0100 and run for a few slices, with the interrupts the scheduler raises between them.
#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "fuzz/fuzzMachine.h"
#include "machine/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t header = 14;
    if (size < header) {
        return 0;
    }
    prepareFuzzMachine(data);
    Machine& m = machine;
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
