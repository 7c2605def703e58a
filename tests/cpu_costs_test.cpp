// Cost and PC step of every main and CB-prefixed opcode, checked against the cost grids written
// out below as data (both outcomes of every conditional instruction).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cpu/cpu.h"
#include "testMachine.h"

namespace {

// Costs per opcode (row: high digit, column: low digit). "t/n" is taken / not taken; the 0xCB
// cell, "CB", stands for the CB table, checked below it.
// PC steps: "+k" steps PC by k, "+2+e" adds the displacement too, "nn" is the immediate target,
// "popped" the word on the stack, "HL" the pair, a hex value the restart target, "0" stays.
// HALT's "+1/0" is with ime 0 / with ime 1 and nothing requested.
// clang-format off
const char* const mainCosts[16][16] = {
    //  _0  _1 ...
    {"1", "3", "4", "1", "1", "1", "2", "1", "6", "3", "2", "1", "1", "1", "2", "1"},  // 0_
    {"1", "3", "2", "1", "1", "1", "2", "1", "3", "3", "2", "1", "1", "1", "2", "1"},  // 1_
    {"3/2", "3", "4", "1", "1", "1", "2", "1", "3/2", "3", "4", "1", "1", "1", "2", "1"},  // 2_
    {"3/2", "3", "4", "1", "3", "3", "3", "1", "3/2", "3", "4", "1", "1", "1", "2", "1"},  // 3_
    {"1", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1", "1", "1", "2", "1"},  // 4_
    {"1", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1", "1", "1", "2", "1"},  // 5_
    {"1", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1", "1", "1", "2", "1"},  // 6_
    {"2", "2", "2", "2", "2", "2", "1", "2", "1", "1", "1", "1", "1", "1", "2", "1"},  // 7_
    {"1", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1", "1", "1", "2", "1"},  // 8_
    {"1", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1", "1", "1", "2", "1"},  // 9_
    {"1", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1", "1", "1", "2", "1"},  // A_
    {"1", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1", "1", "1", "2", "1"},  // B_
    {"3/1", "3", "3", "3", "5/3", "3", "2", "3", "3/1", "3", "3", "CB", "5/3", "5", "2", "3"},  // C_
    {"3/1", "3", "3", "1", "5/3", "3", "2", "3", "3/1", "4", "3", "1", "5/3", "1", "2", "3"},  // D_
    {"4", "3", "4", "1", "1", "3", "2", "3", "3", "1", "4", "1", "1", "1", "2", "3"},  // E_
    {"4", "3", "3", "1", "1", "3", "2", "3", "4", "1", "4", "1", "1", "1", "2", "3"},  // F_
};
// Indexed by the byte after 0xCB. A cell is the total for both bytes, prefix included, because the
// test counts from 0 across one execute call. Columns 6 and E are the (HL) forms: 3 in rows 4_ to
// 7_, where BIT reads without writing back, and 4 elsewhere. Register cells are not uniform, as
// SWAP in row 3_ and SET in rows C_ to F_ hold 4, so do not fill in a cell from its neighbours.
const char* const cbCosts[16][16] = {
    //  _0  _1 ...
    {"2", "2", "2", "2", "2", "2", "4", "2", "2", "2", "2", "2", "2", "2", "4", "2"},  // 0_
    {"2", "2", "2", "2", "2", "2", "4", "2", "2", "2", "2", "2", "2", "2", "4", "2"},  // 1_
    {"2", "2", "2", "2", "2", "2", "4", "2", "2", "2", "2", "2", "2", "2", "4", "2"},  // 2_
    {"4", "4", "4", "4", "4", "4", "4", "4", "2", "2", "2", "2", "2", "2", "4", "2"},  // 3_
    {"2", "2", "2", "2", "2", "2", "3", "2", "2", "2", "2", "2", "2", "2", "3", "2"},  // 4_
    {"2", "2", "2", "2", "2", "2", "3", "2", "2", "2", "2", "2", "2", "2", "3", "2"},  // 5_
    {"2", "2", "2", "2", "2", "2", "3", "2", "2", "2", "2", "2", "2", "2", "3", "2"},  // 6_
    {"2", "2", "2", "2", "2", "2", "3", "2", "2", "2", "2", "2", "2", "2", "3", "2"},  // 7_
    {"2", "2", "2", "2", "2", "2", "4", "2", "2", "2", "2", "2", "2", "2", "4", "2"},  // 8_
    {"2", "2", "2", "2", "2", "2", "4", "2", "2", "2", "2", "2", "2", "2", "4", "2"},  // 9_
    {"2", "2", "2", "2", "2", "2", "4", "2", "2", "2", "2", "2", "2", "2", "4", "2"},  // A_
    {"2", "2", "2", "2", "2", "2", "4", "2", "2", "2", "2", "2", "2", "2", "4", "2"},  // B_
    {"4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4"},  // C_
    {"4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4"},  // D_
    {"4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4"},  // E_
    {"4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "4"},  // F_
};
// Laid out like mainCosts, and the halves of a split cell must be in the same order there, since
// one outcome number picks from both grids. A cell has to be a form that expectedPc understands;
// "prefix" is not, and is never read because the test skips 0xCB. Codes the SM83 leaves undefined,
// such as 0xD3 and 0xFD, are listed too, as one-byte steps of cost 1.
const char* const mainAdvance[16][16] = {
    //  _0  _1 ...
    {"+1", "+3", "+1", "+1", "+1", "+1", "+2", "+1", "+3", "+1", "+1", "+1", "+1", "+1", "+2", "+1"},  // 0_
    {"0", "+3", "+1", "+1", "+1", "+1", "+2", "+1", "+2+e", "+1", "+1", "+1", "+1", "+1", "+2", "+1"},  // 1_
    {"+2+e/+2", "+3", "+1", "+1", "+1", "+1", "+2", "+1", "+2+e/+2", "+1", "+1", "+1", "+1", "+1", "+2", "+1"},  // 2_
    {"+2+e/+2", "+3", "+1", "+1", "+1", "+1", "+2", "+1", "+2+e/+2", "+1", "+1", "+1", "+1", "+1", "+2", "+1"},  // 3_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // 4_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // 5_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // 6_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1/0", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // 7_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // 8_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // 9_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // A_
    {"+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1", "+1"},  // B_
    {"popped/+1", "+1", "nn/+3", "nn", "nn/+3", "+1", "+2", "0x0000", "popped/+1", "popped", "nn/+3", "prefix", "nn/+3", "nn", "+2", "0x0008"},  // C_
    {"popped/+1", "+1", "nn/+3", "+1", "nn/+3", "+1", "+2", "0x0010", "popped/+1", "popped", "nn/+3", "+1", "nn/+3", "+1", "+2", "0x0018"},  // D_
    {"+2", "+1", "+1", "+1", "+1", "+1", "+2", "0x0020", "+2", "HL", "+3", "+1", "+1", "+1", "+2", "0x0028"},  // E_
    {"+2", "+1", "+1", "+1", "+1", "+1", "+2", "0x0030", "+2", "+1", "+3", "+1", "+1", "+1", "+2", "0x0038"},  // F_
};
// clang-format on

constexpr int32_t START = 0xC100;  // opcode address
constexpr int32_t STACK = 0xD000;  // SP, holding the word POPPED
// Stored low byte first: prepare puts 0x78 at STACK and 0x56 after it. It has to change together
// with those bytes.
constexpr int32_t POPPED = 0x5678;
constexpr int32_t NN = 0x1234;  // immediate bytes 0x34 0x12
// The same byte as the low half of NN, because prepare is given one set of operand bytes for all
// main opcodes. It is positive, so a taken JR goes to 0xC100 + 2 + 0x34 = 0xC136.
constexpr int32_t DISPLACEMENT = 0x34;
// Must match the H and L values set in prepare; JP (HL) is expected to land here.
constexpr int32_t PAIR_HL = 0xC800;

// Builds the same starting state for any opcode. Three bytes are always placed, and a shorter
// instruction leaves the rest unread. It has to run again before each execute, because the
// instruction changes registers, memory and the cycle count.
void prepare(uint8_t first, uint8_t second, uint8_t third) {
    startMachine();
    placeBytes(START, {first, second, third});
    placeBytes(STACK, {0x78, 0x56});
    machine.PC = START;
    machine.SP = STACK;
    // BC, DE and HL become 0xC900, 0xCA00 and 0xC800: work RAM, away from the code at 0xC100 and
    // the stack at 0xD000, so that a load or store through a pair does not touch either.
    machine.B = 0xC9;
    machine.C = 0x00;
    machine.D = 0xCA;
    machine.E = 0x00;
    machine.H = 0xC8;
    machine.L = 0x00;
    // Counting starts at 0, so afterwards the counter is the cost of the one instruction.
    machine.cycles = 0;
}

// Sets the flag tested by conditional opcode op so that its condition holds or fails.
// Bits 4-3 of the opcode: 0 NZ, 1 Z, 2 NC, 3 C.
void setCondition(uint8_t op, bool holds) {
    // For example 0xC2 (JP NZ) gives 0 and 0x38 (JR C) gives 3. JR, JP, CALL and RET keep the
    // condition in the same two bits, so one formula serves them.
    uint32_t cc = (op >> 3) & 3u;
    uint8_t& flag = cc < 2 ? machine.flagZ : machine.flagC;
    bool setMeansHolds = (cc & 1u) != 0;
    // The flag is set when the wish and the polarity agree. For 0x20 (JR NZ) to hold, holds is
    // true and setMeansHolds false, so the flag becomes 0; for it to fail, both are false and the
    // flag becomes 1.
    flag = holds == setMeansHolds ? 1 : 0;
}

// Outcome 0 takes the text before the slash and outcome 1 the text after it, so "5/3" gives "5"
// and then "3". A cell without a slash serves both outcomes, which lets one grid split an opcode
// that the other does not.
std::string part(const std::string& cell, int outcome) {
    size_t slash = cell.find('/');
    if (slash == std::string::npos) {
        return cell;
    }
    return outcome == 0 ? cell.substr(0, slash) : cell.substr(slash + 1);
}

// Turns a step cell into an absolute address, and the order of the tests matters. "+2+e" must come
// before the general '+' case, where std::stoi would stop at the second plus and lose the
// displacement. "0" must come before the last line, which would read it as address 0 instead of
// staying at START.
int32_t expectedPc(const std::string& step) {
    if (step == "+2+e") return START + 2 + DISPLACEMENT;
    if (step == "nn") return NN;
    if (step == "popped") return POPPED;
    if (step == "HL") return PAIR_HL;
    if (step == "0") return START;
    if (step[0] == '+') return START + std::stoi(step.substr(1));
    return static_cast<int32_t>(std::stoul(step, nullptr, 16));
}

}  // namespace

TEST(OpcodeCosts, EveryMainOpcodeAddsItsCostAndStepsPc) {
    // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int op = 0; op < 256; ++op) {
        // The cell holds "CB", which std::stoi cannot convert and would answer with an exception.
        if (op == 0xCB) {
            continue;
        }
        std::string cost = mainCosts[op >> 4][op & 15];
        std::string step = mainAdvance[op >> 4][op & 15];
        // Both grids are asked because HALT is split in the steps alone: its cost is 1 either way.
        bool twoOutcomes = cost.find('/') != std::string::npos || step.find('/') != std::string::npos;
        for (int outcome = 0; outcome < (twoOutcomes ? 2 : 1); ++outcome) {
            uint8_t opcode = static_cast<uint8_t>(op);
            prepare(opcode, 0x34, 0x12);
            // HALT depends on ime and not on a flag. With ime 0 it steps on to 0xC101; with ime 1
            // and nothing requested PC stays on 0xC100.
            if (op == 0x76) {
                machine.ime = outcome == 0 ? 0 : 1;  // IF and IE are 0
            } else if (twoOutcomes) {
                setCondition(opcode, outcome == 0);
            }
            execute(0);
            SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << op << " outcome " << outcome);
            EXPECT_EQ(machine.PC, expectedPc(part(step, outcome)));
            // For a conditional opcode this tells the two paths apart: CALL NZ costs 5 when taken
            // and 3 when not.
            EXPECT_EQ(machine.cycles, std::stoi(part(cost, outcome)));
        }
    }
}

TEST(OpcodeCosts, EveryCbOpcodeAddsItsCostAndStepsPcByTwo) {
    for (int op = 0; op < 256; ++op) {
        // The third byte is a filler, as a prefixed instruction is two bytes long whatever its
        // operation, which is why PC is compared with a constant below.
        prepare(0xCB, static_cast<uint8_t>(op), 0x00);
        execute(0);
        SCOPED_TRACE(testing::Message() << "CB 0x" << std::hex << op);
        EXPECT_EQ(machine.PC, START + 2);
        EXPECT_EQ(machine.cycles, std::stoi(cbCosts[op >> 4][op & 15]));
    }
}
