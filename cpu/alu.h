// Register pairs, operand fetches, the stack frame and one small function per flag rule, shared
// by the main and the CB-prefixed instructions. Several flag rules here are the emulator's own and
// deliberately differ from the SM83: each says so where it does.
#pragma once

#include <cstdint>

#include "cpu/cpuCopy.h"
#include "machine/bus.h"
#include "machine/machine.h"

// ---------------------------------------------------------------------------------------------
// Register pairs: formed on demand from the two bytes, never stored.
inline uint32_t BC(const Cpu& m) {
    return static_cast<uint32_t>(m.B) << 8 | m.C;
}
inline uint32_t DE(const Cpu& m) {
    return static_cast<uint32_t>(m.D) << 8 | m.E;
}
inline uint32_t HL(const Cpu& m) {
    return static_cast<uint32_t>(m.H) << 8 | m.L;
}
inline void setHL(Cpu& m, uint32_t value) {
    m.H = static_cast<uint8_t>(value >> 8);
    m.L = static_cast<uint8_t>(value);
}

// A pair stepped as a whole wraps at 16 bits because the step is done byte by byte.
inline void incPair(uint8_t& high, uint8_t& low) {
    ++low;
    if (low == 0) {
        ++high;
    }
}
inline void decPair(uint8_t& high, uint8_t& low) {
    --low;
    if (low == 0xFF) {
        --high;
    }
}

// ---------------------------------------------------------------------------------------------
// Immediate operands, read straight from the image after the opcode at PC.
inline uint8_t immediate8(const Cpu& m) {
    return imageByte(m, m.PC + 1);
}
inline int32_t displacement(const Cpu& m) {
    return static_cast<int8_t>(imageByte(m, m.PC + 1));
}
inline uint32_t immediate16(const Cpu& m) {
    return static_cast<uint32_t>(imageByte(m, m.PC + 2)) << 8 | imageByte(m, m.PC + 1);
}

// ---------------------------------------------------------------------------------------------
// The stack frame: low byte at the lower address, written and read straight in the image, so no
// bus effect (ROM protection, echo, DMA, LY) ever happens for stack bytes.
inline void pushWord(Cpu& m, int32_t value) {
    imageByte(m, m.SP - 2) = static_cast<uint8_t>(value);
    imageByte(m, m.SP - 1) = static_cast<uint8_t>(value >> 8);
    m.SP -= 2;
}
inline int32_t popWord(Cpu& m) {
    int32_t value = imageByte(m, m.SP + 1) << 8 | imageByte(m, m.SP);
    m.SP += 2;
    return value;
}

// ---------------------------------------------------------------------------------------------
// flagZ is written one way in every rule: the 8-bit result (or the comparison, for CP and BIT)
// tested directly, `r == 0`. It gives the same value as zeroTable[r], and the host takes it from
// the zero flag its own operation has just set (one instruction), where the table costs a load
// and a register for the table's address in the instruction loop.

// ---------------------------------------------------------------------------------------------
// 8-bit increments and decrements.

// INC r: flagH is 1 only for the result 0x10, unlike the SM83's half-carry (0x20, 0x30 ... give 0).
inline void incRegister(Cpu& m, uint8_t& r) {
    r = static_cast<uint8_t>(r + 1);
    m.flagZ = r == 0;
    m.flagN = 0;
    m.flagH = r == 0x10;
}

// DEC r: flagH is 1 only for the result 0x0F, unlike the SM83's half-borrow.
inline void decRegister(Cpu& m, uint8_t& r) {
    r = static_cast<uint8_t>(r - 1);
    m.flagZ = r == 0;
    m.flagN = 1;
    m.flagH = r == 0x0F;
}

// INC (HL) and DEC (HL) keep the real half-carry, unlike INC r and DEC r.
inline uint8_t incMemoryValue(Cpu& m, uint8_t v) {
    m.flagH = (v & 0x0F) == 0x0F;
    uint8_t r = static_cast<uint8_t>(v + 1);
    m.flagZ = r == 0;
    m.flagN = 0;
    return r;
}
inline uint8_t decMemoryValue(Cpu& m, uint8_t v) {
    m.flagH = (v & 0x0F) == 0x00;
    uint8_t r = static_cast<uint8_t>(v - 1);
    m.flagZ = r == 0;
    m.flagN = 1;
    return r;
}

// ---------------------------------------------------------------------------------------------
// 8-bit arithmetic on A. The register and (HL) forms set flagH by one rule of their own: 1 exactly
// when there is no carry (borrow) and the result is not 0. It is not a carry out of bit 3.

inline void setArithmeticFlags(Cpu& m, uint8_t result, bool carry, uint8_t subtract) {
    m.flagZ = result == 0;
    m.flagN = subtract;
    m.flagC = carry;
    m.flagH = !carry && result != 0;
}

inline void addA(Cpu& m, uint8_t v) {
    uint32_t sum = static_cast<uint32_t>(m.A) + v;
    m.A = static_cast<uint8_t>(sum);
    setArithmeticFlags(m, m.A, sum > 0xFF, 0);
}
inline void adcA(Cpu& m, uint8_t v) {
    uint32_t sum = static_cast<uint32_t>(m.A) + v + m.flagC;
    m.A = static_cast<uint8_t>(sum);
    setArithmeticFlags(m, m.A, sum > 0xFF, 0);
}
inline void subA(Cpu& m, uint8_t v) {
    bool borrow = m.A < v;
    m.A = static_cast<uint8_t>(m.A - v);
    setArithmeticFlags(m, m.A, borrow, 1);
}
inline void sbcA(Cpu& m, uint8_t v) {
    uint32_t subtrahend = static_cast<uint32_t>(v) + m.flagC;
    bool borrow = m.A < subtrahend;
    m.A = static_cast<uint8_t>(m.A - subtrahend);
    setArithmeticFlags(m, m.A, borrow, 1);
}

// The immediate forms use the half-carry out of bit 3 (SBC with a twist, below).
inline void addImmediate(Cpu& m, uint8_t v) {
    uint8_t a = m.A;
    uint32_t sum = static_cast<uint32_t>(a) + v;
    m.A = static_cast<uint8_t>(sum);
    m.flagZ = m.A == 0;
    m.flagN = 0;
    m.flagH = (a & 0x0F) + (v & 0x0F) > 0x0F;
    m.flagC = sum > 0xFF;
}
inline void adcImmediate(Cpu& m, uint8_t v) {
    uint8_t a = m.A;
    uint8_t c = m.flagC;
    uint32_t sum = static_cast<uint32_t>(a) + v + c;
    m.A = static_cast<uint8_t>(sum);
    m.flagZ = m.A == 0;
    m.flagN = 0;
    m.flagH = (a & 0x0F) + (v & 0x0F) + c > 0x0F;
    m.flagC = sum > 0xFF;
}
inline void subImmediate(Cpu& m, uint8_t v) {
    uint8_t a = m.A;
    m.A = static_cast<uint8_t>(a - v);
    m.flagZ = m.A == 0;
    m.flagN = 1;
    m.flagH = (a & 0x0F) < (v & 0x0F);
    m.flagC = a < v;
}
// The carry is added to the operand before its low nibble is taken, so v = 0x0F with carry 1
// gives flagH = 0 (the SM83 gives 1).
inline void sbcImmediate(Cpu& m, uint8_t v) {
    uint8_t a = m.A;
    uint32_t subtrahend = static_cast<uint32_t>(v) + m.flagC;
    m.A = static_cast<uint8_t>(a - subtrahend);
    m.flagZ = m.A == 0;
    m.flagN = 1;
    m.flagH = (a & 0x0F) < (subtrahend & 0x0F);
    m.flagC = a < subtrahend;
}

// AND clears flagH (the SM83 sets it); the same in both operand forms.
inline void andA(Cpu& m, uint8_t v) {
    m.A &= v;
    m.flagZ = m.A == 0;
    m.flagN = 0;
    m.flagH = 0;
    m.flagC = 0;
}
inline void xorA(Cpu& m, uint8_t v) {
    m.A ^= v;
    m.flagZ = m.A == 0;
    m.flagN = 0;
    m.flagH = 0;
    m.flagC = 0;
}
inline void orA(Cpu& m, uint8_t v) {
    m.A |= v;
    m.flagZ = m.A == 0;
    m.flagN = 0;
    m.flagH = 0;
    m.flagC = 0;
}
// CP leaves flagH as it was (the SM83 sets it from the borrow into bit 4).
inline void cpA(Cpu& m, uint8_t v) {
    m.flagZ = m.A == v;
    m.flagN = 1;
    m.flagC = m.A < v;
}

// ---------------------------------------------------------------------------------------------
// ADD HL,rr: flagH is the 16-bit counterpart of the arithmetic rule above (no carry out of bit 15
// and a non-zero result), not a carry out of bit 11. flagZ is untouched.
inline void addHL(Cpu& m, uint32_t rr) {
    uint32_t sum = HL(m) + rr;
    bool carry = sum > 0xFFFF;
    setHL(m, sum);
    m.flagN = 0;
    m.flagC = carry;
    m.flagH = !carry && (sum & 0xFFFF) != 0;
}

// DAA adjusts from the low digit of A alone: flagH is not read. Both tests look at A and flagC as
// they were before the instruction.
inline void daa(Cpu& m) {
    uint8_t a = m.A;
    bool highAdjust = a > 0x99 || m.flagC != 0;
    if (m.flagN == 0) {
        if ((a & 0x0F) > 9) {
            m.A = static_cast<uint8_t>(m.A + 0x06);
        }
        if (highAdjust) {
            m.A = static_cast<uint8_t>(m.A + 0x60);
        }
    } else {
        if ((a & 0x0F) > 9) {
            m.A = static_cast<uint8_t>(m.A - 0x06);
        }
        if (highAdjust) {
            m.A = static_cast<uint8_t>(m.A - 0x60);
        }
    }
    m.flagC = highAdjust;
    m.flagZ = m.A == 0;
    m.flagH = m.flagC == 0 && m.flagZ == 0;
}

// ---------------------------------------------------------------------------------------------
// Rotates and shifts. All of them set flagZ to 0 whatever the result, unlike the SM83 (SWAP, in
// the CB table, is the one exception). flagN and flagH are cleared.
inline void setShiftFlags(Cpu& m, uint32_t carry) {
    m.flagZ = 0;
    m.flagN = 0;
    m.flagH = 0;
    m.flagC = static_cast<uint8_t>(carry);
}
inline uint8_t rlc(Cpu& m, uint8_t v) {
    setShiftFlags(m, v >> 7);
    return static_cast<uint8_t>(v << 1 | v >> 7);
}
inline uint8_t rrc(Cpu& m, uint8_t v) {
    setShiftFlags(m, v & 1u);
    return static_cast<uint8_t>(v >> 1 | v << 7);
}
inline uint8_t rl(Cpu& m, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v << 1 | m.flagC);
    setShiftFlags(m, v >> 7);
    return r;
}
inline uint8_t rr(Cpu& m, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v >> 1 | m.flagC << 7);
    setShiftFlags(m, v & 1u);
    return r;
}
inline uint8_t sla(Cpu& m, uint8_t v) {
    setShiftFlags(m, v >> 7);
    return static_cast<uint8_t>(v << 1);
}
inline uint8_t sra(Cpu& m, uint8_t v) {
    setShiftFlags(m, v & 1u);
    return static_cast<uint8_t>(v >> 1 | (v & 0x80));
}
inline uint8_t srl(Cpu& m, uint8_t v) {
    setShiftFlags(m, v & 1u);
    return static_cast<uint8_t>(v >> 1);
}
// SWAP alone takes flagZ from the result; flagC is cleared.
inline uint8_t swapNibbles(Cpu& m, uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v >> 4 | v << 4);
    m.flagZ = r == 0;
    m.flagN = 0;
    m.flagH = 0;
    m.flagC = 0;
    return r;
}
