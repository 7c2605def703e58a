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
#include "cpu/opcodes.h"
#include "cpu/waitingLoop.h"
#include "testMachine.h"

namespace {

constexpr int32_t START = 0xC100;

// Runs exactly one instruction whatever cycles holds. The record of a loop found standing in an
// earlier run is forgotten first: used for one instruction it would still have to be right, but
// the reference would then check the shortcut against itself.
void stepOne() {
    loopRecord.standing = false;
    execute(INT32_MIN);
}

struct LoopRun {
    uint8_t A, B, C, D, E, H, L, flagZ, flagN, flagH, flagC, ime;
    int32_t PC, SP, cycles;
    std::vector<uint8_t> image;
};

LoopRun loopRun() {
    const Machine& s = machine;
    return LoopRun{s.A,     s.B,     s.C,      s.D,
                   s.E,     s.H,     s.L,      s.flagZ,
                   s.flagN, s.flagH, s.flagC,  s.ime,
                   s.PC,    s.SP,    s.cycles, std::vector<uint8_t>(s.memory, s.memory + IMAGE_SIZE)};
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
    EXPECT_EQ(a.ime, b.ime);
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
    machine.ime = r.ime;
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

namespace {

// A loop for the record: its code at START, an optional routine at SUB, the state it starts from,
// and what the record of its passes must come to.
constexpr uint32_t SUB = 0xC180;

struct RecordCase {
    const char* name;
    std::vector<uint8_t> code;
    std::vector<uint8_t> routine;
    LoopVerdict verdict;
    uint8_t select = 0x30;  // P1
    uint8_t buttonLatch = LATCH_RELEASED, directionLatch = LATCH_RELEASED;
    // The observers of the slices (executeObserved): data writes through the bus, sound writes.
    bool dataObserved = false, soundObserved = false;
};

// The buttons routine of a menu: select the buttons, read P1 twice, keep the pressed ones at
// 0xFF80, deselect. CALL SUB; LDH A,(0x80); AND 0x09; JR Z,START calls it.
const std::vector<uint8_t> padRoutine = {0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x2F,
                                         0xE6, 0x0F, 0xE0, 0x80, 0x3E, 0x30, 0xE0, 0x00, 0xC9};
const std::vector<uint8_t> padLoop = {0xCD, 0x80, 0xC1, 0xF0, 0x80, 0xE6, 0x09, 0x28, 0xF7};
const std::vector<uint8_t> callLoop = {0xCD, 0x80, 0xC1, 0x18, 0xFB};  // CALL SUB; JR START

void startRecordCase(const RecordCase& c) {
    startMachine();
    loopWatch = LoopWatch{};
    loopRecord = LoopRecord{};  // no record, nothing given up
    std::copy(c.code.begin(), c.code.end(), machine.memory + START);
    std::copy(c.routine.begin(), c.routine.end(), machine.memory + SUB);
    machine.memory[P1] = c.select;
    machine.memory[LY] = 0x90;
    machine.buttonLatch = c.buttonLatch;
    machine.directionLatch = c.directionLatch;
    machine.SP = 0xDFF0;
    machine.A = machine.B = machine.C = machine.D = machine.E = machine.H = machine.L = 0;
    machine.PC = START;
    machine.cycles = 0;
}

}  // namespace

// Loops whose passes write (calls, stores, P1 selections) are recorded for a pass and added at
// once only when the pass leaves every register, flag, ime, SP and every byte it touched as it
// found them. Each loop of the table comes to its verdict over a long slice, and every slice,
// from the loop's start or from inside it, ends exactly where single steps end.
TEST(RecordedLoops, VerdictsAndSlicesAsSingleSteps) {
    const std::vector<uint8_t> fiftyNops(50, 0x00);
    std::vector<uint8_t> longRoutine = fiftyNops;
    longRoutine.push_back(0xC9);
    const RecordCase cases[] = {
        {"buttons polled through a call", padLoop, padRoutine, LoopVerdict::standing},
        // LD A,5; LD (0xC000),A; XOR A; JR Z: the same byte each pass.
        {"the same value stored each pass",
         {0x3E, 0x05, 0xEA, 0x00, 0xC0, 0xAF, 0x28, 0xF8},
         {},
         LoopVerdict::standing},
        // LD A,7; LD (0xE000),A; XOR A; JR Z: the echo and work RAM both hold it.
        {"the same value stored in echo RAM",
         {0x3E, 0x07, 0xEA, 0x00, 0xE0, 0xAF, 0x28, 0xF8},
         {},
         LoopVerdict::standing},
        // XOR A; LDH (LY),A; JR Z: a write to LY leaves 0 there.
        {"LY written", {0xAF, 0xE0, 0x44, 0x28, 0xFB}, {}, LoopVerdict::standing},
        // The routine: HALT; RET. With ime 0 HALT goes on at once, but a HALT is never followed.
        {"a HALT that does not wait", callLoop, {0x76, 0xC9}, LoopVerdict::notFollowed},
        // The routine: LD A,(0xC000); INC A; LD (0xC000),A; XOR A; RET.
        {"a new value stored each pass",
         callLoop,
         {0xFA, 0x00, 0xC0, 0x3C, 0xEA, 0x00, 0xC0, 0xAF, 0xC9},
         LoopVerdict::changed},
        // The routine: LDH A,(P1); XOR A; RET, with latches whose bits select the other group:
        // each read stores the other latch in P1.
        {"P1 latches that alternate",
         callLoop,
         {0xF0, 0x00, 0xAF, 0xC9},
         LoopVerdict::changed,
         0x10,
         0x2F,
         0x1F},
        {"P1 read with the latches released",
         callLoop,
         {0xF0, 0x00, 0xAF, 0xC9},
         LoopVerdict::standing,
         0x10},
        // The routine: POP HL; POP BC; INC BC; PUSH BC; PUSH HL; LD BC,0; LD HL,0; RET: the word
        // above its return address counts up through the stack alone.
        {"a stack word the callee changes",
         callLoop,
         {0xE1, 0xC1, 0x03, 0xC5, 0xE5, 0x01, 0x00, 0x00, 0x21, 0x00, 0x00, 0xC9},
         LoopVerdict::changed},
        // PUSH BC; JR: BC is 0 and so is the stack it is pushed over; only SP moves.
        {"SP drifting", {0xC5, 0x18, 0xFD}, {}, LoopVerdict::changed},
        // LD HL,0xC000; CP 0x35; JR Z,-4; JR -5: the jump back runs CP's operand as DEC (HL).
        {"a jump into an operand",
         {0x21, 0x00, 0xC0, 0xFE, 0x35, 0x28, 0xFC, 0x18, 0xFB},
         {},
         LoopVerdict::changed},
        // LD A,1; LD (0x2000),A; XOR A; JR Z: a bank select.
        {"a write to the ROM area",
         {0x3E, 0x01, 0xEA, 0x00, 0x20, 0xAF, 0x28, 0xF8},
         {},
         LoopVerdict::notFollowed},
        // LD A,0xC0; LDH (DMA),A; XOR A; JR Z.
        {"a DMA start", {0x3E, 0xC0, 0xE0, 0x46, 0xAF, 0x28, 0xF9}, {}, LoopVerdict::notFollowed},
        // LD A,0x81; LDH (SC),A; XOR A; JR Z: a byte sent each pass.
        {"a serial send", {0x3E, 0x81, 0xE0, 0x02, 0xAF, 0x28, 0xF9}, {}, LoopVerdict::notFollowed},
        // LD HL,0xC000; LD (0xC000),SP... as the routine: LD (nn),SP; RET.
        {"LD (nn),SP", callLoop, {0x08, 0x00, 0xC0, 0xC9}, LoopVerdict::notFollowed},
        {"a pass longer than a record", callLoop, longRoutine, LoopVerdict::tooLong},
        {"buttons polled while writes are observed", padLoop, padRoutine, LoopVerdict::notFollowed, 0x30,
         LATCH_RELEASED, LATCH_RELEASED, true},
        // The sound unit hears none of its writes (P1, HRAM, the stack).
        {"buttons polled while the sound unit listens", padLoop, padRoutine, LoopVerdict::standing, 0x30,
         LATCH_RELEASED, LATCH_RELEASED, false, true},
        // The routine: LD A,0x77; LDH (NR51),A; XOR A; RET: the same value each pass, which the
        // sound unit hears.
        {"a sound register stored each pass",
         callLoop,
         {0x3E, 0x77, 0xE0, 0x25, 0xAF, 0xC9},
         LoopVerdict::standing},
        {"a sound register stored each pass while the sound unit listens",
         callLoop,
         {0x3E, 0x77, 0xE0, 0x25, 0xAF, 0xC9},
         LoopVerdict::notFollowed,
         0x30,
         LATCH_RELEASED,
         LATCH_RELEASED,
         false,
         true},
        // The routine: PUSH BC; POP BC; XOR A; RET: nobody hears the stack.
        {"only the stack written while writes are observed",
         callLoop,
         {0xC5, 0xC1, 0xAF, 0xC9},
         LoopVerdict::standing,
         0x30,
         LATCH_RELEASED,
         LATCH_RELEASED,
         true,
         true},
    };
    const int32_t budgets[] = {1, 5, 15, 45, 78, 172, 206, 465, 5000};
    for (const RecordCase& c : cases) {
        for (int32_t budget : budgets) {
            for (int steps : {0, 3}) {  // from the loop's start and from inside it
                SCOPED_TRACE(testing::Message() << c.name << " budget " << budget << " steps " << steps);
                startRecordCase(c);
                for (int i = 0; i < steps; ++i) {
                    stepOne();
                }
                machine.cycles = 0;
                const LoopRun before = loopRun();
                loopWatch.dataWritesObserved = c.dataObserved;
                loopWatch.soundWritesObserved = c.soundObserved;
                execute(budget);
                if (budget == 5000 && steps == 0 && loopRecording) {
                    EXPECT_EQ(static_cast<int>(loopRecord.verdict), static_cast<int>(c.verdict));
                }
                const LoopRun whole = loopRun();
                restoreRun(before);
                do {
                    stepOne();
                } while (machine.cycles < budget);
                loopWatch.dataWritesObserved = false;
                loopWatch.soundWritesObserved = false;
                expectSameRun(whole, loopRun());
            }
        }
    }
}

// A record found standing is used again at its jump in a later slice only while the registers,
// both latches and every byte the pass touched are as recorded: each change made between two
// slices (as the scheduler, a key, an interrupt handler or the host may make) sends the loop back
// to single steps, and the second slice ends where single steps end it.
TEST(RecordedLoops, UsedAgainOnlyWhileEverythingItTouchedHolds) {
    struct Change {
        const char* name;
        void (*apply)();
    };
    const Change changes[] = {
        {"nothing", [] {}},
        {"A held", [] { machine.buttonLatch = 0xCE; }},
        {"a direction held", [] { machine.directionLatch = 0xCB; }},
        {"P1 selecting the directions", [] { machine.memory[P1] = 0x20; }},
        {"the buttons kept at 0xFF80", [] { machine.memory[0xFF80] = 0x01; }},
        {"the routine's store", [] { machine.memory[SUB + 12] = 0x81, machine.memory[0xFF81] = 0x55; }},
        {"the loop's mask", [] { machine.memory[START + 6] = 0x00; }},
        {"the routine's second read", [] { machine.memory[SUB + 7] = 0x80; }},  // LDH A,(0x80)
        {"the return address's slot", [] { machine.memory[0xDFEE] = 0x55; }},
        {"SP", [] { machine.SP -= 2; }},
        {"B", [] { machine.B = 1; }},
        {"flagN", [] { machine.flagN ^= 1; }},
        {"ime", [] { machine.ime = 1; }},
    };
    if (!loopRecording) {
        GTEST_SKIP() << "the switch build records no loop";
    }
    const RecordCase pad = {"pad", padLoop, padRoutine, LoopVerdict::standing};
    for (const Change& change : changes) {
        for (int32_t second : {1, 45, 206, 465}) {
            SCOPED_TRACE(testing::Message() << change.name << ", second slice " << second);
            startRecordCase(pad);
            const LoopRun start = loopRun();
            execute(465);
            ASSERT_TRUE(loopRecord.standing);
            change.apply();
            const LoopRun between = loopRun();
            loopRecord.verdict = LoopVerdict::none;
            machine.cycles = 0;
            execute(second);
            if (change.apply == changes[0].apply && second > 1) {
                EXPECT_EQ(static_cast<int>(loopRecord.verdict), static_cast<int>(LoopVerdict::none))
                    << "the record was not used again";
            }
            const LoopRun whole = loopRun();
            const uint8_t latches[2] = {machine.buttonLatch, machine.directionLatch};

            // The same two slices one instruction at a time, the same change between them.
            startRecordCase(pad);
            restoreRun(start);
            do {
                stepOne();
            } while (machine.cycles < 465);
            change.apply();
            expectSameRun(between, loopRun());
            machine.cycles = 0;
            do {
                stepOne();
            } while (machine.cycles < second);
            expectSameRun(whole, loopRun());
            EXPECT_EQ(machine.buttonLatch, latches[0]);
            EXPECT_EQ(machine.directionLatch, latches[1]);
        }
    }
}

// Every instruction the record follows notes each byte it changes among the bytes it may write
// and touches its own bytes (its length in the opcode rows), run once from each of a table of states:
// pointers at work RAM and its echo, at P1 and the I/O registers, at the top of the address space, SP over
// HRAM and the bottom of the space, over bytes every write would change.
TEST(RecordedLoops, EveryFollowedInstructionNotesEachByteItChanges) {
    struct State {
        const char* name;
        uint8_t A, B, C, D, E, H, L;
        uint8_t flags;  // Z N H C in bits 3-0
        uint8_t operand1, operand2;
        uint8_t select, fill;
        int32_t SP;
    };
    // clang-format off
    const State states[] = {
        {"work RAM",          0x12, 0xC0, 0x10, 0xD0, 0x00, 0xC0, 0x20, 0x0, 0x00, 0xC0, 0x30, 0x5A, 0xDFF0},
        {"echo RAM",          0x81, 0xE0, 0x10, 0xFD, 0xFF, 0xE1, 0x00, 0xF, 0x80, 0xE0, 0x10, 0xA5, 0xE002},
        {"P1 and registers",  0x00, 0xFF, 0x00, 0xFF, 0x44, 0xFF, 0x00, 0x5, 0x00, 0xFF, 0x20, 0x5A, 0xFF81},
        {"top of the space",  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA, 0xFF, 0xFF, 0x00, 0xA5, 0x0001},
        {"HRAM",              0x7F, 0xFF, 0x80, 0xFF, 0x85, 0xFF, 0x90, 0x3, 0x90, 0xFF, 0x30, 0x5A, 0xFFFE},
    };
    // clang-format on
    constexpr uint32_t AT = 0xC100;
    for (const State& st : states) {
        startMachine();
        for (uint32_t a = 0; a < IMAGE_SIZE; ++a) {
            machine.memory[a] = (a & 1) ? st.fill : static_cast<uint8_t>(~st.fill);
        }
        machine.memory[P1] = st.select;
        std::vector<uint8_t> image(machine.memory, machine.memory + IMAGE_SIZE);
        for (uint32_t op = 0; op < 256; ++op) {
            for (uint32_t code = 0; code < (op == 0xCB ? 256u : 1u); ++code) {
                const uint8_t operand1 = op == 0xCB ? static_cast<uint8_t>(code) : st.operand1;
                SCOPED_TRACE(testing::Message() << st.name << ": opcode 0x" << std::hex << op << ", then 0x"
                                                << static_cast<int>(operand1));
                image[AT] = static_cast<uint8_t>(op);
                image[AT + 1] = operand1;
                image[AT + 2] = st.operand2;
                std::memcpy(machine.memory, image.data(), IMAGE_SIZE);
                machine.buttonLatch = 0x2F;
                machine.directionLatch = 0x1F;
                machine.A = st.A, machine.B = st.B, machine.C = st.C, machine.D = st.D;
                machine.E = st.E, machine.H = st.H, machine.L = st.L;
                machine.flagZ = (st.flags >> 3) & 1, machine.flagN = (st.flags >> 2) & 1;
                machine.flagH = (st.flags >> 1) & 1, machine.flagC = st.flags & 1;
                machine.SP = st.SP;
                machine.ime = 0;
                machine.PC = static_cast<int32_t>(AT);

                LoopStep t{};
                t.PC = machine.PC, t.SP = machine.SP;
                t.A = machine.A, t.B = machine.B, t.C = machine.C, t.D = machine.D;
                t.E = machine.E, t.H = machine.H, t.L = machine.L;
                loopRecord.touchedCount = 0;
                loopRecord.writeCount = 0;
                startTouching();
                loopRecord.verdict = LoopVerdict::none;
                if (!noteLoopInstruction(t, machine.memory)) {
                    EXPECT_EQ(static_cast<int>(loopRecord.verdict),
                              static_cast<int>(LoopVerdict::notFollowed));
                    continue;
                }
                for (uint32_t i = 0; i < opcodeRows[op].length; ++i) {
                    const uint32_t own = AT + i;
                    EXPECT_TRUE(std::any_of(loopRecord.touched, loopRecord.touched + loopRecord.touchedCount,
                                            [own](const LoopByte& b) { return b.address == own; }))
                        << "its byte at 0x" << std::hex << own << " is not touched";
                }
                stepOne();
                for (uint32_t a = 0; a < IMAGE_SIZE; ++a) {
                    if (machine.memory[a] != image[a]) {
                        EXPECT_TRUE(std::any_of(loopRecord.written,
                                                loopRecord.written + loopRecord.writeCount,
                                                [a](const LoopByte& b) { return b.address == a; }))
                            << "changed 0x" << std::hex << a << " without noting it";
                    }
                }
            }
        }
    }
}

// Slices that start where the one before ended from the record, on each instruction of the pass
// in turn (the first slice's budget steps through a pass's cost), end where single steps end
// them, one instruction included: the buttons polled through a call, and a routine that stores
// two values in one byte each pass (a slice may end between them).
TEST(RecordedLoops, SlicesFromWhereTheLastEndedAsSingleSteps) {
    if (!loopRecording) {
        GTEST_SKIP() << "the switch build records no loop";
    }
    struct Loop {
        RecordCase loop;
        int32_t passCost;
    };
    // LD A,1; LD (0xC000),A; LD A,2; LD (0xC000),A; XOR A; RET
    const std::vector<uint8_t> twoStores = {0x3E, 0x01, 0xEA, 0x00, 0xC0, 0x3E,
                                            0x02, 0xEA, 0x00, 0xC0, 0xAF, 0xC9};
    const Loop loops[] = {
        {{"pad", padLoop, padRoutine, LoopVerdict::standing}, 44},
        {{"two stores", callLoop, twoStores, LoopVerdict::standing}, 24},
    };
    for (const Loop& l : loops) {
        for (int32_t first = 300; first < 300 + l.passCost; ++first) {
            for (int32_t second : {INT32_MIN, 1, 2, 3, 15, 45, 206}) {
                SCOPED_TRACE(testing::Message()
                             << l.loop.name << ", first slice " << first << ", second " << second);
                startRecordCase(l.loop);
                const LoopRun start = loopRun();
                execute(first);
                machine.cycles = 0;
                execute(second);
                const LoopRun whole = loopRun();

                startRecordCase(l.loop);
                restoreRun(start);
                do {
                    stepOne();
                } while (machine.cycles < first);
                machine.cycles = 0;
                do {
                    stepOne();
                } while (machine.cycles < second);
                expectSameRun(whole, loopRun());
            }
        }
    }
}
