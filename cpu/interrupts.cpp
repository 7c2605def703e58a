// The interrupt entry and the joypad request.
#include "cpu/cpu.h"
#include "machine/machine.h"

void serviceInterrupt(int32_t vector) {
    Machine& m = machine;
    // An interrupt that ends a HALT returns past it.
    int32_t returnAddress = imageByte(m.PC) == 0x76 ? m.PC + 1 : m.PC;
    // Every pending request is dropped, not only the one entered.
    m.memory[IF] = 0;
    m.ime = 0;
    imageByte(m.SP - 2) = static_cast<uint8_t>(returnAddress & 0xFF);
    imageByte(m.SP - 1) = static_cast<uint8_t>((returnAddress >> 8) & 0xFF);
    m.SP -= 2;
    m.PC = vector;
}

void serviceVBlank() {
    serviceInterrupt(0x40);
}

void serviceLcdStat() {
    serviceInterrupt(0x48);
}

void serviceTimer() {
    serviceInterrupt(0x50);
}

void serviceJoypad() {
    serviceInterrupt(0x60);
}

void requestJoypadInterrupt() {
    uint8_t* mem = machine.memory;
    mem[IF] |= INT_JOYPAD;
    if (machine.ime != 0 && (mem[IE] & INT_JOYPAD) != 0) {
        serviceJoypad();
    }
}
