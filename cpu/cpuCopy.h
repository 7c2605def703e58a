// Cpu: the local copy of the CPU fields that the instruction loop runs on, how it is loaded from
// and stored back to `machine`, and the image and bus reached through it.
#pragma once

#include <cstdint>

#include "machine/bus.h"
#include "machine/machine.h"

// The instructions work on a local copy of the CPU's fields of `machine`, loaded when execute
// starts and stored back when it returns. As a local whose address never leaves the instruction
// code, the copy lives in host registers: the bus functions cannot reach it, and stores into the
// image cannot alias it. The bus reads and writes only the image, the banks and the latches, never
// these fields. A field added here must be added to the constructor and storeCpu too; the
// round-trip test in tests/cpu_loop_test.cpp names every field and stops building until it is.
struct Cpu {
    // Loads the copy from `machine`, each field by name.
    explicit Cpu(Machine& s)
        : memory(s.memory),
          A(s.A),
          B(s.B),
          C(s.C),
          D(s.D),
          E(s.E),
          H(s.H),
          L(s.L),
          PC(s.PC),
          SP(s.SP),
          flagZ(s.flagZ),
          flagC(s.flagC),
          flagN(s.flagN),
          flagH(s.flagH),
          ime(s.ime),
          cycles(s.cycles) {}

    uint8_t* memory;  // machine.memory; the bus changes the image's bytes, never the pointer
    uint8_t A, B, C, D, E, H, L;
    int32_t PC, SP;
    uint8_t flagZ, flagC;
    // Kept in `machine` itself, which leaves more host registers to the fields above: flagN and
    // flagH are written by most rules but read by few (DAA, PUSH AF), ime is rarely touched.
    uint8_t& flagN;
    uint8_t& flagH;
    uint8_t& ime;
    int32_t cycles;
};

inline Cpu loadCpu() {
    return Cpu(machine);
}

inline void storeCpu(const Cpu& m) {
    Machine& s = machine;
    s.A = m.A;
    s.B = m.B;
    s.C = m.C;
    s.D = m.D;
    s.E = m.E;
    s.H = m.H;
    s.L = m.L;
    s.PC = m.PC;
    s.SP = m.SP;
    s.flagZ = m.flagZ;
    s.flagC = m.flagC;
    s.cycles = m.cycles;
}

// Direct access to the image through the copy's pointer, the address reduced to 16 bits as in
// imageByte(address).
inline uint8_t& imageByte(const Cpu& m, int32_t address) {
    return m.memory[static_cast<uint32_t>(address) & 0xFFFFu];
}

// The bus through the copy's image pointer.
inline uint8_t readByte(const Cpu& m, uint32_t address) {
    return readByte(m.memory, address);
}
inline void writeByte(const Cpu& m, uint32_t address, uint8_t value) {
    writeByte(m.memory, address, value);
}
