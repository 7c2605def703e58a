// The interrupt entry and the interrupt request.
#include "cpu/cpu.h"
#include "machine/host.h"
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
    if (host.entrySeen != nullptr) {
        host.entrySeen(static_cast<uint32_t>(m.PC) & 0xFFFFu, static_cast<uint32_t>(vector), m.SP);
    }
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

void enterInterruptIfAllowed(uint8_t bit) {
    if (machine.ime == 0 || (machine.memory[IE] & bit) == 0) {
        return;
    }
    switch (bit) {
        case INT_VBLANK: serviceVBlank(); break;
        case INT_LCD_STAT: serviceLcdStat(); break;
        case INT_TIMER: serviceTimer(); break;
        case INT_JOYPAD: serviceJoypad(); break;
        default:  // the serial interrupt has no entry
            break;
    }
}

void requestInterrupt(uint8_t bit) {
    machine.memory[IF] = static_cast<uint8_t>(machine.memory[IF] | bit);
    enterInterruptIfAllowed(bit);
}

void requestJoypadInterrupt() {
    requestInterrupt(INT_JOYPAD);
}
