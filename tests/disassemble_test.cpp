// The disassembler: every main and CB opcode's mnemonic and length against the opcode map, the
// instruction loop stepping PC as far as those lengths say, and operands written in place.
#include "cpu/disassemble.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "cpu/opcodes.h"
#include "cpu/waitingLoop.h"
#include "testMachine.h"

namespace {

struct Expected {
    const char* mnemonic;
    uint32_t length;
};

// The opcode map's Instruction column and each instruction's length in bytes (a jump, call or
// return counted by the bytes it occupies; STOP, which never moves PC, by its one byte).
// clang-format off
const Expected MAIN_MAP[256] = {
    {"NOP", 1}, {"LD BC,nn", 3}, {"LD (BC),A", 1}, {"INC BC", 1},  // 0x00
    {"INC B", 1}, {"DEC B", 1}, {"LD B,n", 2}, {"RLCA", 1},  // 0x04
    {"LD (nn),SP", 3}, {"ADD HL,BC", 1}, {"LD A,(BC)", 1}, {"DEC BC", 1},  // 0x08
    {"INC C", 1}, {"DEC C", 1}, {"LD C,n", 2}, {"RRCA", 1},  // 0x0C
    {"STOP", 1}, {"LD DE,nn", 3}, {"LD (DE),A", 1}, {"INC DE", 1},  // 0x10
    {"INC D", 1}, {"DEC D", 1}, {"LD D,n", 2}, {"RLA", 1},  // 0x14
    {"JR e", 2}, {"ADD HL,DE", 1}, {"LD A,(DE)", 1}, {"DEC DE", 1},  // 0x18
    {"INC E", 1}, {"DEC E", 1}, {"LD E,n", 2}, {"RRA", 1},  // 0x1C
    {"JR NZ,e", 2}, {"LD HL,nn", 3}, {"LD (HL+),A", 1}, {"INC HL", 1},  // 0x20
    {"INC H", 1}, {"DEC H", 1}, {"LD H,n", 2}, {"DAA", 1},  // 0x24
    {"JR Z,e", 2}, {"ADD HL,HL", 1}, {"LD A,(HL+)", 1}, {"DEC HL", 1},  // 0x28
    {"INC L", 1}, {"DEC L", 1}, {"LD L,n", 2}, {"CPL", 1},  // 0x2C
    {"JR NC,e", 2}, {"LD SP,nn", 3}, {"LD (HL-),A", 1}, {"INC SP", 1},  // 0x30
    {"INC (HL)", 1}, {"DEC (HL)", 1}, {"LD (HL),n", 2}, {"SCF", 1},  // 0x34
    {"JR C,e", 2}, {"ADD HL,SP", 1}, {"LD A,(HL-)", 1}, {"DEC SP", 1},  // 0x38
    {"INC A", 1}, {"DEC A", 1}, {"LD A,n", 2}, {"CCF", 1},  // 0x3C
    {"LD B,B", 1}, {"LD B,C", 1}, {"LD B,D", 1}, {"LD B,E", 1},  // 0x40
    {"LD B,H", 1}, {"LD B,L", 1}, {"LD B,(HL)", 1}, {"LD B,A", 1},  // 0x44
    {"LD C,B", 1}, {"LD C,C", 1}, {"LD C,D", 1}, {"LD C,E", 1},  // 0x48
    {"LD C,H", 1}, {"LD C,L", 1}, {"LD C,(HL)", 1}, {"LD C,A", 1},  // 0x4C
    {"LD D,B", 1}, {"LD D,C", 1}, {"LD D,D", 1}, {"LD D,E", 1},  // 0x50
    {"LD D,H", 1}, {"LD D,L", 1}, {"LD D,(HL)", 1}, {"LD D,A", 1},  // 0x54
    {"LD E,B", 1}, {"LD E,C", 1}, {"LD E,D", 1}, {"LD E,E", 1},  // 0x58
    {"LD E,H", 1}, {"LD E,L", 1}, {"LD E,(HL)", 1}, {"LD E,A", 1},  // 0x5C
    {"LD H,B", 1}, {"LD H,C", 1}, {"LD H,D", 1}, {"LD H,E", 1},  // 0x60
    {"LD H,H", 1}, {"LD H,L", 1}, {"LD H,(HL)", 1}, {"LD H,A", 1},  // 0x64
    {"LD L,B", 1}, {"LD L,C", 1}, {"LD L,D", 1}, {"LD L,E", 1},  // 0x68
    {"LD L,H", 1}, {"LD L,L", 1}, {"LD L,(HL)", 1}, {"LD L,A", 1},  // 0x6C
    {"LD (HL),B", 1}, {"LD (HL),C", 1}, {"LD (HL),D", 1}, {"LD (HL),E", 1},  // 0x70
    {"LD (HL),H", 1}, {"LD (HL),L", 1}, {"HALT", 1}, {"LD (HL),A", 1},  // 0x74
    {"LD A,B", 1}, {"LD A,C", 1}, {"LD A,D", 1}, {"LD A,E", 1},  // 0x78
    {"LD A,H", 1}, {"LD A,L", 1}, {"LD A,(HL)", 1}, {"LD A,A", 1},  // 0x7C
    {"ADD A,B", 1}, {"ADD A,C", 1}, {"ADD A,D", 1}, {"ADD A,E", 1},  // 0x80
    {"ADD A,H", 1}, {"ADD A,L", 1}, {"ADD A,(HL)", 1}, {"ADD A,A", 1},  // 0x84
    {"ADC A,B", 1}, {"ADC A,C", 1}, {"ADC A,D", 1}, {"ADC A,E", 1},  // 0x88
    {"ADC A,H", 1}, {"ADC A,L", 1}, {"ADC A,(HL)", 1}, {"ADC A,A", 1},  // 0x8C
    {"SUB B", 1}, {"SUB C", 1}, {"SUB D", 1}, {"SUB E", 1},  // 0x90
    {"SUB H", 1}, {"SUB L", 1}, {"SUB (HL)", 1}, {"SUB A", 1},  // 0x94
    {"SBC A,B", 1}, {"SBC A,C", 1}, {"SBC A,D", 1}, {"SBC A,E", 1},  // 0x98
    {"SBC A,H", 1}, {"SBC A,L", 1}, {"SBC A,(HL)", 1}, {"SBC A,A", 1},  // 0x9C
    {"AND B", 1}, {"AND C", 1}, {"AND D", 1}, {"AND E", 1},  // 0xA0
    {"AND H", 1}, {"AND L", 1}, {"AND (HL)", 1}, {"AND A", 1},  // 0xA4
    {"XOR B", 1}, {"XOR C", 1}, {"XOR D", 1}, {"XOR E", 1},  // 0xA8
    {"XOR H", 1}, {"XOR L", 1}, {"XOR (HL)", 1}, {"XOR A", 1},  // 0xAC
    {"OR B", 1}, {"OR C", 1}, {"OR D", 1}, {"OR E", 1},  // 0xB0
    {"OR H", 1}, {"OR L", 1}, {"OR (HL)", 1}, {"OR A", 1},  // 0xB4
    {"CP B", 1}, {"CP C", 1}, {"CP D", 1}, {"CP E", 1},  // 0xB8
    {"CP H", 1}, {"CP L", 1}, {"CP (HL)", 1}, {"CP A", 1},  // 0xBC
    {"RET NZ", 1}, {"POP BC", 1}, {"JP NZ,nn", 3}, {"JP nn", 3},  // 0xC0
    {"CALL NZ,nn", 3}, {"PUSH BC", 1}, {"ADD A,n", 2}, {"RST 0x00", 1},  // 0xC4
    {"RET Z", 1}, {"RET", 1}, {"JP Z,nn", 3}, {"CB prefix", 2},  // 0xC8
    {"CALL Z,nn", 3}, {"CALL nn", 3}, {"ADC A,n", 2}, {"RST 0x08", 1},  // 0xCC
    {"RET NC", 1}, {"POP DE", 1}, {"JP NC,nn", 3}, {"undefined", 1},  // 0xD0
    {"CALL NC,nn", 3}, {"PUSH DE", 1}, {"SUB n", 2}, {"RST 0x10", 1},  // 0xD4
    {"RET C", 1}, {"RETI", 1}, {"JP C,nn", 3}, {"undefined", 1},  // 0xD8
    {"CALL C,nn", 3}, {"undefined", 1}, {"SBC A,n", 2}, {"RST 0x18", 1},  // 0xDC
    {"LD (0xFF00+n),A", 2}, {"POP HL", 1}, {"LD (0xFF00+C),A", 1}, {"undefined", 1},  // 0xE0
    {"undefined", 1}, {"PUSH HL", 1}, {"AND n", 2}, {"RST 0x20", 1},  // 0xE4
    {"ADD SP,e", 2}, {"JP HL", 1}, {"LD (nn),A", 3}, {"undefined", 1},  // 0xE8
    {"undefined", 1}, {"undefined", 1}, {"XOR n", 2}, {"RST 0x28", 1},  // 0xEC
    {"LD A,(0xFF00+n)", 2}, {"POP AF", 1}, {"LD A,(0xFF00+C)", 1}, {"DI", 1},  // 0xF0
    {"undefined", 1}, {"PUSH AF", 1}, {"OR n", 2}, {"RST 0x30", 1},  // 0xF4
    {"LD HL,SP+e", 2}, {"LD SP,HL", 1}, {"LD A,(nn)", 3}, {"EI", 1},  // 0xF8
    {"undefined", 1}, {"undefined", 1}, {"CP n", 2}, {"RST 0x38", 1},  // 0xFC
};
// clang-format on

// The CB map's fields: operation of group 00 by bits 5-3, group by bits 7-6, operand by bits 2-0.
const char* const SHIFTS[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};
const char* const GROUPS[4] = {"", "BIT", "RES", "SET"};
const char* const OPERANDS[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};

constexpr uint32_t START = 0xC100;

}  // namespace

TEST(OpcodeRows, MainOpcodesMatchTheMap) {
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        EXPECT_STREQ(opcodeRows[op].mnemonic, MAIN_MAP[op].mnemonic);
        EXPECT_EQ(opcodeRows[op].length, MAIN_MAP[op].length);
    }
}

TEST(OpcodeRows, CbOpcodesMatchTheMap) {
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const int group = code >> 6, field = (code >> 3) & 7;
        std::string expected =
            group == 0 ? std::string(SHIFTS[field]) + " " + OPERANDS[code & 7]
                       : std::string(GROUPS[group]) + " " + std::to_string(field) + "," + OPERANDS[code & 7];
        EXPECT_EQ(cbMnemonic(static_cast<uint8_t>(code)), expected);
        startMachine();
        machine.memory[START] = 0xCB;
        machine.memory[START + 1] = static_cast<uint8_t>(code);
        Disassembly d = disassemble(machine.memory, START);
        EXPECT_EQ(d.text, expected);
        EXPECT_EQ(d.length, 2u);
    }
}

// The instruction loop steps PC by the row's length for every instruction that does not jump, and
// for a conditional one when its condition fails (one of all flags 0 and all flags 1 fails it).
TEST(OpcodeRows, InstructionLoopStepsByTheLength) {
    for (int op = 0; op < 256; ++op) {
        const OpcodeRow& row = opcodeRows[op];
        const bool conditional = row.flow != FLOW_NONE && std::strchr(row.mnemonic, ',') != nullptr;
        const bool conditionalReturn =
            row.flow == FLOW_RETURN && std::strlen(row.mnemonic) > 4 && row.mnemonic[3] == ' ';
        if (op == 0x10 || (row.flow != FLOW_NONE && !conditional && !conditionalReturn)) {
            continue;  // STOP stays; the others jump
        }
        SCOPED_TRACE(row.mnemonic);
        bool stepped = false;
        for (uint8_t flags = 0; flags <= 1; ++flags) {
            startAt(START, {static_cast<uint8_t>(op), 0x00, 0x00});
            machine.SP = 0xD000;
            machine.flagZ = machine.flagC = flags;
            execute(INT32_MIN);  // exactly one instruction
            stepped = stepped || machine.PC == static_cast<int32_t>(START + row.length);
        }
        EXPECT_TRUE(stepped);
    }
}

// The waiting-loop shortcut's lengths of pure instructions are these lengths too.
TEST(OpcodeRows, PureLengthsAreTheLengths) {
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE(op);
        EXPECT_TRUE(pureLength[op] == 0 || pureLength[op] == opcodeRows[op].length);
    }
}

TEST(Disassemble, OperandsInPlace) {
    const AddressNames names = {
        {0x2345, "DrawPlayer"}, {0xC0A0, "wScore"}, {0xFF44, "rLY"}, {0x0150, "main"}};
    struct Case {
        uint32_t at;
        std::initializer_list<uint8_t> bytes;
        bool named;
        const char* text;
        uint32_t length;
    };
    const Case cases[] = {
        {0x0150, {0x06, 0x3F}, false, "LD B,0x3F", 2},
        {0x0150, {0xFA, 0xA0, 0xC0}, false, "LD A,(0xC0A0)", 3},
        {0x0150, {0xFA, 0xA0, 0xC0}, true, "LD A,(wScore)", 3},
        {0x0150, {0xCD, 0x45, 0x23}, true, "CALL DrawPlayer", 3},
        {0x0150, {0xCD, 0x46, 0x23}, true, "CALL 0x2346", 3},
        {0x0150, {0x01, 0x34, 0x12}, false, "LD BC,0x1234", 3},
        {0x0153, {0x20, 0xFB}, false, "JR NZ,0x0150", 2},
        {0x0153, {0x18, 0xFB}, true, "JR main", 2},
        {0x0150, {0x38, 0x7F}, false, "JR C,0x01D1", 2},
        {0x0150, {0xE0, 0x44}, false, "LD (0xFF44),A", 2},
        {0x0150, {0xF0, 0x44}, true, "LD A,(rLY)", 2},
        {0x0150, {0xE2}, false, "LD (0xFF00+C),A", 1},
        {0x0150, {0xE8, 0xFE}, false, "ADD SP,-2", 2},
        {0x0150, {0xF8, 0xFE}, false, "LD HL,SP-2", 2},
        {0x0150, {0xF8, 0x05}, false, "LD HL,SP+5", 2},
        {0x0150, {0xC7}, false, "RST 0x00", 1},
        {0x0150, {0xD3}, false, "undefined", 1},
        {0x0150, {0xCB, 0x7C}, false, "BIT 7,H", 2},
        {0x0150, {0xCB, 0x36}, false, "SWAP (HL)", 2},
        {0xFFFF, {0xC3, 0x50, 0x01}, false, "JP 0x0150", 3},  // operands wrap to 0x0000
        {0xFFFF, {0x18, 0x00}, false, "JR 0x0001", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        startMachine();
        placeBytes(c.at, c.bytes);
        Disassembly d = disassemble(machine.memory, c.at, c.named ? &names : nullptr);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.length, c.length);
    }
}
