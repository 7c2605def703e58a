// The instruction loop: one 256-case dispatch on the opcode byte, then the budget test. Costs are
// the emulator's own units, not the SM83's machine cycles, and several flag rules differ from the
// SM83 on purpose (see cpu/alu.h).
#include "cpu/alu.h"
#include "cpu/cbInstructions.h"
#include "cpu/cpu.h"
#include "machine/bus.h"
#include "machine/machine.h"

namespace {

// A loop that stands still (a waiting HALT, a STOP, a jump to itself) would add the same cost on
// every pass until the budget is reached. Add those passes at once: cycles ends exactly where the
// instruction-by-instruction loop would leave it. Called after the first pass has been counted.
inline void finishSpin(Cpu& m, int32_t budget, int32_t cost) {
    if (m.cycles < budget) {
        // In 64 bits: the distance from a negative count to the budget may not fit in 32.
        int64_t missing = static_cast<int64_t>(budget) - m.cycles;
        m.cycles = static_cast<int32_t>(m.cycles + (missing + cost - 1) / cost * cost);
    }
}

// CALL nn when taken: push the return address, then read the target (after the push, which may
// have overwritten it).
inline void callImmediate(Cpu& m) {
    pushWord(m, m.PC + 3);
    m.PC = static_cast<int32_t>(immediate16(m));
    m.cycles += 5;
}

// RST t: push the address of the next instruction and jump to t.
inline void restart(Cpu& m, int32_t target) {
    m.PC += 1;
    pushWord(m, m.PC);
    m.PC = target;
    m.cycles += 3;
}

}  // namespace

void execute(int32_t budget) {
    // The instructions run on a local copy of the CPU fields (Cpu, cpu/alu.h), stored back on return.
    Cpu m = loadCpu();
    do {
        // clang-format off
        switch (imageByte(m, m.PC)) {
        // ---- 0x00-0x3F: 16-bit loads, loads through pairs, INC/DEC, rotates of A, jumps relative
        case 0x00: /* NOP        */ m.PC += 1; m.cycles += 1; break;
        case 0x01: /* LD BC,nn   */ m.C = imageByte(m, m.PC + 1); m.B = imageByte(m, m.PC + 2); m.PC += 3; m.cycles += 3; break;
        case 0x02: /* LD (BC),A  */ writeByte(BC(m), m.A); m.PC += 1; m.cycles += 4; break;
        case 0x03: /* INC BC     */ incPair(m.B, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x04: /* INC B      */ incRegister(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0x05: /* DEC B      */ decRegister(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0x06: /* LD B,n     */ m.B = immediate8(m); m.PC += 2; m.cycles += 2; break;
        case 0x07: /* RLCA       */ m.A = rlc(m, m.A); m.PC += 1; m.cycles += 1; break;
        case 0x08: { // LD (nn),SP
            writeByte(immediate16(m), static_cast<uint8_t>(m.SP & 0xFF));
            // The operand is read again: the first write may have changed it. nn + 1 of 0xFFFF
            // is brought back into the address space.
            writeByte((immediate16(m) + 1) & 0xFFFF, static_cast<uint8_t>((m.SP & 0xFF00) >> 8));
            m.PC += 3; m.cycles += 6; break;
        }
        case 0x09: /* ADD HL,BC  */ addHL(m, BC(m)); m.PC += 1; m.cycles += 3; break;
        case 0x0A: /* LD A,(BC)  */ m.A = readByte(BC(m)); m.PC += 1; m.cycles += 2; break;
        case 0x0B: /* DEC BC     */ decPair(m.B, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x0C: /* INC C      */ incRegister(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x0D: /* DEC C      */ decRegister(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x0E: /* LD C,n     */ m.C = immediate8(m); m.PC += 2; m.cycles += 2; break;
        case 0x0F: /* RRCA       */ m.A = rrc(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0x10: /* STOP       */ m.cycles += 1; finishSpin(m, budget, 1); break;  // PC stays on the STOP
        case 0x11: /* LD DE,nn   */ m.E = imageByte(m, m.PC + 1); m.D = imageByte(m, m.PC + 2); m.PC += 3; m.cycles += 3; break;
        case 0x12: /* LD (DE),A  */ writeByte(DE(m), m.A); m.PC += 1; m.cycles += 2; break;
        case 0x13: /* INC DE     */ incPair(m.D, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x14: /* INC D      */ incRegister(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0x15: /* DEC D      */ decRegister(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0x16: /* LD D,n     */ m.D = immediate8(m); m.PC += 2; m.cycles += 2; break;
        case 0x17: /* RLA        */ m.A = rl(m, m.A); m.PC += 1; m.cycles += 1; break;
        case 0x18: { // JR e
            int32_t e = displacement(m);
            m.PC += 2 + e; m.cycles += 3;
            if (e == -2) finishSpin(m, budget, 3);
            break;
        }
        case 0x19: /* ADD HL,DE  */ addHL(m, DE(m)); m.PC += 1; m.cycles += 3; break;
        case 0x1A: /* LD A,(DE)  */ m.A = readByte(DE(m)); m.PC += 1; m.cycles += 2; break;
        case 0x1B: /* DEC DE     */ decPair(m.D, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x1C: /* INC E      */ incRegister(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x1D: /* DEC E      */ decRegister(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x1E: /* LD E,n     */ m.E = immediate8(m); m.PC += 2; m.cycles += 2; break;
        case 0x1F: /* RRA        */ m.A = rr(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0x20: /* JR NZ,e    */ if (m.flagZ == 0) { m.PC += 2 + displacement(m); m.cycles += 3; } else { m.PC += 2; m.cycles += 2; } break;
        case 0x21: /* LD HL,nn   */ m.L = imageByte(m, m.PC + 1); m.H = imageByte(m, m.PC + 2); m.PC += 3; m.cycles += 3; break;
        case 0x22: /* LD (HL+),A */ writeByte(HL(m), m.A); incPair(m.H, m.L); m.flagN = 0; m.flagH = 0; m.PC += 1; m.cycles += 4; break;
        case 0x23: /* INC HL     */ incPair(m.H, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x24: /* INC H      */ incRegister(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0x25: /* DEC H      */ decRegister(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0x26: /* LD H,n     */ m.H = immediate8(m); m.PC += 2; m.cycles += 2; break;
        case 0x27: /* DAA        */ daa(m); m.PC += 1; m.cycles += 1; break;
        case 0x28: /* JR Z,e     */ if (m.flagZ != 0) { m.PC += 2 + displacement(m); m.cycles += 3; } else { m.PC += 2; m.cycles += 2; } break;
        case 0x29: /* ADD HL,HL  */ addHL(m, HL(m)); m.PC += 1; m.cycles += 3; break;
        case 0x2A: /* LD A,(HL+) */ m.A = readByte(HL(m)); incPair(m.H, m.L); m.PC += 1; m.cycles += 4; break;
        case 0x2B: /* DEC HL     */ decPair(m.H, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x2C: /* INC L      */ incRegister(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x2D: /* DEC L      */ decRegister(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x2E: /* LD L,n     */ m.L = immediate8(m); m.PC += 2; m.cycles += 2; break;
        case 0x2F: /* CPL        */ m.A = static_cast<uint8_t>(m.A ^ 0xFF); m.flagN = 1; m.flagH = 1; m.PC += 1; m.cycles += 1; break;

        case 0x30: /* JR NC,e    */ if (m.flagC == 0) { m.PC += 2 + displacement(m); m.cycles += 3; } else { m.PC += 2; m.cycles += 2; } break;
        case 0x31: /* LD SP,nn   */ m.SP = static_cast<int32_t>(immediate16(m)); m.PC += 3; m.cycles += 3; break;
        case 0x32: /* LD (HL-),A */ writeByte(HL(m), m.A); decPair(m.H, m.L); m.flagN = 0; m.flagH = 0; m.PC += 1; m.cycles += 4; break;
        case 0x33: /* INC SP     */ m.SP += 1; m.PC += 1; m.cycles += 1; break;
        case 0x34: /* INC (HL)   */ writeByte(HL(m), incMemoryValue(m, readByte(HL(m)))); m.PC += 1; m.cycles += 3; break;
        case 0x35: /* DEC (HL)   */ writeByte(HL(m), decMemoryValue(m, readByte(HL(m)))); m.PC += 1; m.cycles += 3; break;
        case 0x36: /* LD (HL),n  */ writeByte(HL(m), immediate8(m)); m.PC += 2; m.cycles += 3; break;
        case 0x37: /* SCF        */ m.flagC = 1; m.flagN = 0; m.flagH = 0; m.PC += 1; m.cycles += 1; break;
        case 0x38: /* JR C,e     */ if (m.flagC != 0) { m.PC += 2 + displacement(m); m.cycles += 3; } else { m.PC += 2; m.cycles += 2; } break;
        case 0x39: /* ADD HL,SP  */ addHL(m, static_cast<uint32_t>(m.SP) & 0xFFFF); m.PC += 1; m.cycles += 3; break;
        case 0x3A: /* LD A,(HL-) */ m.A = readByte(HL(m)); decPair(m.H, m.L); m.PC += 1; m.cycles += 4; break;
        case 0x3B: /* DEC SP     */ m.SP -= 1; m.PC += 1; m.cycles += 1; break;
        case 0x3C: /* INC A      */ incRegister(m, m.A); m.PC += 1; m.cycles += 1; break;
        case 0x3D: /* DEC A      */ decRegister(m, m.A); m.PC += 1; m.cycles += 1; break;
        case 0x3E: /* LD A,n     */ m.A = immediate8(m); m.PC += 2; m.cycles += 2; break;
        case 0x3F: /* CCF        */ m.flagC = static_cast<uint8_t>(1 - m.flagC); m.flagN = 0; m.PC += 1; m.cycles += 1; break;

        // ---- 0x40-0x7F: LD dst,src, and HALT at 0x76
        case 0x40: /* LD B,B     */ m.PC += 1; m.cycles += 1; break;
        case 0x41: /* LD B,C     */ m.B = m.C; m.PC += 1; m.cycles += 1; break;
        case 0x42: /* LD B,D     */ m.B = m.D; m.PC += 1; m.cycles += 1; break;
        case 0x43: /* LD B,E     */ m.B = m.E; m.PC += 1; m.cycles += 1; break;
        case 0x44: /* LD B,H     */ m.B = m.H; m.PC += 1; m.cycles += 1; break;
        case 0x45: /* LD B,L     */ m.B = m.L; m.PC += 1; m.cycles += 1; break;
        case 0x46: /* LD B,(HL)  */ m.B = readByte(HL(m)); m.PC += 1; m.cycles += 2; break;
        case 0x47: /* LD B,A     */ m.B = m.A; m.PC += 1; m.cycles += 1; break;

        case 0x48: /* LD C,B     */ m.C = m.B; m.PC += 1; m.cycles += 1; break;
        case 0x49: /* LD C,C     */ m.PC += 1; m.cycles += 1; break;
        case 0x4A: /* LD C,D     */ m.C = m.D; m.PC += 1; m.cycles += 1; break;
        case 0x4B: /* LD C,E     */ m.C = m.E; m.PC += 1; m.cycles += 1; break;
        case 0x4C: /* LD C,H     */ m.C = m.H; m.PC += 1; m.cycles += 1; break;
        case 0x4D: /* LD C,L     */ m.C = m.L; m.PC += 1; m.cycles += 1; break;
        case 0x4E: /* LD C,(HL)  */ m.C = readByte(HL(m)); m.PC += 1; m.cycles += 2; break;
        case 0x4F: /* LD C,A     */ m.C = m.A; m.PC += 1; m.cycles += 1; break;

        case 0x50: /* LD D,B     */ m.D = m.B; m.PC += 1; m.cycles += 1; break;
        case 0x51: /* LD D,C     */ m.D = m.C; m.PC += 1; m.cycles += 1; break;
        case 0x52: /* LD D,D     */ m.PC += 1; m.cycles += 1; break;
        case 0x53: /* LD D,E     */ m.D = m.E; m.PC += 1; m.cycles += 1; break;
        case 0x54: /* LD D,H     */ m.D = m.H; m.PC += 1; m.cycles += 1; break;
        case 0x55: /* LD D,L     */ m.D = m.L; m.PC += 1; m.cycles += 1; break;
        case 0x56: /* LD D,(HL)  */ m.D = readByte(HL(m)); m.PC += 1; m.cycles += 2; break;
        case 0x57: /* LD D,A     */ m.D = m.A; m.PC += 1; m.cycles += 1; break;

        case 0x58: /* LD E,B     */ m.E = m.B; m.PC += 1; m.cycles += 1; break;
        case 0x59: /* LD E,C     */ m.E = m.C; m.PC += 1; m.cycles += 1; break;
        case 0x5A: /* LD E,D     */ m.E = m.D; m.PC += 1; m.cycles += 1; break;
        case 0x5B: /* LD E,E     */ m.PC += 1; m.cycles += 1; break;
        case 0x5C: /* LD E,H     */ m.E = m.H; m.PC += 1; m.cycles += 1; break;
        case 0x5D: /* LD E,L     */ m.E = m.L; m.PC += 1; m.cycles += 1; break;
        case 0x5E: /* LD E,(HL)  */ m.E = readByte(HL(m)); m.PC += 1; m.cycles += 2; break;
        case 0x5F: /* LD E,A     */ m.E = m.A; m.PC += 1; m.cycles += 1; break;

        case 0x60: /* LD H,B     */ m.H = m.B; m.PC += 1; m.cycles += 1; break;
        case 0x61: /* LD H,C     */ m.H = m.C; m.PC += 1; m.cycles += 1; break;
        case 0x62: /* LD H,D     */ m.H = m.D; m.PC += 1; m.cycles += 1; break;
        case 0x63: /* LD H,E     */ m.H = m.E; m.PC += 1; m.cycles += 1; break;
        case 0x64: /* LD H,H     */ m.PC += 1; m.cycles += 1; break;
        case 0x65: /* LD H,L     */ m.H = m.L; m.PC += 1; m.cycles += 1; break;
        case 0x66: /* LD H,(HL)  */ m.H = readByte(HL(m)); m.PC += 1; m.cycles += 2; break;
        case 0x67: /* LD H,A     */ m.H = m.A; m.PC += 1; m.cycles += 1; break;

        case 0x68: /* LD L,B     */ m.L = m.B; m.PC += 1; m.cycles += 1; break;
        case 0x69: /* LD L,C     */ m.L = m.C; m.PC += 1; m.cycles += 1; break;
        case 0x6A: /* LD L,D     */ m.L = m.D; m.PC += 1; m.cycles += 1; break;
        case 0x6B: /* LD L,E     */ m.L = m.E; m.PC += 1; m.cycles += 1; break;
        case 0x6C: /* LD L,H     */ m.L = m.H; m.PC += 1; m.cycles += 1; break;
        case 0x6D: /* LD L,L     */ m.PC += 1; m.cycles += 1; break;
        case 0x6E: /* LD L,(HL)  */ m.L = readByte(HL(m)); m.PC += 1; m.cycles += 2; break;
        case 0x6F: /* LD L,A     */ m.L = m.A; m.PC += 1; m.cycles += 1; break;

        case 0x70: /* LD (HL),B  */ writeByte(HL(m), m.B); m.PC += 1; m.cycles += 2; break;
        case 0x71: /* LD (HL),C  */ writeByte(HL(m), m.C); m.PC += 1; m.cycles += 2; break;
        case 0x72: /* LD (HL),D  */ writeByte(HL(m), m.D); m.PC += 1; m.cycles += 2; break;
        case 0x73: /* LD (HL),E  */ writeByte(HL(m), m.E); m.PC += 1; m.cycles += 2; break;
        case 0x74: /* LD (HL),H  */ writeByte(HL(m), m.H); m.PC += 1; m.cycles += 2; break;
        case 0x75: /* LD (HL),L  */ writeByte(HL(m), m.L); m.PC += 1; m.cycles += 2; break;
        case 0x76: { // HALT
            // With ime 0 HALT never waits, unlike the SM83. With ime 1 it stays until a request
            // for an enabled source is waiting in IF; nothing in the loop can change IF or IE, so
            // a HALT that stays spins until the slice ends.
            if (m.ime == 0 || (m.memory[IF] & m.memory[IE]) != 0) {
                m.PC += 1; m.cycles += 1;
            } else {
                m.cycles += 1; finishSpin(m, budget, 1);
            }
            break;
        }
        case 0x77: /* LD (HL),A  */ writeByte(HL(m), m.A); m.PC += 1; m.cycles += 2; break;

        case 0x78: /* LD A,B     */ m.A = m.B; m.PC += 1; m.cycles += 1; break;
        case 0x79: /* LD A,C     */ m.A = m.C; m.PC += 1; m.cycles += 1; break;
        case 0x7A: /* LD A,D     */ m.A = m.D; m.PC += 1; m.cycles += 1; break;
        case 0x7B: /* LD A,E     */ m.A = m.E; m.PC += 1; m.cycles += 1; break;
        case 0x7C: /* LD A,H     */ m.A = m.H; m.PC += 1; m.cycles += 1; break;
        case 0x7D: /* LD A,L     */ m.A = m.L; m.PC += 1; m.cycles += 1; break;
        case 0x7E: /* LD A,(HL)  */ m.A = readByte(HL(m)); m.PC += 1; m.cycles += 2; break;
        case 0x7F: /* LD A,A     */ m.PC += 1; m.cycles += 1; break;

        // ---- 0x80-0xBF: ALU on A with a register or (HL) operand
        case 0x80: /* ADD A,B    */ addA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0x81: /* ADD A,C    */ addA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x82: /* ADD A,D    */ addA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0x83: /* ADD A,E    */ addA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x84: /* ADD A,H    */ addA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0x85: /* ADD A,L    */ addA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x86: /* ADD A,(HL) */ addA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0x87: /* ADD A,A    */ addA(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0x88: /* ADC A,B    */ adcA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0x89: /* ADC A,C    */ adcA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x8A: /* ADC A,D    */ adcA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0x8B: /* ADC A,E    */ adcA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x8C: /* ADC A,H    */ adcA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0x8D: /* ADC A,L    */ adcA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x8E: /* ADC A,(HL) */ adcA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0x8F: /* ADC A,A    */ adcA(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0x90: /* SUB B      */ subA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0x91: /* SUB C      */ subA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x92: /* SUB D      */ subA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0x93: /* SUB E      */ subA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x94: /* SUB H      */ subA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0x95: /* SUB L      */ subA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x96: /* SUB (HL)   */ subA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0x97: /* SUB A      */ subA(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0x98: /* SBC A,B    */ sbcA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0x99: /* SBC A,C    */ sbcA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0x9A: /* SBC A,D    */ sbcA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0x9B: /* SBC A,E    */ sbcA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0x9C: /* SBC A,H    */ sbcA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0x9D: /* SBC A,L    */ sbcA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0x9E: /* SBC A,(HL) */ sbcA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0x9F: /* SBC A,A    */ sbcA(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0xA0: /* AND B      */ andA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0xA1: /* AND C      */ andA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0xA2: /* AND D      */ andA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0xA3: /* AND E      */ andA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0xA4: /* AND H      */ andA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0xA5: /* AND L      */ andA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0xA6: /* AND (HL)   */ andA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0xA7: /* AND A      */ andA(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0xA8: /* XOR B      */ xorA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0xA9: /* XOR C      */ xorA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0xAA: /* XOR D      */ xorA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0xAB: /* XOR E      */ xorA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0xAC: /* XOR H      */ xorA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0xAD: /* XOR L      */ xorA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0xAE: /* XOR (HL)   */ xorA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0xAF: /* XOR A      */ xorA(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0xB0: /* OR B       */ orA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0xB1: /* OR C       */ orA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0xB2: /* OR D       */ orA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0xB3: /* OR E       */ orA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0xB4: /* OR H       */ orA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0xB5: /* OR L       */ orA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0xB6: /* OR (HL)    */ orA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0xB7: /* OR A       */ orA(m, m.A); m.PC += 1; m.cycles += 1; break;

        case 0xB8: /* CP B       */ cpA(m, m.B); m.PC += 1; m.cycles += 1; break;
        case 0xB9: /* CP C       */ cpA(m, m.C); m.PC += 1; m.cycles += 1; break;
        case 0xBA: /* CP D       */ cpA(m, m.D); m.PC += 1; m.cycles += 1; break;
        case 0xBB: /* CP E       */ cpA(m, m.E); m.PC += 1; m.cycles += 1; break;
        case 0xBC: /* CP H       */ cpA(m, m.H); m.PC += 1; m.cycles += 1; break;
        case 0xBD: /* CP L       */ cpA(m, m.L); m.PC += 1; m.cycles += 1; break;
        case 0xBE: /* CP (HL)    */ cpA(m, readByte(HL(m))); m.PC += 1; m.cycles += 2; break;
        case 0xBF: /* CP A       */ cpA(m, m.A); m.PC += 1; m.cycles += 1; break;

        // ---- 0xC0-0xFF: returns, jumps, calls, restarts, stack, high-page loads, immediate ALU
        case 0xC0: /* RET NZ          */ if (m.flagZ == 0) { m.PC = popWord(m); m.cycles += 3; } else { m.PC += 1; m.cycles += 1; } break;
        case 0xC1: /* POP BC          */ m.C = imageByte(m, m.SP); m.B = imageByte(m, m.SP + 1); m.SP += 2; m.PC += 1; m.cycles += 3; break;
        case 0xC2: /* JP NZ,nn        */ if (m.flagZ == 0) { m.PC = static_cast<int32_t>(immediate16(m)); } else { m.PC += 3; } m.cycles += 3; break;
        case 0xC3: { // JP nn
            int32_t target = static_cast<int32_t>(immediate16(m));
            bool toItself = target == m.PC;
            m.PC = target; m.cycles += 3;
            if (toItself) finishSpin(m, budget, 3);
            break;
        }
        case 0xC4: /* CALL NZ,nn      */ if (m.flagZ == 0) { callImmediate(m); } else { m.PC += 3; m.cycles += 3; } break;
        case 0xC5: /* PUSH BC         */ pushWord(m, static_cast<int32_t>(BC(m))); m.PC += 1; m.cycles += 3; break;
        case 0xC6: /* ADD A,n         */ addImmediate(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xC7: /* RST 0x00        */ restart(m, 0x00); break;
        case 0xC8: /* RET Z           */ if (m.flagZ != 0) { m.PC = popWord(m); m.cycles += 3; } else { m.PC += 1; m.cycles += 1; } break;
        case 0xC9: /* RET             */ m.PC = popWord(m); m.cycles += 3; break;
        case 0xCA: /* JP Z,nn         */ if (m.flagZ != 0) { m.PC = static_cast<int32_t>(immediate16(m)); } else { m.PC += 3; } m.cycles += 3; break;
        case 0xCB: /* CB prefix       */ m.PC += 1; cbInstruction(m); break;
        case 0xCC: /* CALL Z,nn       */ if (m.flagZ != 0) { callImmediate(m); } else { m.PC += 3; m.cycles += 3; } break;
        case 0xCD: /* CALL nn         */ callImmediate(m); break;
        case 0xCE: /* ADC A,n         */ adcImmediate(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xCF: /* RST 0x08        */ restart(m, 0x08); break;

        case 0xD0: /* RET NC          */ if (m.flagC == 0) { m.PC = popWord(m); m.cycles += 3; } else { m.PC += 1; m.cycles += 1; } break;
        case 0xD1: /* POP DE          */ m.E = imageByte(m, m.SP); m.D = imageByte(m, m.SP + 1); m.SP += 2; m.PC += 1; m.cycles += 3; break;
        case 0xD2: /* JP NC,nn        */ if (m.flagC == 0) { m.PC = static_cast<int32_t>(immediate16(m)); } else { m.PC += 3; } m.cycles += 3; break;
        case 0xD3: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xD4: /* CALL NC,nn      */ if (m.flagC == 0) { callImmediate(m); } else { m.PC += 3; m.cycles += 3; } break;
        case 0xD5: /* PUSH DE         */ pushWord(m, static_cast<int32_t>(DE(m))); m.PC += 1; m.cycles += 3; break;
        case 0xD6: /* SUB n           */ subImmediate(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xD7: /* RST 0x10        */ restart(m, 0x10); break;
        case 0xD8: /* RET C           */ if (m.flagC != 0) { m.PC = popWord(m); m.cycles += 3; } else { m.PC += 1; m.cycles += 1; } break;
        case 0xD9: /* RETI            */ m.PC = popWord(m); m.ime = 1; m.cycles += 4; break;
        case 0xDA: /* JP C,nn         */ if (m.flagC != 0) { m.PC = static_cast<int32_t>(immediate16(m)); } else { m.PC += 3; } m.cycles += 3; break;
        case 0xDB: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xDC: /* CALL C,nn       */ if (m.flagC != 0) { callImmediate(m); } else { m.PC += 3; m.cycles += 3; } break;
        case 0xDD: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xDE: /* SBC A,n         */ sbcImmediate(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xDF: /* RST 0x18        */ restart(m, 0x18); break;

        case 0xE0: /* LD (0xFF00+n),A */ writeByte(0xFF00u + immediate8(m), m.A); m.PC += 2; m.cycles += 4; break;
        case 0xE1: /* POP HL          */ m.L = imageByte(m, m.SP); m.H = imageByte(m, m.SP + 1); m.SP += 2; m.PC += 1; m.cycles += 3; break;
        case 0xE2: /* LD (0xFF00+C),A */ writeByte(0xFF00u + m.C, m.A); m.PC += 1; m.cycles += 4; break;
        case 0xE3: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xE4: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xE5: /* PUSH HL         */ pushWord(m, static_cast<int32_t>(HL(m))); m.PC += 1; m.cycles += 3; break;
        case 0xE6: /* AND n           */ andA(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xE7: /* RST 0x20        */ restart(m, 0x20); break;
        case 0xE8: /* ADD SP,e        */ m.SP += displacement(m); m.PC += 2; m.cycles += 3; break;  // no flag changes
        case 0xE9: /* JP HL           */ m.PC = static_cast<int32_t>(HL(m)); m.cycles += 1; break;
        case 0xEA: /* LD (nn),A       */ writeByte(immediate16(m), m.A); m.PC += 3; m.cycles += 4; break;
        case 0xEB: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xEC: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xED: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xEE: /* XOR n           */ xorA(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xEF: /* RST 0x28        */ restart(m, 0x28); break;

        case 0xF0: /* LD A,(0xFF00+n) */ m.A = readByte(0xFF00u + immediate8(m)); m.PC += 2; m.cycles += 4; break;
        case 0xF1: { // POP AF
            uint8_t f = imageByte(m, m.SP);
            m.flagZ = (f >> 7) & 1; m.flagN = (f >> 6) & 1; m.flagH = (f >> 5) & 1; m.flagC = (f >> 4) & 1;
            m.A = imageByte(m, m.SP + 1); m.SP += 2; m.PC += 1; m.cycles += 3; break;
        }
        case 0xF2: /* LD A,(0xFF00+C) */ m.A = readByte(0xFF00u + m.C); m.PC += 1; m.cycles += 3; break;
        case 0xF3: /* DI              */ m.ime = 0; m.PC += 1; m.cycles += 1; break;
        case 0xF4: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xF5: { // PUSH AF: F exists only here, on the stack
            int32_t f = m.flagZ << 7 | m.flagN << 6 | m.flagH << 5 | m.flagC << 4;
            pushWord(m, m.A << 8 | f); m.PC += 1; m.cycles += 3; break;
        }
        case 0xF6: /* OR n            */ orA(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xF7: /* RST 0x30        */ restart(m, 0x30); break;
        case 0xF8: /* LD HL,SP+e      */ setHL(m, static_cast<uint32_t>(m.SP + displacement(m))); m.PC += 2; m.cycles += 4; break;  // no flag changes
        case 0xF9: /* LD SP,HL        */ m.SP = static_cast<int32_t>(HL(m)); m.PC += 1; m.cycles += 1; break;
        case 0xFA: /* LD A,(nn)       */ m.A = readByte(immediate16(m)); m.PC += 3; m.cycles += 4; break;
        case 0xFB: /* EI              */ m.ime = 1; m.PC += 1; m.cycles += 1; break;  // no delay of one instruction
        case 0xFC: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xFD: /* undefined: NOP  */ m.PC += 1; m.cycles += 1; break;
        case 0xFE: /* CP n            */ cpA(m, immediate8(m)); m.PC += 2; m.cycles += 2; break;
        case 0xFF: /* RST 0x38        */ restart(m, 0x38); break;
        }
        // clang-format on
    } while (m.cycles < budget);
    storeCpu(m);
}
