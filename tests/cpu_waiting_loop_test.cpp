// The waiting-loop shortcut: slices over waiting loops end where running them one instruction at a
// time ends (loops that stand still, loops that move on, and loops built to catch a shortcut that
// breaks one of its rules), and every instruction counted pure steps PC by its length and writes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/waitingLoop.h"
#include "testMachine.h"

namespace {

constexpr int32_t START = 0xC100;

// Runs exactly one instruction whatever cycles holds.
void stepOne() {
    execute(INT32_MIN);
}

struct LoopRun {
    uint8_t A, B, C, D, E, H, L, flagZ, flagN, flagH, flagC;
    int32_t PC, SP, cycles;
    std::vector<uint8_t> image;
};

LoopRun loopRun() {
    const Machine& s = machine;
    return LoopRun{s.A,     s.B,  s.C,     s.D,      s.E,
                   s.H,     s.L,  s.flagZ, s.flagN,  s.flagH,
                   s.flagC, s.PC, s.SP,    s.cycles, std::vector<uint8_t>(s.memory, s.memory + IMAGE_SIZE)};
}

void expectSameRun(const LoopRun& a, const LoopRun& b) {
    EXPECT_EQ(a.A, b.A);
    EXPECT_EQ(a.B, b.B);
    EXPECT_EQ(a.C, b.C);
    EXPECT_EQ(a.D, b.D);
    EXPECT_EQ(a.E, b.E);
    EXPECT_EQ(a.H, b.H);
    EXPECT_EQ(a.L, b.L);
    EXPECT_EQ(a.flagZ, b.flagZ);
    EXPECT_EQ(a.flagN, b.flagN);
    EXPECT_EQ(a.flagH, b.flagH);
    EXPECT_EQ(a.flagC, b.flagC);
    EXPECT_EQ(a.PC, b.PC);
    EXPECT_EQ(a.SP, b.SP);
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_TRUE(a.image == b.image);
}

// Puts the registers, flags, PC, SP and image of a run back.
void restoreRun(const LoopRun& r) {
    std::memcpy(machine.memory, r.image.data(), IMAGE_SIZE);
    machine.A = r.A, machine.B = r.B, machine.C = r.C, machine.D = r.D;
    machine.E = r.E, machine.H = r.H, machine.L = r.L;
    machine.flagZ = r.flagZ, machine.flagN = r.flagN, machine.flagH = r.flagH, machine.flagC = r.flagC;
    machine.PC = r.PC, machine.SP = r.SP, machine.cycles = r.cycles;
}

// Runs a slice of budget from the state in before, once whole and once one instruction at a time,
// and expects the same end.
void expectSliceAsSingleSteps(const LoopRun& before, int32_t budget) {
    restoreRun(before);
    execute(budget);
    const LoopRun whole = loopRun();
    restoreRun(before);
    do {
        stepOne();
    } while (machine.cycles < budget);
    expectSameRun(whole, loopRun());
}

}  // namespace

// A waiting loop over a longer passage (reads and computing only, closed by a conditional jump
// back) has its passes added at once once it is seen standing still; every slice must end exactly
// where running it one instruction at a time ends: registers, flags, PC, cycles and the image.
TEST(WaitingLoop, SlicesEndWhereSingleStepsEnd) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t select;  // P1 before the run
        int32_t at = START;
        uint8_t buttonLatch = 0xCF;     // none held
        uint8_t directionLatch = 0xCE;  // right held
    };
    const Case cases[] = {
        // LD HL,0xC000; LD A,(HL); OR A; JR Z,START: stands still while (0xC000) is 0.
        {"poll through HL", {0x21, 0x00, 0xC0, 0x7E, 0xB7, 0x28, 0xF9}, 0x00},
        // LDH A,(LY); CP 0x90; JR NZ: LY does not move inside a slice.
        {"wait for a line", {0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA}, 0x00},
        // LDH A,(P1); BIT 0,A; JR NZ: the first read stores the latch over the select bits, the
        // second reads it back (0xCF: no button selected any more), so it stands after two passes.
        {"poll P1 with the buttons selected", {0xF0, 0x00, 0xCB, 0x47, 0x20, 0xFA}, 0x10},
        {"poll P1 with the directions selected", {0xF0, 0x00, 0xCB, 0x47, 0x20, 0xFA}, 0x20},
        // DEC B; JR NZ: B moves on every pass, and the loop ends when it reaches 0.
        {"delay loop", {0x05, 0x20, 0xFD, 0x3C, 0x18, 0xFE}, 0x00},
        // INC B; LD A,B; CP 0x30; JR NZ; then LD C,(HL) and a standing JR NC on the same flags.
        {"counter, then a wait on flags", {0x04, 0x78, 0xFE, 0x30, 0x20, 0xFA, 0x4E, 0x30, 0xFE}, 0x00},
        // LD A,(0xC000); DAA; CCF; JR C: DAA reads flagN and flagH, CCF flips C each pass, so a
        // pass leaves C as it found it only every second time.
        {"flags that alternate", {0xFA, 0x00, 0xC0, 0x27, 0x3F, 0x38, 0xF9}, 0x00},
        // A SET on (HL) writes: never added at once, but it must still end right.
        {"writes in the passage", {0x21, 0x00, 0xC0, 0xCB, 0xC6, 0x7E, 0xB7, 0x20, 0xF7}, 0x00},

        // Traps: loops that come back to their jump with the same registers, flags and P1 although
        // a pass changes the image, each built so that a shortcut that breaks one of its rules
        // adds passes that did not happen.
        // LD HL,0xC000; CP 0x35; JR Z,-4; JR -5: the JR Z is reached after CP, not taken, and
        // reached again after the JR -5 has run CP's operand as DEC (HL). The path between the two
        // arrivals is no pass of a loop: the jump not taken must forget the first arrival.
        {"jump not taken, then back over DEC (HL) in an operand",
         {0x21, 0x00, 0xC0, 0xFE, 0x35, 0x28, 0xFC, 0x18, 0xFB},
         0x00},
        // LD HL,0xC000; LD (HL),1; RLC (HL); XOR A; JR Z,-5: the rotate writes (HL) on every pass,
        // XOR A leaves the same registers and flags behind it.
        {"CB rotate of (HL) in the passage",
         {0x21, 0x00, 0xC0, 0x36, 0x01, 0xCB, 0x06, 0xAF, 0x28, 0xFB},
         0x00},
        // LD HL,0xC000; LD A,(HL); INC A; LD (HL),A; XOR A; JR Z,-6: a counter in memory.
        {"LD (HL),A in the passage", {0x21, 0x00, 0xC0, 0x7E, 0x3C, 0x77, 0xAF, 0x28, 0xFA}, 0x00},
        // LDH A,(P1); XOR A; JR Z,-5 with latches whose bits select the other group: each read
        // stores the other latch, so P1 alternates from pass to pass while the registers stand.
        {"P1 alternating between the latches", {0xF0, 0x00, 0xAF, 0x28, 0xFB}, 0x10, START, 0x2F, 0x1F},
        // From 0xFEFB: LD HL,0xC000; LDH A,(P1); [P1 as code]; LDH A,(P1); XOR A; JR Z,-11. The
        // first read turns the byte at P1 from LD L,L (0x6D) into INC (HL) (0x34), which then runs,
        // and the second read turns it back: a passage over P1 is not what it was when examined.
        {"passage over P1 that a read rewrites",
         {0x21, 0x00, 0xC0, 0xF0, 0x00, 0x6D, 0xF0, 0x00, 0xAF, 0x28, 0xF5},
         0x6D,
         0xFEFB,
         0x6D,
         0x34},
    };
    const int32_t budgets[] = {0, 1, 5, 9, 15, 35, 45, 78, 114, 172, 206, 465, 5000};
    for (const Case& c : cases) {
        for (int32_t budget : budgets) {
            for (int32_t start : {0, 4}) {  // from the loop's start and from inside the passage
                SCOPED_TRACE(testing::Message() << c.name << " budget " << budget << " start " << start);
                startMachine();
                std::copy(c.code.begin(), c.code.end(), machine.memory + c.at);
                machine.memory[P1] = c.select;
                machine.memory[LY] = 0x90;
                machine.B = 0x40;
                machine.directionLatch = c.directionLatch;
                machine.buttonLatch = c.buttonLatch;
                machine.PC = c.at;
                machine.cycles = 0;
                for (int i = 0; i < 8 && machine.PC < c.at + start; ++i) {
                    stepOne();  // a loop shorter than start bytes stays where 8 steps leave it
                }
                machine.cycles = 0;
                expectSliceAsSingleSteps(loopRun(), budget);
            }
        }
    }
}

// A JR NZ at PC -1 (the byte at 0xFFFF) reached with the same registers right after another JR NZ
// that was not taken: the path between them is no loop, and every budget must end where single
// steps end. 0x0010: XOR A; JR NZ,-3; JR -22 (to -1), whose JR NZ falls through to 0x0001:
// JP 0x0050; INC DE; JP 0x0010.
TEST(WaitingLoop, AJumpAtMinusOneIsNotTakenForTheLastOne) {
    auto start = [] {
        startMachine();
        placeBytes(0x0000, {0x00, 0xC3, 0x50, 0x00});
        placeBytes(0x0010, {0xAF, 0x20, 0xFD, 0x18, 0xEA});
        placeBytes(0x0050, {0x13, 0xC3, 0x10, 0x00});
        machine.memory[IE] = 0x20;  // JR NZ
        machine.PC = 0x0010;
        machine.cycles = 0;
    };
    for (int32_t budget : {5, 45, 172, 465}) {
        SCOPED_TRACE(budget);
        start();
        execute(budget);
        const LoopRun whole = loopRun();
        start();
        do {
            stepOne();
        } while (machine.cycles < budget);
        expectSameRun(whole, loopRun());
    }
}

// Worked by hand: the poll through HL costs 3 + 2 + 1 + 3 = 9 a pass. With a budget of 465 the
// 51 passes up to 459 stay under it, and the 52nd stops after OR A at 465, on the JR; with 172,
// 19 passes reach 171 and the next LD HL,nn ends the slice at 174.
TEST(WaitingLoop, PollEndsOnTheInstructionThatReachesTheBudget) {
    struct Case {
        int32_t budget, cycles, pc;
    };
    const Case cases[] = {{465, 465, START + 5}, {172, 174, START + 3}, {9, 9, START}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        startAt(START, {0x21, 0x00, 0xC0, 0x7E, 0xB7, 0x28, 0xF9});
        machine.A = 0x55;
        execute(c.budget);
        EXPECT_EQ(machine.cycles, c.cycles);
        EXPECT_EQ(machine.PC, c.pc);
        EXPECT_EQ(machine.A, 0);
        EXPECT_EQ(machine.H, 0xC0);
        EXPECT_EQ(machine.L, 0x00);
        EXPECT_EQ(machine.flagZ, 1);
    }
}

// Every instruction the watch counts pure (a passage of it alone, up to a jump right after it, is
// accepted) steps PC by its length and writes no byte of the image, run once from each of a table
// of machine states: the pointers at work RAM, at P1, at the top of the address space, at I/O
// registers and at the bank area, over bytes that every shift, RES or SET would change. Only P1
// may change, and only to a latch (a read of P1 stores the latch it returns).
TEST(PureInstructions, StepByTheirLengthAndWriteNothing) {
    struct State {
        const char* name;
        uint8_t A, B, C, D, E, H, L;
        uint8_t flags;     // Z N H C in bits 3-0
        uint8_t operand1;  // the bytes after the opcode: an immediate, a displacement, the CB code
        uint8_t operand2;  // the high byte of nn
        uint8_t select;    // P1
        uint8_t fill;      // every other byte of the image, the rest its complement
        uint8_t buttonLatch, directionLatch;
        int32_t SP;
    };
    // clang-format off
    const State states[] = {
        {"work RAM",               0x12, 0xC0, 0x10, 0xD0, 0x00, 0xC0, 0x00, 0x0, 0x00, 0xC0, 0x30, 0x5A, 0xCF, 0xCE, 0xDFF0},
        {"P1 through every pair",  0x81, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xF, 0x00, 0xFF, 0x10, 0xA5, 0x2F, 0x1F, 0xFFFE},
        {"P1 with directions",     0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x5, 0x00, 0xFF, 0x20, 0x5A, 0xCE, 0xDE, 0xFF80},
        {"top of the space",       0xFF, 0xFF, 0xFE, 0x80, 0x00, 0xFF, 0xFF, 0xA, 0xFF, 0xFF, 0x00, 0xA5, 0xCF, 0xCF, 0xFFFF},
        {"I/O registers",          0x7F, 0xFF, 0x04, 0xFF, 0x46, 0xFF, 0x44, 0x3, 0x46, 0xFF, 0x30, 0x5A, 0xCD, 0xCB, 0x0000},
        {"bank area and ROM",      0x01, 0x20, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC, 0x80, 0x20, 0x00, 0xA5, 0xCF, 0xCE, 0x8000},
    };
    // clang-format on
    constexpr uint32_t AT = 0xC100;  // where the instruction runs
    for (const State& st : states) {
        startMachine();
        for (uint32_t a = 0; a < IMAGE_SIZE; ++a) {
            machine.memory[a] = (a & 1) ? st.fill : static_cast<uint8_t>(~st.fill);
        }
        machine.memory[P1] = st.select;
        std::vector<uint8_t> image(machine.memory, machine.memory + IMAGE_SIZE);
        for (uint32_t op = 0; op < 256; ++op) {
            // After 0xCB every second byte; after the others the state's operand.
            for (uint32_t code = 0; code < 256; ++code) {
                const uint8_t operand1 = op == 0xCB ? static_cast<uint8_t>(code) : st.operand1;
                if (op != 0xCB && code > 0) {
                    break;
                }
                SCOPED_TRACE(testing::Message() << st.name << ": opcode 0x" << std::hex << op << ", then 0x"
                                                << static_cast<int>(operand1));
                image[AT] = static_cast<uint8_t>(op);
                image[AT + 1] = operand1;
                image[AT + 2] = st.operand2;
                std::memcpy(machine.memory, image.data(), IMAGE_SIZE);
                const uint32_t length = pureLength[op];
                if (length == 0 || pureLoopLength(machine.memory, AT, AT + length) != 2) {
                    continue;  // not counted pure
                }
                machine.buttonLatch = st.buttonLatch;
                machine.directionLatch = st.directionLatch;
                machine.A = st.A, machine.B = st.B, machine.C = st.C, machine.D = st.D;
                machine.E = st.E, machine.H = st.H, machine.L = st.L;
                machine.flagZ = (st.flags >> 3) & 1, machine.flagN = (st.flags >> 2) & 1;
                machine.flagH = (st.flags >> 1) & 1, machine.flagC = st.flags & 1;
                machine.SP = st.SP;
                machine.ime = 0;
                machine.PC = static_cast<int32_t>(AT);

                stepOne();
                EXPECT_EQ(machine.PC, static_cast<int32_t>(AT + length));
                EXPECT_EQ(machine.ime, 0);
                const uint8_t p1 = machine.memory[P1];
                EXPECT_TRUE(p1 == image[P1] || p1 == st.buttonLatch || p1 == st.directionLatch)
                    << "P1 became 0x" << std::hex << static_cast<int>(p1);
                machine.memory[P1] = image[P1];
                if (std::memcmp(machine.memory, image.data(), IMAGE_SIZE) != 0) {
                    const auto written = std::mismatch(image.begin(), image.end(), machine.memory).first;
                    ADD_FAILURE() << "wrote 0x" << std::hex << (written - image.begin());
                }
            }
        }
    }
}
