// The CB-prefixed instructions, decoded by bit fields: group (bits 7-6), operation or bit number
// (bits 5-3), operand (bits 2-0: B, C, D, E, H, L, (HL), A). Inline, so that execute runs them on
// its own local copy of the CPU fields.
#pragma once

#include <cstdint>

#include "cpu/alu.h"
#include "machine/bus.h"
#include "machine/machine.h"

// Cost of each CB instruction, prefix included. Registers cost 2 and (HL) 4, except BIT n,(HL)
// at 3, and SWAP and SET at 4 on every operand (RES on a register stays at 2).
// clang-format off
inline constexpr uint8_t cbCycles[256] = {
//  _0 _1 _2 _3 _4 _5 _6 _7 _8 _9 _A _B _C _D _E _F
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 0_ RLC RRC
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 1_ RL  RR
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 2_ SLA SRA
    4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 4, 2,  // 3_ SWAP SRL
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 4_ BIT
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 5_ BIT
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 6_ BIT
    2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2, 3, 2,  // 7_ BIT
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 8_ RES
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // 9_ RES
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // A_ RES
    2, 2, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 4, 2,  // B_ RES
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // C_ SET
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // D_ SET
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // E_ SET
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // F_ SET
};
// clang-format on

// The register named by an operand field other than 6, which is (HL). Read and written by value,
// field by field, so that the copy's fields never need an address.
inline uint8_t cbRegister(const Cpu& m, uint32_t operand) {
    switch (operand) {
        case 0: return m.B;
        case 1: return m.C;
        case 2: return m.D;
        case 3: return m.E;
        case 4: return m.H;
        case 5: return m.L;
        default: return m.A;
    }
}
inline void setCbRegister(Cpu& m, uint32_t operand, uint8_t value) {
    switch (operand) {
        case 0: m.B = value; break;
        case 1: m.C = value; break;
        case 2: m.D = value; break;
        case 3: m.E = value; break;
        case 4: m.H = value; break;
        case 5: m.L = value; break;
        default: m.A = value; break;
    }
}

// Rotate, shift or swap number op (bits 5-3) of v, with its flags.
inline uint8_t shiftGroup(Cpu& m, uint32_t op, uint8_t v) {
    switch (op) {
        case 0: return rlc(m, v);
        case 1: return rrc(m, v);
        case 2: return rl(m, v);
        case 3: return rr(m, v);
        case 4: return sla(m, v);
        case 5: return sra(m, v);
        case 6: return swapNibbles(m, v);
        default: return srl(m, v);
    }
}

// Runs the CB-prefixed instruction whose second byte is code, on the operand its low bits name.
// PC and the cost are the caller's (the 0xCB row: PC step 2, cost cbCycles[code]). A template over
// the CPU copy, so that the observed build's (HL) accesses are its own (cpu/execute.cpp).
template <typename CpuCopy>
inline void cbInstruction(CpuCopy& m, uint32_t code) {
    uint32_t group = code >> 6;
    uint32_t field = (code >> 3) & 7;
    uint32_t operand = code & 7;

    uint8_t v = operand == 6 ? readByte(m, HL(m)) : cbRegister(m, operand);
    if (group == 1) {
        // BIT leaves flagH and flagC as they were (the SM83 sets H); nothing is written back.
        m.flagZ = ((v >> field) & 1) == 0;
        m.flagN = 0;
    } else {
        uint8_t r;
        if (group == 0) {
            r = shiftGroup(m, field, v);
        } else if (group == 2) {
            r = static_cast<uint8_t>(v & ~(1u << field));  // RES
        } else {
            r = static_cast<uint8_t>(v | 1u << field);  // SET
        }
        if (operand == 6) {
            writeByte(m, HL(m), r);
        } else {
            setCbRegister(m, operand, r);
        }
    }
}
