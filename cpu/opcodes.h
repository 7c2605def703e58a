// The opcode map as data: each main opcode's mnemonic, length, operand and way of moving PC, and the
// CB-prefixed instructions by their bit fields. The disassembler, the trace, the profiler and the
// debugger read instructions through these rows; execute's rows must step PC as far as the length
// says for every instruction that does not jump (tests/disassemble_test.cpp runs each to check).
#pragma once

#include <cstdint>

// What follows the opcode byte, named in the mnemonic as the opcode map names it.
enum OperandKind : uint8_t {
    OPERAND_NONE,
    OPERAND_BYTE,          // n: the byte at PC+1
    OPERAND_WORD,          // nn: the word at PC+1 (low byte first)
    OPERAND_RELATIVE,      // e: a jump to PC+2+e
    OPERAND_DISPLACEMENT,  // e: a signed byte added to SP
    OPERAND_HIGH_PAGE,     // 0xFF00+n: an address in the high page
};

// How the instruction moves PC besides stepping over itself.
enum InstructionFlow : uint8_t {
    FLOW_NONE,
    FLOW_JUMP,    // JP, JR (conditional or not)
    FLOW_CALL,    // CALL, RST: pushes the address after it
    FLOW_RETURN,  // RET, RET cc, RETI
};

struct OpcodeRow {
    const char* mnemonic;  // as in the opcode map: "LD A,(nn)", "JR NZ,e", "undefined"
    uint8_t length;        // bytes of the instruction, the CB prefix's second byte included
    OperandKind operand;
    InstructionFlow flow;
};

// clang-format off
inline constexpr OpcodeRow opcodeRows[256] = {
    // 0_
    {"NOP", 1, OPERAND_NONE, FLOW_NONE},  // 0x00
    {"LD BC,nn", 3, OPERAND_WORD, FLOW_NONE},  // 0x01
    {"LD (BC),A", 1, OPERAND_NONE, FLOW_NONE},  // 0x02
    {"INC BC", 1, OPERAND_NONE, FLOW_NONE},  // 0x03
    {"INC B", 1, OPERAND_NONE, FLOW_NONE},  // 0x04
    {"DEC B", 1, OPERAND_NONE, FLOW_NONE},  // 0x05
    {"LD B,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x06
    {"RLCA", 1, OPERAND_NONE, FLOW_NONE},  // 0x07
    {"LD (nn),SP", 3, OPERAND_WORD, FLOW_NONE},  // 0x08
    {"ADD HL,BC", 1, OPERAND_NONE, FLOW_NONE},  // 0x09
    {"LD A,(BC)", 1, OPERAND_NONE, FLOW_NONE},  // 0x0A
    {"DEC BC", 1, OPERAND_NONE, FLOW_NONE},  // 0x0B
    {"INC C", 1, OPERAND_NONE, FLOW_NONE},  // 0x0C
    {"DEC C", 1, OPERAND_NONE, FLOW_NONE},  // 0x0D
    {"LD C,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x0E
    {"RRCA", 1, OPERAND_NONE, FLOW_NONE},  // 0x0F
    // 1_
    {"STOP", 1, OPERAND_NONE, FLOW_NONE},  // 0x10
    {"LD DE,nn", 3, OPERAND_WORD, FLOW_NONE},  // 0x11
    {"LD (DE),A", 1, OPERAND_NONE, FLOW_NONE},  // 0x12
    {"INC DE", 1, OPERAND_NONE, FLOW_NONE},  // 0x13
    {"INC D", 1, OPERAND_NONE, FLOW_NONE},  // 0x14
    {"DEC D", 1, OPERAND_NONE, FLOW_NONE},  // 0x15
    {"LD D,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x16
    {"RLA", 1, OPERAND_NONE, FLOW_NONE},  // 0x17
    {"JR e", 2, OPERAND_RELATIVE, FLOW_JUMP},  // 0x18
    {"ADD HL,DE", 1, OPERAND_NONE, FLOW_NONE},  // 0x19
    {"LD A,(DE)", 1, OPERAND_NONE, FLOW_NONE},  // 0x1A
    {"DEC DE", 1, OPERAND_NONE, FLOW_NONE},  // 0x1B
    {"INC E", 1, OPERAND_NONE, FLOW_NONE},  // 0x1C
    {"DEC E", 1, OPERAND_NONE, FLOW_NONE},  // 0x1D
    {"LD E,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x1E
    {"RRA", 1, OPERAND_NONE, FLOW_NONE},  // 0x1F
    // 2_
    {"JR NZ,e", 2, OPERAND_RELATIVE, FLOW_JUMP},  // 0x20
    {"LD HL,nn", 3, OPERAND_WORD, FLOW_NONE},  // 0x21
    {"LD (HL+),A", 1, OPERAND_NONE, FLOW_NONE},  // 0x22
    {"INC HL", 1, OPERAND_NONE, FLOW_NONE},  // 0x23
    {"INC H", 1, OPERAND_NONE, FLOW_NONE},  // 0x24
    {"DEC H", 1, OPERAND_NONE, FLOW_NONE},  // 0x25
    {"LD H,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x26
    {"DAA", 1, OPERAND_NONE, FLOW_NONE},  // 0x27
    {"JR Z,e", 2, OPERAND_RELATIVE, FLOW_JUMP},  // 0x28
    {"ADD HL,HL", 1, OPERAND_NONE, FLOW_NONE},  // 0x29
    {"LD A,(HL+)", 1, OPERAND_NONE, FLOW_NONE},  // 0x2A
    {"DEC HL", 1, OPERAND_NONE, FLOW_NONE},  // 0x2B
    {"INC L", 1, OPERAND_NONE, FLOW_NONE},  // 0x2C
    {"DEC L", 1, OPERAND_NONE, FLOW_NONE},  // 0x2D
    {"LD L,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x2E
    {"CPL", 1, OPERAND_NONE, FLOW_NONE},  // 0x2F
    // 3_
    {"JR NC,e", 2, OPERAND_RELATIVE, FLOW_JUMP},  // 0x30
    {"LD SP,nn", 3, OPERAND_WORD, FLOW_NONE},  // 0x31
    {"LD (HL-),A", 1, OPERAND_NONE, FLOW_NONE},  // 0x32
    {"INC SP", 1, OPERAND_NONE, FLOW_NONE},  // 0x33
    {"INC (HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x34
    {"DEC (HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x35
    {"LD (HL),n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x36
    {"SCF", 1, OPERAND_NONE, FLOW_NONE},  // 0x37
    {"JR C,e", 2, OPERAND_RELATIVE, FLOW_JUMP},  // 0x38
    {"ADD HL,SP", 1, OPERAND_NONE, FLOW_NONE},  // 0x39
    {"LD A,(HL-)", 1, OPERAND_NONE, FLOW_NONE},  // 0x3A
    {"DEC SP", 1, OPERAND_NONE, FLOW_NONE},  // 0x3B
    {"INC A", 1, OPERAND_NONE, FLOW_NONE},  // 0x3C
    {"DEC A", 1, OPERAND_NONE, FLOW_NONE},  // 0x3D
    {"LD A,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0x3E
    {"CCF", 1, OPERAND_NONE, FLOW_NONE},  // 0x3F
    // 4_
    {"LD B,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x40
    {"LD B,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x41
    {"LD B,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x42
    {"LD B,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x43
    {"LD B,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x44
    {"LD B,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x45
    {"LD B,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x46
    {"LD B,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x47
    {"LD C,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x48
    {"LD C,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x49
    {"LD C,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x4A
    {"LD C,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x4B
    {"LD C,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x4C
    {"LD C,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x4D
    {"LD C,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x4E
    {"LD C,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x4F
    // 5_
    {"LD D,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x50
    {"LD D,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x51
    {"LD D,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x52
    {"LD D,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x53
    {"LD D,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x54
    {"LD D,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x55
    {"LD D,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x56
    {"LD D,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x57
    {"LD E,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x58
    {"LD E,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x59
    {"LD E,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x5A
    {"LD E,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x5B
    {"LD E,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x5C
    {"LD E,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x5D
    {"LD E,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x5E
    {"LD E,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x5F
    // 6_
    {"LD H,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x60
    {"LD H,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x61
    {"LD H,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x62
    {"LD H,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x63
    {"LD H,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x64
    {"LD H,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x65
    {"LD H,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x66
    {"LD H,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x67
    {"LD L,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x68
    {"LD L,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x69
    {"LD L,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x6A
    {"LD L,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x6B
    {"LD L,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x6C
    {"LD L,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x6D
    {"LD L,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x6E
    {"LD L,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x6F
    // 7_
    {"LD (HL),B", 1, OPERAND_NONE, FLOW_NONE},  // 0x70
    {"LD (HL),C", 1, OPERAND_NONE, FLOW_NONE},  // 0x71
    {"LD (HL),D", 1, OPERAND_NONE, FLOW_NONE},  // 0x72
    {"LD (HL),E", 1, OPERAND_NONE, FLOW_NONE},  // 0x73
    {"LD (HL),H", 1, OPERAND_NONE, FLOW_NONE},  // 0x74
    {"LD (HL),L", 1, OPERAND_NONE, FLOW_NONE},  // 0x75
    {"HALT", 1, OPERAND_NONE, FLOW_NONE},  // 0x76
    {"LD (HL),A", 1, OPERAND_NONE, FLOW_NONE},  // 0x77
    {"LD A,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x78
    {"LD A,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x79
    {"LD A,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x7A
    {"LD A,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x7B
    {"LD A,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x7C
    {"LD A,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x7D
    {"LD A,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x7E
    {"LD A,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x7F
    // 8_
    {"ADD A,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x80
    {"ADD A,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x81
    {"ADD A,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x82
    {"ADD A,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x83
    {"ADD A,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x84
    {"ADD A,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x85
    {"ADD A,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x86
    {"ADD A,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x87
    {"ADC A,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x88
    {"ADC A,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x89
    {"ADC A,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x8A
    {"ADC A,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x8B
    {"ADC A,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x8C
    {"ADC A,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x8D
    {"ADC A,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x8E
    {"ADC A,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x8F
    // 9_
    {"SUB B", 1, OPERAND_NONE, FLOW_NONE},  // 0x90
    {"SUB C", 1, OPERAND_NONE, FLOW_NONE},  // 0x91
    {"SUB D", 1, OPERAND_NONE, FLOW_NONE},  // 0x92
    {"SUB E", 1, OPERAND_NONE, FLOW_NONE},  // 0x93
    {"SUB H", 1, OPERAND_NONE, FLOW_NONE},  // 0x94
    {"SUB L", 1, OPERAND_NONE, FLOW_NONE},  // 0x95
    {"SUB (HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x96
    {"SUB A", 1, OPERAND_NONE, FLOW_NONE},  // 0x97
    {"SBC A,B", 1, OPERAND_NONE, FLOW_NONE},  // 0x98
    {"SBC A,C", 1, OPERAND_NONE, FLOW_NONE},  // 0x99
    {"SBC A,D", 1, OPERAND_NONE, FLOW_NONE},  // 0x9A
    {"SBC A,E", 1, OPERAND_NONE, FLOW_NONE},  // 0x9B
    {"SBC A,H", 1, OPERAND_NONE, FLOW_NONE},  // 0x9C
    {"SBC A,L", 1, OPERAND_NONE, FLOW_NONE},  // 0x9D
    {"SBC A,(HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0x9E
    {"SBC A,A", 1, OPERAND_NONE, FLOW_NONE},  // 0x9F
    // A_
    {"AND B", 1, OPERAND_NONE, FLOW_NONE},  // 0xA0
    {"AND C", 1, OPERAND_NONE, FLOW_NONE},  // 0xA1
    {"AND D", 1, OPERAND_NONE, FLOW_NONE},  // 0xA2
    {"AND E", 1, OPERAND_NONE, FLOW_NONE},  // 0xA3
    {"AND H", 1, OPERAND_NONE, FLOW_NONE},  // 0xA4
    {"AND L", 1, OPERAND_NONE, FLOW_NONE},  // 0xA5
    {"AND (HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0xA6
    {"AND A", 1, OPERAND_NONE, FLOW_NONE},  // 0xA7
    {"XOR B", 1, OPERAND_NONE, FLOW_NONE},  // 0xA8
    {"XOR C", 1, OPERAND_NONE, FLOW_NONE},  // 0xA9
    {"XOR D", 1, OPERAND_NONE, FLOW_NONE},  // 0xAA
    {"XOR E", 1, OPERAND_NONE, FLOW_NONE},  // 0xAB
    {"XOR H", 1, OPERAND_NONE, FLOW_NONE},  // 0xAC
    {"XOR L", 1, OPERAND_NONE, FLOW_NONE},  // 0xAD
    {"XOR (HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0xAE
    {"XOR A", 1, OPERAND_NONE, FLOW_NONE},  // 0xAF
    // B_
    {"OR B", 1, OPERAND_NONE, FLOW_NONE},  // 0xB0
    {"OR C", 1, OPERAND_NONE, FLOW_NONE},  // 0xB1
    {"OR D", 1, OPERAND_NONE, FLOW_NONE},  // 0xB2
    {"OR E", 1, OPERAND_NONE, FLOW_NONE},  // 0xB3
    {"OR H", 1, OPERAND_NONE, FLOW_NONE},  // 0xB4
    {"OR L", 1, OPERAND_NONE, FLOW_NONE},  // 0xB5
    {"OR (HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0xB6
    {"OR A", 1, OPERAND_NONE, FLOW_NONE},  // 0xB7
    {"CP B", 1, OPERAND_NONE, FLOW_NONE},  // 0xB8
    {"CP C", 1, OPERAND_NONE, FLOW_NONE},  // 0xB9
    {"CP D", 1, OPERAND_NONE, FLOW_NONE},  // 0xBA
    {"CP E", 1, OPERAND_NONE, FLOW_NONE},  // 0xBB
    {"CP H", 1, OPERAND_NONE, FLOW_NONE},  // 0xBC
    {"CP L", 1, OPERAND_NONE, FLOW_NONE},  // 0xBD
    {"CP (HL)", 1, OPERAND_NONE, FLOW_NONE},  // 0xBE
    {"CP A", 1, OPERAND_NONE, FLOW_NONE},  // 0xBF
    // C_
    {"RET NZ", 1, OPERAND_NONE, FLOW_RETURN},  // 0xC0
    {"POP BC", 1, OPERAND_NONE, FLOW_NONE},  // 0xC1
    {"JP NZ,nn", 3, OPERAND_WORD, FLOW_JUMP},  // 0xC2
    {"JP nn", 3, OPERAND_WORD, FLOW_JUMP},  // 0xC3
    {"CALL NZ,nn", 3, OPERAND_WORD, FLOW_CALL},  // 0xC4
    {"PUSH BC", 1, OPERAND_NONE, FLOW_NONE},  // 0xC5
    {"ADD A,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xC6
    {"RST 0x00", 1, OPERAND_NONE, FLOW_CALL},  // 0xC7
    {"RET Z", 1, OPERAND_NONE, FLOW_RETURN},  // 0xC8
    {"RET", 1, OPERAND_NONE, FLOW_RETURN},  // 0xC9
    {"JP Z,nn", 3, OPERAND_WORD, FLOW_JUMP},  // 0xCA
    {"CB prefix", 2, OPERAND_NONE, FLOW_NONE},  // 0xCB
    {"CALL Z,nn", 3, OPERAND_WORD, FLOW_CALL},  // 0xCC
    {"CALL nn", 3, OPERAND_WORD, FLOW_CALL},  // 0xCD
    {"ADC A,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xCE
    {"RST 0x08", 1, OPERAND_NONE, FLOW_CALL},  // 0xCF
    // D_
    {"RET NC", 1, OPERAND_NONE, FLOW_RETURN},  // 0xD0
    {"POP DE", 1, OPERAND_NONE, FLOW_NONE},  // 0xD1
    {"JP NC,nn", 3, OPERAND_WORD, FLOW_JUMP},  // 0xD2
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xD3
    {"CALL NC,nn", 3, OPERAND_WORD, FLOW_CALL},  // 0xD4
    {"PUSH DE", 1, OPERAND_NONE, FLOW_NONE},  // 0xD5
    {"SUB n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xD6
    {"RST 0x10", 1, OPERAND_NONE, FLOW_CALL},  // 0xD7
    {"RET C", 1, OPERAND_NONE, FLOW_RETURN},  // 0xD8
    {"RETI", 1, OPERAND_NONE, FLOW_RETURN},  // 0xD9
    {"JP C,nn", 3, OPERAND_WORD, FLOW_JUMP},  // 0xDA
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xDB
    {"CALL C,nn", 3, OPERAND_WORD, FLOW_CALL},  // 0xDC
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xDD
    {"SBC A,n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xDE
    {"RST 0x18", 1, OPERAND_NONE, FLOW_CALL},  // 0xDF
    // E_
    {"LD (0xFF00+n),A", 2, OPERAND_HIGH_PAGE, FLOW_NONE},  // 0xE0
    {"POP HL", 1, OPERAND_NONE, FLOW_NONE},  // 0xE1
    {"LD (0xFF00+C),A", 1, OPERAND_NONE, FLOW_NONE},  // 0xE2
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xE3
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xE4
    {"PUSH HL", 1, OPERAND_NONE, FLOW_NONE},  // 0xE5
    {"AND n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xE6
    {"RST 0x20", 1, OPERAND_NONE, FLOW_CALL},  // 0xE7
    {"ADD SP,e", 2, OPERAND_DISPLACEMENT, FLOW_NONE},  // 0xE8
    {"JP HL", 1, OPERAND_NONE, FLOW_JUMP},  // 0xE9
    {"LD (nn),A", 3, OPERAND_WORD, FLOW_NONE},  // 0xEA
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xEB
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xEC
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xED
    {"XOR n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xEE
    {"RST 0x28", 1, OPERAND_NONE, FLOW_CALL},  // 0xEF
    // F_
    {"LD A,(0xFF00+n)", 2, OPERAND_HIGH_PAGE, FLOW_NONE},  // 0xF0
    {"POP AF", 1, OPERAND_NONE, FLOW_NONE},  // 0xF1
    {"LD A,(0xFF00+C)", 1, OPERAND_NONE, FLOW_NONE},  // 0xF2
    {"DI", 1, OPERAND_NONE, FLOW_NONE},  // 0xF3
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xF4
    {"PUSH AF", 1, OPERAND_NONE, FLOW_NONE},  // 0xF5
    {"OR n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xF6
    {"RST 0x30", 1, OPERAND_NONE, FLOW_CALL},  // 0xF7
    {"LD HL,SP+e", 2, OPERAND_DISPLACEMENT, FLOW_NONE},  // 0xF8
    {"LD SP,HL", 1, OPERAND_NONE, FLOW_NONE},  // 0xF9
    {"LD A,(nn)", 3, OPERAND_WORD, FLOW_NONE},  // 0xFA
    {"EI", 1, OPERAND_NONE, FLOW_NONE},  // 0xFB
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xFC
    {"undefined", 1, OPERAND_NONE, FLOW_NONE},  // 0xFD
    {"CP n", 2, OPERAND_BYTE, FLOW_NONE},  // 0xFE
    {"RST 0x38", 1, OPERAND_NONE, FLOW_CALL},  // 0xFF
};
// clang-format on

// The CB-prefixed instruction of second byte code: the operation (bits 7-6 and 5-3) and the
// operand (bits 2-0), both as the opcode map spells them; the bit number goes in between for BIT,
// RES and SET. Every CB instruction is 2 bytes long.
inline constexpr const char* CB_SHIFT_NAMES[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};
inline constexpr const char* CB_GROUP_NAMES[4] = {nullptr, "BIT", "RES", "SET"};
inline constexpr const char* OPERAND_NAMES[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr uint8_t CB_LENGTH = 2;
