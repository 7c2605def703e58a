// Results and flags of the ALU, increment, rotate, DAA and bit instructions, with the cases that
// tell the emulator's own flag rules from the SM83's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/cpu.h"
#include "testMachine.h"

namespace {

// The test's own packing, matched by packFlags; it is not the layout of the F register, which
// keeps these flags in bits 7 to 4. A case combines them with |, so Z | CY is 9.
constexpr uint8_t Z = 8, N = 4, H = 2, CY = 1;  // flag bits of a case: Z N H C

// The code lies away from OPERAND_ADDRESS, so an instruction that writes (HL) does not overwrite
// itself.
constexpr int32_t START = 0xC100;
constexpr uint32_t OPERAND_ADDRESS = 0xC000;  // HL for the (HL) forms

// Tells checkCases where to read the result. Compares and BIT write none, so their cases name the
// place of the value that must stay unchanged.
enum Target { REG_A, REG_B, AT_HL };

// One instruction run on A and an operand held in B and at (HL), from the given flags.
struct FlagCase {
    const char* name;
    // The whole instruction, including an immediate byte or the byte after 0xCB.
    std::vector<uint8_t> code;
    uint8_t a;
    // Goes into both B and (HL), so register and memory forms share one layout. Immediate forms
    // carry their operand in code and leave this 0.
    uint8_t operand;
    uint8_t flagsBefore;
    Target target;  // where the result lands
    uint8_t result;
    // The complete set of four flags, so a case also fails when an instruction disturbs a flag it
    // should have kept.
    uint8_t flagsAfter;
};

// Expects each machine flag to be exactly 0 or 1; a larger value would spill into the neighbouring
// bit. Z and C set give 8 | 1 = 9.
uint8_t packFlags() {
    return static_cast<uint8_t>(machine.flagZ << 3 | machine.flagN << 2 | machine.flagH << 1 | machine.flagC);
}

// Loads the code, registers and flags of one case and executes its instruction, leaving the
// outcome in the global machine for checkCases to read. Every case starts with startMachine, so
// cases can be reordered or removed.
void runCase(const FlagCase& c) {
    startMachine();
    for (size_t i = 0; i < c.code.size(); ++i) {
        machine.memory[START + i] = c.code[i];
    }
    machine.PC = START;
    machine.A = c.a;
    machine.B = c.operand;
    // HL points at the operand for register cases too, which do not use it.
    machine.H = OPERAND_ADDRESS >> 8;
    machine.L = OPERAND_ADDRESS & 0xFF;
    machine.memory[OPERAND_ADDRESS] = c.operand;
    // Comparing with 0 turns a mask result such as 8 into the 1 that the flag fields hold.
    machine.flagZ = (c.flagsBefore & Z) != 0;
    machine.flagN = (c.flagsBefore & N) != 0;
    machine.flagH = (c.flagsBefore & H) != 0;
    machine.flagC = (c.flagsBefore & CY) != 0;
    machine.cycles = 0;
    execute(0);
}

// Runs the cases in order. The trace puts the case name on a failure, and the checks are not
// fatal, so a wrong case does not hide those after it.
void checkCases(const std::vector<FlagCase>& cases) {
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
        uint8_t result = c.target == REG_A   ? machine.A
                         : c.target == REG_B ? machine.B
                                             : machine.memory[OPERAND_ADDRESS];
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(packFlags(), c.flagsAfter) << "flags as Z N H C bits";
    }
}

}  // namespace

// Register and (HL) forms: flagH is 1 exactly when there is no carry and the result is not 0.
TEST(ArithmeticFlags, RegisterAndMemoryFormsUseTheNoCarryNonZeroRule) {
    // The rule ignores nibbles. 0x0F + 0xF1 = 0x100 carries out of the low nibble, yet H is 0
    // because the byte carries and the result is 0; 0x12 - 0x01 borrows nothing, yet H is 1. In
    // SBC, 0x00 - 0xFF - 1 is -0x100, so zero and carry appear together. ADC A,A and SUB A take A
    // as their own operand, which is why the operand column is 0 there.
    checkCases({
        {"ADD A,B 0x01+0x01: H without a nibble carry", {0x80}, 0x01, 0x01, 0, REG_A, 0x02, H},
        {"ADD A,B 0xF0+0x10: carry, zero", {0x80}, 0xF0, 0x10, 0, REG_A, 0x00, Z | CY},
        {"ADD A,B 0x0F+0xF1: nibble carry but H 0", {0x80}, 0x0F, 0xF1, H, REG_A, 0x00, Z | CY},
        {"ADD A,(HL) 0x01+0x01", {0x86}, 0x01, 0x01, 0, REG_A, 0x02, H},
        {"ADC A,A 0x80 with carry", {0x8F}, 0x80, 0x00, CY, REG_A, 0x01, CY},
        {"ADC A,B 0x0E+0x01+1", {0x88}, 0x0E, 0x01, CY, REG_A, 0x10, H},
        {"SUB B 0x10-0x01", {0x90}, 0x10, 0x01, 0, REG_A, 0x0F, N | H},
        {"SUB B 0x12-0x01: no nibble borrow but H 1", {0x90}, 0x12, 0x01, 0, REG_A, 0x11, N | H},
        {"SUB A", {0x97}, 0x42, 0x00, H | CY, REG_A, 0x00, Z | N},
        {"SUB B 0x01-0x02", {0x90}, 0x01, 0x02, 0, REG_A, 0xFF, N | CY},
        {"SUB (HL) 0x10-0x01", {0x96}, 0x10, 0x01, 0, REG_A, 0x0F, N | H},
        {"SBC A,B 0x05-0x04-1", {0x98}, 0x05, 0x04, CY, REG_A, 0x00, Z | N},
        {"SBC A,B 0x05-0x04-0", {0x98}, 0x05, 0x04, 0, REG_A, 0x01, N | H},
        {"SBC A,(HL) 0x00-0xFF-1", {0x9E}, 0x00, 0xFF, CY, REG_A, 0x00, Z | N | CY},
    });
}

// Immediate forms use the nibble carry; SBC n adds the carry to the operand before its nibble.
TEST(ArithmeticFlags, ImmediateFormsUseTheNibbleCarry) {
    // The same sum differs by form: 0x01 + 0x01 leaves H 0 here but sets it in ADD A,B. For SBC,
    // 0x10 - 0x0F - 1 becomes 0x10 - 0x10: the low nibble of the folded operand is 0, nothing is
    // borrowed and H stays 0, where handling the carry separately would give a borrow. With 0x00 -
    // 0x00 - 1 the folded operand is 0x01, so H and C are both set.
    checkCases({
        {"ADD A,n 0x01+0x01", {0xC6, 0x01}, 0x01, 0x00, 0, REG_A, 0x02, 0},
        {"ADD A,n 0x08+0x18", {0xC6, 0x18}, 0x08, 0x00, 0, REG_A, 0x20, H},
        {"ADD A,n 0xFF+0x01", {0xC6, 0x01}, 0xFF, 0x00, 0, REG_A, 0x00, Z | H | CY},
        {"ADC A,n 0x00+0xF0+1", {0xCE, 0xF0}, 0x00, 0x00, CY, REG_A, 0xF1, 0},
        {"ADC A,n 0x0F+0x00+1", {0xCE, 0x00}, 0x0F, 0x00, CY, REG_A, 0x10, H},
        {"SUB n 0x10-0x01", {0xD6, 0x01}, 0x10, 0x00, 0, REG_A, 0x0F, N | H},
        {"SUB n 0x12-0x01", {0xD6, 0x01}, 0x12, 0x00, H, REG_A, 0x11, N},
        {"SBC A,n 0x10-0x0F-1: carry folded into the nibble",
         {0xDE, 0x0F},
         0x10,
         0x00,
         CY,
         REG_A,
         0x00,
         Z | N},
        {"SBC A,n 0x13-0x0F-1: nibble 0 of v+c", {0xDE, 0x0F}, 0x13, 0x00, CY, REG_A, 0x03, N},
        {"SBC A,n 0x10-0x01-0", {0xDE, 0x01}, 0x10, 0x00, 0, REG_A, 0x0F, N | H},
        {"SBC A,n 0x00-0x00-1", {0xDE, 0x00}, 0x00, 0x00, CY, REG_A, 0xFF, N | H | CY},
    });
}

// Flags that should be cleared start set, otherwise a missing clear would go unnoticed. AND leaves
// H 0 where the SM83 sets it. CP is run with H both set and clear before it, because one of the
// two alone could not tell keeping from writing a constant; its result column repeats A, as the
// difference is dropped.
TEST(LogicFlags, AndXorOrClearHAndCpKeepsH) {
    checkCases({
        {"AND B 0xF0&0x0F", {0xA0}, 0xF0, 0x0F, N | H | CY, REG_A, 0x00, Z},
        {"AND A 0x80: H cleared", {0xA7}, 0x80, 0x00, H, REG_A, 0x80, 0},
        {"AND (HL)", {0xA6}, 0xFF, 0x3C, H | CY, REG_A, 0x3C, 0},
        {"AND n", {0xE6, 0x01}, 0x03, 0x00, H, REG_A, 0x01, 0},
        {"XOR A", {0xAF}, 0x5A, 0x00, N | H | CY, REG_A, 0x00, Z},
        {"XOR n", {0xEE, 0xFF}, 0x0F, 0x00, 0, REG_A, 0xF0, 0},
        {"OR B", {0xB0}, 0x00, 0x00, N | H | CY, REG_A, 0x00, Z},
        {"OR n after a compare clears N", {0xF6, 0x01}, 0x10, 0x00, N, REG_A, 0x11, 0},
        {"CP B equal, H kept 1", {0xB8}, 0x42, 0x42, H, REG_A, 0x42, Z | N | H},
        {"CP B equal, H kept 0", {0xB8}, 0x42, 0x42, CY, REG_A, 0x42, Z | N},
        {"CP B below", {0xB8}, 0x10, 0x20, Z, REG_A, 0x10, N | CY},
        {"CP B above, nibble borrow but H kept 0", {0xB8}, 0x20, 0x01, 0, REG_A, 0x20, N},
        {"CP (HL)", {0xBE}, 0x05, 0x05, 0, REG_A, 0x05, Z | N},
        {"CP n keeps H", {0xFE, 0x01}, 0x10, 0x00, H, REG_A, 0x10, N | H},
    });
}

// INC r / DEC r: H only at the results 0x10 and 0x0F. INC (HL) / DEC (HL): the nibble carry.
TEST(IncDecFlags, RegisterFormsOnlyAtTenAndZeroFMemoryFormsByNibble) {
    // The same value shows the split: 0x1F to 0x20 leaves H 0 in INC B but sets it in INC (HL).
    // Likewise 0x00 to 0xFF sets H in DEC (HL) and not in DEC B. Carry is an input here that must
    // survive: the 0xFF and 0x00 cases start with C set and still have it after wrapping, while
    // DEC (HL) from 0x00 must not set it.
    checkCases({
        {"INC B 0x0F", {0x04}, 0, 0x0F, CY, REG_B, 0x10, H | CY},
        {"INC B 0x1F: nibble wraps, H 0", {0x04}, 0, 0x1F, CY | H, REG_B, 0x20, CY},
        {"INC B 0xFF", {0x04}, 0, 0xFF, CY, REG_B, 0x00, Z | CY},
        {"INC B 0x41", {0x04}, 0, 0x41, N | H, REG_B, 0x42, 0},
        {"DEC B 0x10", {0x05}, 0, 0x10, 0, REG_B, 0x0F, N | H},
        {"DEC B 0x20: nibble borrows, H 0", {0x05}, 0, 0x20, H, REG_B, 0x1F, N},
        {"DEC B 0x00", {0x05}, 0, 0x00, CY, REG_B, 0xFF, N | CY},
        {"DEC B 0x01", {0x05}, 0, 0x01, 0, REG_B, 0x00, Z | N},
        {"INC A 0x0F", {0x3C}, 0x0F, 0, 0, REG_A, 0x10, H},
        {"INC (HL) 0x1F", {0x34}, 0, 0x1F, 0, AT_HL, 0x20, H},
        {"INC (HL) 0x0F", {0x34}, 0, 0x0F, 0, AT_HL, 0x10, H},
        {"INC (HL) 0xFF", {0x34}, 0, 0xFF, CY, AT_HL, 0x00, Z | H | CY},
        {"INC (HL) 0x10", {0x34}, 0, 0x10, H | N, AT_HL, 0x11, 0},
        {"DEC (HL) 0x20", {0x35}, 0, 0x20, 0, AT_HL, 0x1F, N | H},
        {"DEC (HL) 0x10", {0x35}, 0, 0x10, 0, AT_HL, 0x0F, N | H},
        {"DEC (HL) 0x01", {0x35}, 0, 0x01, H, AT_HL, 0x00, Z | N},
        {"DEC (HL) 0x00", {0x35}, 0, 0x00, 0, AT_HL, 0xFF, N | H},
    });
}

// Rotates of A clear Z whatever the result; CPL, SCF and CCF.
TEST(AccumulatorFlags, RotatesClearZeroAndCarryFlagOps) {
    // RLA on 0x80 with C 0 gives 0x00 and still leaves Z 0. The through-carry forms move the old
    // carry in: RLA on 0x01 with C 1 gives 0x03 and C 0, while RLCA copies bit 7 into bit 0. CPL
    // keeps Z and C and sets N and H; SCF and CCF keep Z and clear N, but differ in what they do
    // with H.
    checkCases({
        {"RLCA 0x00", {0x07}, 0x00, 0, Z | N | H, REG_A, 0x00, 0},
        {"RLCA 0x80", {0x07}, 0x80, 0, 0, REG_A, 0x01, CY},
        {"RRCA 0x01", {0x0F}, 0x01, 0, 0, REG_A, 0x80, CY},
        {"RLA 0x80, C 0", {0x17}, 0x80, 0, Z, REG_A, 0x00, CY},
        {"RLA 0x01, C 1", {0x17}, 0x01, 0, CY, REG_A, 0x03, 0},
        {"RRA 0x01, C 1", {0x1F}, 0x01, 0, CY, REG_A, 0x80, CY},
        {"RRA 0x01, C 0", {0x1F}, 0x01, 0, 0, REG_A, 0x00, CY},
        {"CPL", {0x2F}, 0x3C, 0, Z | CY, REG_A, 0xC3, Z | N | H | CY},
        {"SCF clears H", {0x37}, 0x00, 0, Z | N | H, REG_A, 0x00, Z | CY},
        {"CCF keeps H", {0x3F}, 0x00, 0, N | H | CY, REG_A, 0x00, H},
        {"CCF sets C", {0x3F}, 0x00, 0, Z, REG_A, 0x00, Z | CY},
    });
}

// DAA works from the low digit and carry alone; flagH is not read, and afterwards it is 1 when
// neither C nor Z is.
TEST(DaaFlags, AdjustsFromLowDigitAndCarryOnly) {
    checkCases({
        {"add 0x0A", {0x27}, 0x0A, 0, 0, REG_A, 0x10, H},
        {"add 0x9A", {0x27}, 0x9A, 0, 0, REG_A, 0x00, Z | CY},
        {"add 0x12 with H set: no adjust", {0x27}, 0x12, 0, H, REG_A, 0x12, H},
        {"add 0x45 with C", {0x27}, 0x45, 0, CY, REG_A, 0xA5, CY},
        {"add 0x9F", {0x27}, 0x9F, 0, 0, REG_A, 0x05, CY},
        {"add 0x00", {0x27}, 0x00, 0, Z | H, REG_A, 0x00, Z},
        {"sub 0x0F", {0x27}, 0x0F, 0, N, REG_A, 0x09, N | H},
        {"sub 0x60 with C", {0x27}, 0x60, 0, N | CY, REG_A, 0x00, Z | N | CY},
        {"sub 0x15", {0x27}, 0x15, 0, N, REG_A, 0x15, N | H},
        {"sub 0xA0 without C", {0x27}, 0xA0, 0, N, REG_A, 0x40, N | CY},
        // Both sides of each bound: a low digit of 9 and an A of 0x99 are not adjusted, 0x0A and
        // 0x9A are.
        {"add 0x09: low digit 9 stays", {0x27}, 0x09, 0, 0, REG_A, 0x09, H},
        {"add 0x99 stays", {0x27}, 0x99, 0, 0, REG_A, 0x99, H},
        {"sub 0x99 stays", {0x27}, 0x99, 0, N, REG_A, 0x99, N | H},
        {"sub 0x9A", {0x27}, 0x9A, 0, N, REG_A, 0x34, N | CY},
    });
}

// CB group: rotates and shifts clear Z (SWAP excepted); BIT keeps H and C; RES/SET keep all.
TEST(CbFlags, ShiftsClearZeroSwapSetsItBitKeepsHAndC) {
    // In the second byte, bits 7-6 pick the group, bits 5-3 the operation or bit number, and bits
    // 2-0 the operand: 0 is B, 6 is (HL), 7 is A. So 0x78 is BIT 7,B and 0xDE is SET 3,(HL). SRA
    // and SRL share the input 0x81 to show bit 7 kept (0xC0) or filled with 0 (0x40). SLA on 0x80
    // starts with Z set and ends with it clear although the result is 0. BIT clears N and leaves
    // its operand alone.
    checkCases({
        {"RLC B 0x00", {0xCB, 0x00}, 0, 0x00, Z, REG_B, 0x00, 0},
        {"RLC B 0x80", {0xCB, 0x00}, 0, 0x80, 0, REG_B, 0x01, CY},
        {"RRC B 0x01", {0xCB, 0x08}, 0, 0x01, 0, REG_B, 0x80, CY},
        {"RL A 0x80, C 0", {0xCB, 0x17}, 0x80, 0, 0, REG_A, 0x00, CY},
        {"RR A 0x01, C 1", {0xCB, 0x1F}, 0x01, 0, CY, REG_A, 0x80, CY},
        {"SLA B 0xFF", {0xCB, 0x20}, 0, 0xFF, 0, REG_B, 0xFE, CY},
        {"SLA B 0x80", {0xCB, 0x20}, 0, 0x80, Z | N | H, REG_B, 0x00, CY},
        {"SRA B 0x81", {0xCB, 0x28}, 0, 0x81, 0, REG_B, 0xC0, CY},
        {"SRL B 0x81", {0xCB, 0x38}, 0, 0x81, 0, REG_B, 0x40, CY},
        {"SRL B 0x01", {0xCB, 0x38}, 0, 0x01, Z, REG_B, 0x00, CY},
        {"SWAP B 0x00", {0xCB, 0x30}, 0, 0x00, N | H | CY, REG_B, 0x00, Z},
        {"SWAP B 0xF1", {0xCB, 0x30}, 0, 0xF1, CY, REG_B, 0x1F, 0},
        {"RL (HL) 0x80", {0xCB, 0x16}, 0, 0x80, 0, AT_HL, 0x00, CY},
        {"SWAP (HL) 0x12", {0xCB, 0x36}, 0, 0x12, 0, AT_HL, 0x21, 0},
        {"BIT 7,B 0x80 keeps H and C", {0xCB, 0x78}, 0, 0x80, N | H | CY, REG_B, 0x80, H | CY},
        {"BIT 7,B 0x7F", {0xCB, 0x78}, 0, 0x7F, 0, REG_B, 0x7F, Z},
        {"BIT 0,(HL) 0xFE", {0xCB, 0x46}, 0, 0xFE, H, AT_HL, 0xFE, Z | H},
        {"RES 0,B", {0xCB, 0x80}, 0, 0xFF, Z | N | H | CY, REG_B, 0xFE, Z | N | H | CY},
        {"RES 7,(HL)", {0xCB, 0xBE}, 0, 0xFF, N, AT_HL, 0x7F, N},
        {"SET 7,A", {0xCB, 0xFF}, 0x00, 0, 0, REG_A, 0x80, 0},
        {"SET 3,(HL)", {0xCB, 0xDE}, 0, 0x00, Z, AT_HL, 0x08, Z},
    });
}

// ADD HL,rr: H is 1 when nothing carries out of bit 15 and the 16-bit sum is not 0; Z untouched.
TEST(AddHlFlags, SixteenBitNoCarryNonZeroRule) {
    // A separate case type, because FlagCase holds 8-bit operands and results.
    struct Case {
        uint8_t opcode;
        uint32_t hl;
        uint32_t other;  // BC, DE or SP
        bool zBefore;
        uint32_t hlAfter;
        uint8_t h, c;
    };
    // 0x8000 + 0x9000 = 0x11000 leaves 0x1000 with a carry, so H is 0. Two zeros give neither H
    // nor C, which separates the rule from a plain "no carry". In the last case SP counts as
    // 0xFFFF, and adding 1 wraps to 0 with a carry.
    const Case cases[] = {
        {0x09, 0x0FFF, 0x0001, false, 0x1000, 1, 0},
        {0x09, 0x0001, 0x0001, true, 0x0002, 1, 0},  // no carry out of bit 11, still H
        {0x09, 0xFFFF, 0x0001, false, 0x0000, 0, 1},
        {0x09, 0x0000, 0x0000, false, 0x0000, 0, 0},
        {0x19, 0x8000, 0x9000, true, 0x1000, 0, 1},
        {0x29, 0x4000, 0x4000, false, 0x8000, 1, 0},   // ADD HL,HL: other is HL itself
        {0x39, 0x0001, 0x1FFFF, false, 0x0000, 0, 1},  // ADD HL,SP takes SP's low 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.opcode) << " HL " << c.hl);
        startMachine();
        placeBytes(START, {c.opcode});
        machine.PC = START;
        machine.H = static_cast<uint8_t>(c.hl >> 8);
        machine.L = static_cast<uint8_t>(c.hl);
        // BC, DE and SP get the same value, so the opcode alone decides which is read. The casts
        // cut the pairs to 16 bits, while SP below keeps the full 0x1FFFF that the last case
        // needs.
        machine.B = machine.D = static_cast<uint8_t>(c.other >> 8);
        machine.C = machine.E = static_cast<uint8_t>(c.other);
        machine.SP = static_cast<int32_t>(c.other);
        machine.flagZ = c.zBefore;
        // Starts at 1 so that the check for 0 afterwards proves the instruction cleared it.
        machine.flagN = 1;
        execute(0);
        EXPECT_EQ(machine.H << 8 | machine.L, static_cast<int>(c.hlAfter));
        EXPECT_EQ(machine.flagH, c.h);
        EXPECT_EQ(machine.flagC, c.c);
        EXPECT_EQ(machine.flagN, 0);
        // Holds even where the sum is 0: Z stays 0 for 0xFFFF + 0x0001.
        EXPECT_EQ(machine.flagZ, c.zBefore);
    }
}

// ADD SP,e and LD HL,SP+e change no flag, whatever the flags held.
TEST(StackPointerArithmetic, ChangesNoFlag) {
    struct Case {
        uint8_t opcode;
        int32_t sp;
        uint8_t e;
        int32_t spAfter;
        uint32_t hlAfter;
    };
    // The operand is a signed byte: 0xFF is -1, so 0xC000 becomes 0xBFFF, and 0x80 is -128, giving
    // 0xBF80. At the top the two opcodes part: 0xE8 leaves SP at 0x10000, while 0xF8 wraps HL to
    // 0x0000. An 0xE8 case lists HL as 0 and an 0xF8 case repeats SP, as those must not change.
    const Case cases[] = {
        {0xE8, 0xC000, 0xFF, 0xBFFF, 0x0000}, {0xE8, 0xFFFF, 0x01, 0x10000, 0x0000},  // SP is not reduced
        {0xF8, 0xC000, 0x80, 0xC000, 0xBF80}, {0xF8, 0xC000, 0x7F, 0xC000, 0xC07F},
        {0xF8, 0xFFFF, 0x01, 0xFFFF, 0x0000},
    };
    // Starting from all flags clear and then from all set catches an instruction that sets a flag
    // as well as one that clears it. The braces give both list items the type uint8_t, which the
    // range loop needs to deduce one list type.
    for (uint8_t flags : {uint8_t{0}, uint8_t{Z | N | H | CY}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.opcode) << " SP " << c.sp << " e "
                                            << int(c.e) << " flags " << int(flags));
            startMachine();
            placeBytes(START, {c.opcode, c.e});
            machine.PC = START;
            machine.SP = c.sp;
            // HL starts at 0 so that the 0xE8 cases can show it untouched.
            machine.H = machine.L = 0;
            machine.flagZ = (flags & Z) != 0;
            machine.flagN = (flags & N) != 0;
            machine.flagH = (flags & H) != 0;
            machine.flagC = (flags & CY) != 0;
            execute(0);
            EXPECT_EQ(machine.SP, c.spAfter);
            EXPECT_EQ(machine.H << 8 | machine.L, static_cast<int>(c.hlAfter));
            EXPECT_EQ(packFlags(), flags);
        }
    }
}
