// Register pairs, operand fetches, the stack frame and one small function per flag rule, shared by
// the main and the CB-prefixed instructions. Several flag rules here are the emulator's own and
// deliberately differ from the SM83: each says so where it does.
#pragma once

#include <cstdint>

#include "machine/bus.h"
#include "machine/machine.h"

// ---------------------------------------------------------------------------------------------
// Register pairs: formed on demand from the two bytes, never stored.
inline uint32_t BC() {
    return static_cast<uint32_t>(machine.B) << 8 | machine.C;
}
inline uint32_t DE() {
    return static_cast<uint32_t>(machine.D) << 8 | machine.E;
}
inline uint32_t HL() {
    return static_cast<uint32_t>(machine.H) << 8 | machine.L;
}
inline void setHL(uint32_t value) {
    machine.H = static_cast<uint8_t>(value >> 8);
    machine.L = static_cast<uint8_t>(value);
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
inline uint8_t immediate8() {
    return imageByte(machine.PC + 1);
}
inline int32_t displacement() {
    return static_cast<int8_t>(imageByte(machine.PC + 1));
}
inline uint32_t immediate16() {
    return static_cast<uint32_t>(imageByte(machine.PC + 2)) << 8 | imageByte(machine.PC + 1);
}

// ---------------------------------------------------------------------------------------------
// The stack frame: low byte at the lower address, written and read straight in the image, so no
// bus effect (ROM protection, echo, DMA, LY) ever happens for stack bytes.
inline void pushWord(int32_t value) {
    imageByte(machine.SP - 2) = static_cast<uint8_t>(value);
    imageByte(machine.SP - 1) = static_cast<uint8_t>(value >> 8);
    machine.SP -= 2;
}
inline int32_t popWord() {
    int32_t value = imageByte(machine.SP + 1) << 8 | imageByte(machine.SP);
    machine.SP += 2;
    return value;
}

// ---------------------------------------------------------------------------------------------
// 8-bit increments and decrements.

// INC r: flagH is 1 only for the result 0x10, unlike the SM83's half-carry (0x20, 0x30 ... give 0).
inline void incRegister(uint8_t& r) {
    r = static_cast<uint8_t>(r + 1);
    machine.flagZ = zeroTable[r];
    machine.flagN = 0;
    machine.flagH = r == 0x10;
}

// DEC r: flagH is 1 only for the result 0x0F, unlike the SM83's half-borrow.
inline void decRegister(uint8_t& r) {
    r = static_cast<uint8_t>(r - 1);
    machine.flagZ = zeroTable[r];
    machine.flagN = 1;
    machine.flagH = r == 0x0F;
}

// INC (HL) and DEC (HL) keep the real half-carry, unlike INC r and DEC r.
inline uint8_t incMemoryValue(uint8_t v) {
    machine.flagH = (v & 0x0F) == 0x0F;
    uint8_t r = static_cast<uint8_t>(v + 1);
    machine.flagZ = r == 0;
    machine.flagN = 0;
    return r;
}
inline uint8_t decMemoryValue(uint8_t v) {
    machine.flagH = (v & 0x0F) == 0x00;
    uint8_t r = static_cast<uint8_t>(v - 1);
    machine.flagZ = r == 0;
    machine.flagN = 1;
    return r;
}

// ---------------------------------------------------------------------------------------------
// 8-bit arithmetic on A. The register and (HL) forms set flagH by one rule of their own: 1 exactly
// when there is no carry (borrow) and the result is not 0. It is not a carry out of bit 3.

inline void setArithmeticFlags(uint8_t result, bool carry, uint8_t subtract) {
    machine.flagZ = result == 0;
    machine.flagN = subtract;
    machine.flagC = carry;
    machine.flagH = !carry && result != 0;
}

inline void addA(uint8_t v) {
    uint32_t sum = static_cast<uint32_t>(machine.A) + v;
    machine.A = static_cast<uint8_t>(sum);
    setArithmeticFlags(machine.A, sum > 0xFF, 0);
}
inline void adcA(uint8_t v) {
    uint32_t sum = static_cast<uint32_t>(machine.A) + v + machine.flagC;
    machine.A = static_cast<uint8_t>(sum);
    setArithmeticFlags(machine.A, sum > 0xFF, 0);
}
inline void subA(uint8_t v) {
    bool borrow = machine.A < v;
    machine.A = static_cast<uint8_t>(machine.A - v);
    setArithmeticFlags(machine.A, borrow, 1);
}
inline void sbcA(uint8_t v) {
    uint32_t subtrahend = static_cast<uint32_t>(v) + machine.flagC;
    bool borrow = machine.A < subtrahend;
    machine.A = static_cast<uint8_t>(machine.A - subtrahend);
    setArithmeticFlags(machine.A, borrow, 1);
}

// The immediate forms use the half-carry out of bit 3 (SBC with a twist, below).
inline void addImmediate(uint8_t v) {
    uint8_t a = machine.A;
    uint32_t sum = static_cast<uint32_t>(a) + v;
    machine.A = static_cast<uint8_t>(sum);
    machine.flagZ = machine.A == 0;
    machine.flagN = 0;
    machine.flagH = (a & 0x0F) + (v & 0x0F) > 0x0F;
    machine.flagC = sum > 0xFF;
}
inline void adcImmediate(uint8_t v) {
    uint8_t a = machine.A;
    uint8_t c = machine.flagC;
    uint32_t sum = static_cast<uint32_t>(a) + v + c;
    machine.A = static_cast<uint8_t>(sum);
    machine.flagZ = machine.A == 0;
    machine.flagN = 0;
    machine.flagH = (a & 0x0F) + (v & 0x0F) + c > 0x0F;
    machine.flagC = sum > 0xFF;
}
inline void subImmediate(uint8_t v) {
    uint8_t a = machine.A;
    machine.A = static_cast<uint8_t>(a - v);
    machine.flagZ = machine.A == 0;
    machine.flagN = 1;
    machine.flagH = (a & 0x0F) < (v & 0x0F);
    machine.flagC = a < v;
}
// The carry is added to the operand before its low nibble is taken, so v = 0x0F with carry 1
// gives flagH = 0 (the SM83 gives 1).
inline void sbcImmediate(uint8_t v) {
    uint8_t a = machine.A;
    uint32_t subtrahend = static_cast<uint32_t>(v) + machine.flagC;
    machine.A = static_cast<uint8_t>(a - subtrahend);
    machine.flagZ = machine.A == 0;
    machine.flagN = 1;
    machine.flagH = (a & 0x0F) < (subtrahend & 0x0F);
    machine.flagC = a < subtrahend;
}

// AND clears flagH (the SM83 sets it); the same in both operand forms.
inline void andA(uint8_t v) {
    machine.A &= v;
    machine.flagZ = zeroTable[machine.A];
    machine.flagN = 0;
    machine.flagH = 0;
    machine.flagC = 0;
}
inline void xorA(uint8_t v) {
    machine.A ^= v;
    machine.flagZ = zeroTable[machine.A];
    machine.flagN = 0;
    machine.flagH = 0;
    machine.flagC = 0;
}
inline void orA(uint8_t v) {
    machine.A |= v;
    machine.flagZ = zeroTable[machine.A];
    machine.flagN = 0;
    machine.flagH = 0;
    machine.flagC = 0;
}
// CP leaves flagH as it was (the SM83 sets it from the borrow into bit 4).
inline void cpA(uint8_t v) {
    machine.flagZ = machine.A == v;
    machine.flagN = 1;
    machine.flagC = machine.A < v;
}

// ---------------------------------------------------------------------------------------------
// ADD HL,rr: flagH is the 16-bit counterpart of the arithmetic rule above (no carry out of bit 15
// and a non-zero result), not a carry out of bit 11. flagZ is untouched.
inline void addHL(uint32_t rr) {
    uint32_t sum = HL() + rr;
    bool carry = sum > 0xFFFF;
    setHL(sum);
    machine.flagN = 0;
    machine.flagC = carry;
    machine.flagH = !carry && (sum & 0xFFFF) != 0;
}

// DAA adjusts from the low digit of A alone: flagH is not read. Both tests look at A and flagC as
// they were before the instruction.
inline void daa() {
    uint8_t a = machine.A;
    bool highAdjust = a > 0x99 || machine.flagC != 0;
    if (machine.flagN == 0) {
        if ((a & 0x0F) > 9) {
            machine.A = static_cast<uint8_t>(machine.A + 0x06);
        }
        if (highAdjust) {
            machine.A = static_cast<uint8_t>(machine.A + 0x60);
        }
    } else {
        if ((a & 0x0F) > 9) {
            machine.A = static_cast<uint8_t>(machine.A - 0x06);
        }
        if (highAdjust) {
            machine.A = static_cast<uint8_t>(machine.A - 0x60);
        }
    }
    machine.flagC = highAdjust;
    machine.flagZ = machine.A == 0;
    machine.flagH = machine.flagC == 0 && machine.flagZ == 0;
}

// ---------------------------------------------------------------------------------------------
// Rotates and shifts. All of them set flagZ to 0 whatever the result, unlike the SM83 (SWAP, in
// the CB table, is the one exception). flagN and flagH are cleared.
inline void setShiftFlags(uint32_t carry) {
    machine.flagZ = 0;
    machine.flagN = 0;
    machine.flagH = 0;
    machine.flagC = static_cast<uint8_t>(carry);
}
inline uint8_t rlc(uint8_t v) {
    setShiftFlags(v >> 7);
    return static_cast<uint8_t>(v << 1 | v >> 7);
}
inline uint8_t rrc(uint8_t v) {
    setShiftFlags(v & 1u);
    return static_cast<uint8_t>(v >> 1 | v << 7);
}
inline uint8_t rl(uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v << 1 | machine.flagC);
    setShiftFlags(v >> 7);
    return r;
}
inline uint8_t rr(uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v >> 1 | machine.flagC << 7);
    setShiftFlags(v & 1u);
    return r;
}
inline uint8_t sla(uint8_t v) {
    setShiftFlags(v >> 7);
    return static_cast<uint8_t>(v << 1);
}
inline uint8_t sra(uint8_t v) {
    setShiftFlags(v & 1u);
    return static_cast<uint8_t>(v >> 1 | (v & 0x80));
}
inline uint8_t srl(uint8_t v) {
    setShiftFlags(v & 1u);
    return static_cast<uint8_t>(v >> 1);
}
// SWAP alone takes flagZ from the result; flagC is cleared.
inline uint8_t swapNibbles(uint8_t v) {
    uint8_t r = static_cast<uint8_t>(v >> 4 | v << 4);
    machine.flagZ = zeroTable[r];
    machine.flagN = 0;
    machine.flagH = 0;
    machine.flagC = 0;
    return r;
}
