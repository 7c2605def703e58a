// The instruction loop's budget test, the spinning instructions, the interrupt
// entry with its lost requests, HALT, EI/DI/RETI, and PC and SP outside 0x0000-0xFFFF.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/cpuCopy.h"
#include "machine/host.h"
#include "testMachine.h"

namespace {

constexpr int32_t START = 0xC100;

// Runs exactly one instruction whatever cycles holds.
void stepOne() {
    execute(INT32_MIN);
}

}  // namespace

TEST(Budget, TestFollowsTheInstruction) {
    struct Case {
        const char* name;
        uint8_t fill;  // code repeated over the run
        int32_t cyclesBefore;
        int32_t budget;
        int32_t cyclesAfter;
        int32_t pcStep;
    };
    const Case cases[] = {
        {"budget already reached: one NOP", 0x00, 10, 5, 11, 1},
        {"budget equal to cycles: one NOP", 0x00, 5, 5, 6, 1},
        {"78 NOPs", 0x00, 0, 78, 78, 78},
        {"26 of LD BC,nn (0x01 0x01 0x01 ...)", 0x01, 0, 78, 78, 78},
        {"LD BC,nn overshoots", 0x01, 0, 77, 78, 78},
        {"negative start", 0x00, -4, 2, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMachine();
        std::memset(machine.memory + START, c.fill, 0x200);
        machine.PC = START;
        machine.cycles = c.cyclesBefore;
        execute(c.budget);
        EXPECT_EQ(machine.cycles, c.cyclesAfter);
        EXPECT_EQ(machine.PC, START + c.pcStep);
    }
}

TEST(Budget, MixedCostsStopAtOrPastTheBudget) {
    startAt(START, {0x3E, 0x00, 0x01, 0x00, 0x00, 0x00});  // LD A,n (2); LD BC,nn (3); NOP
    execute(5);
    EXPECT_EQ(machine.cycles, 5);
    EXPECT_EQ(machine.PC, START + 5);

    startAt(START, {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});  // LD BC,nn twice
    execute(5);
    EXPECT_EQ(machine.cycles, 6);
    EXPECT_EQ(machine.PC, START + 6);
}

// A waiting HALT, a STOP and a jump to itself stand still; a whole slice on them must end with
// the cycles that running them one at a time gives.
TEST(Spinning, SliceEndsWhereSingleStepsEnd) {
    struct Spinner {
        const char* name;
        uint8_t code[3];
        uint8_t ime;
        int32_t cost;
    };
    const Spinner spinners[] = {
        {"HALT, ime 1, nothing requested", {0x76}, 1, 1},
        {"STOP", {0x10}, 0, 1},
        {"JR -2", {0x18, 0xFE}, 0, 3},
        {"JP to itself", {0xC3, 0x00, 0xC1}, 0, 3},
    };
    const int32_t starts[] = {0, 1, 2, 5, -7, 77, 78, 100};
    const int32_t budgets[] = {INT32_MIN, -5, 0, 1, 2, 3, 4, 5, 77, 78, 79, 80, 172, 206, 465, INT32_MAX - 3};
    for (const Spinner& s : spinners) {
        for (int32_t start : starts) {
            for (int32_t budget : budgets) {
                SCOPED_TRACE(testing::Message() << s.name << " start " << start << " budget " << budget);
                startAt(START, {s.code[0], s.code[1], s.code[2]});
                machine.ime = s.ime;
                machine.cycles = start;
                execute(budget);
                int32_t fast = machine.cycles;
                EXPECT_EQ(machine.PC, START);

                // The same by single instructions (only for the budgets a loop can reach quickly).
                if (budget < 1000) {
                    machine.cycles = start;
                    do {
                        stepOne();
                    } while (machine.cycles < budget);
                    EXPECT_EQ(fast, machine.cycles);
                }
                // Worked by hand: at least one pass, then the first multiple of the cost that
                // reaches the budget.
                int64_t expected = static_cast<int64_t>(start) + s.cost;
                if (expected < budget) {
                    expected += (budget - expected + s.cost - 1) / s.cost * s.cost;
                }
                EXPECT_EQ(fast, expected);
            }
        }
    }
}

// cycles is a 32-bit count: a pass that carries it past 0x7FFFFFFF wraps it negative, which is
// under the budget again, so the slice goes on from there to the first multiple of the cost that
// reaches the budget.
TEST(Spinning, CountWrappedPastTheTopGoesOnToTheBudget) {
    struct Case {
        const char* name;
        uint8_t code[3];
        uint8_t ime;
        int32_t start, budget, end;
    };
    const Case cases[] = {
        // INT32_MAX + 1 wraps to INT32_MIN, then passes of 1 up to 5.
        {"HALT, ime 1", {0x76}, 1, INT32_MAX, 5, 5},
        // INT32_MAX - 1 + 3 wraps to INT32_MIN + 1; 2147483652 more (a multiple of 3) reach 5.
        {"JR -2", {0x18, 0xFE}, 0, INT32_MAX - 1, 5, 5},
        // INT32_MAX - 2 + 3 wraps to INT32_MIN; 2147483649 more (the first multiple of 3 from 2^31)
        // end at 1.
        {"JP to itself", {0xC3, 0x00, 0xC1}, 0, INT32_MAX - 2, 0, 1},
        // INT32_MAX + 1 wraps to INT32_MIN, which is not under a budget of INT32_MIN: one pass.
        {"STOP", {0x10}, 0, INT32_MAX, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(START, {c.code[0], c.code[1], c.code[2]});
        machine.ime = c.ime;
        machine.cycles = c.start;
        execute(c.budget);
        EXPECT_EQ(machine.cycles, c.end);
        EXPECT_EQ(machine.PC, START);
    }
}

TEST(Spinning, JumpsElsewhereAreNotCutShort) {
    // A loop of two instructions runs every pass: INC A (1) and JR -3 (3) back to it, 4 a round.
    // Budget 78: the 20th round's JR ends the slice at 80, A = 20, PC back on INC A.
    startAt(START, {0x3C, 0x18, 0xFD});
    machine.A = 0;
    execute(78);
    EXPECT_EQ(machine.cycles, 80);
    EXPECT_EQ(machine.A, 20);
    EXPECT_EQ(machine.PC, START);
}

TEST(Halt, PassesOrWaitsAsImeAndRequestsSay) {
    struct Case {
        const char* name;
        uint8_t ime;
        uint8_t ifBits, ieBits;
        int32_t pcStep;
    };
    const Case cases[] = {
        {"ime 0, nothing requested: passes", 0, 0x00, 0x00, 1},
        {"ime 0, request waiting: passes", 0, 0x01, 0x01, 1},
        {"ime 1, nothing requested: waits", 1, 0x00, 0xFF, 0},
        {"ime 1, request not enabled: waits", 1, 0x04, 0x01, 0},
        {"ime 1, enabled request: passes", 1, 0x01, 0x01, 1},
        {"ime 1, bits above the sources: passes", 1, 0xE0, 0xE0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(START, {0x76});
        machine.ime = c.ime;
        machine.memory[IF] = c.ifBits;
        machine.memory[IE] = c.ieBits;
        stepOne();
        EXPECT_EQ(machine.PC, START + c.pcStep);
        EXPECT_EQ(machine.cycles, 1);
        EXPECT_EQ(machine.memory[IF], c.ifBits);  // no entry, nothing cleared
        EXPECT_EQ(machine.ime, c.ime);
    }
}

TEST(Halt, InterruptEndsItAndRetiResumesAfterIt) {
    startAt(0x0150, {0x76, 0x00});
    placeBytes(0x0040, {0xD9});  // RETI at the VBlank vector
    machine.ime = 1;
    machine.SP = 0xFFFE;
    execute(78);
    EXPECT_EQ(machine.cycles, 78);
    EXPECT_EQ(machine.PC, 0x0150);

    machine.memory[IF] |= INT_VBLANK;  // the scheduler's request with IE allowing it
    serviceVBlank();
    EXPECT_EQ(machine.memory[0xFFFC], 0x51);
    EXPECT_EQ(machine.memory[0xFFFD], 0x01);
    EXPECT_EQ(machine.ime, 0);

    machine.cycles = 0;
    stepOne();  // RETI
    EXPECT_EQ(machine.PC, 0x0151);
    EXPECT_EQ(machine.SP, 0xFFFE);
    EXPECT_EQ(machine.ime, 1);
    EXPECT_EQ(machine.cycles, 4);
}

TEST(InterruptEntry, PushesReturnAddressClearsIfAndIme) {
    startAt(0x1234, {0x00});
    machine.SP = 0xFFFE;
    machine.ime = 1;
    machine.memory[IF] = 0x05;  // VBlank and timer both waiting
    machine.cycles = 7;
    serviceTimer();
    EXPECT_EQ(machine.memory[0xFFFC], 0x34);
    EXPECT_EQ(machine.memory[0xFFFD], 0x12);
    EXPECT_EQ(machine.SP, 0xFFFC);
    EXPECT_EQ(machine.PC, 0x0050);
    EXPECT_EQ(machine.ime, 0);
    EXPECT_EQ(machine.memory[IF], 0x00);  // the VBlank request is lost
    EXPECT_EQ(machine.cycles, 7);
}

TEST(InterruptEntry, VectorsAndReturnAddressPerOpcode) {
    struct Case {
        void (*entry)();
        int32_t vector;
        uint8_t opcode;  // at PC when entered
        int32_t returnAddress;
    };
    const Case cases[] = {
        {serviceVBlank, 0x40, 0x76, 0x0151},
        {serviceLcdStat, 0x48, 0x00, 0x0150},
        {serviceTimer, 0x50, 0x10, 0x0150},
        {serviceJoypad, 0x60, 0x76, 0x0151},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vector);
        startAt(0x0150, {c.opcode});
        machine.SP = 0xD000;
        c.entry();
        EXPECT_EQ(machine.PC, c.vector);
        EXPECT_EQ(machine.memory[0xCFFE] | machine.memory[0xCFFF] << 8, c.returnAddress);
        EXPECT_EQ(machine.memory[0xEFFE], 0x00);  // straight into the image: no echo copy
    }
}

TEST(InterruptEntry, StackFrameIsNotABusWrite) {
    startAt(0x0150, {0x00});
    std::memset(machine.memory + 0x5000, 0xAA, 0x100);
    machine.SP = 0xFF48;  // frame over DMA: a bus write of the low byte 0x50 would copy 0x5000..
    serviceVBlank();
    EXPECT_EQ(machine.memory[DMA], 0x50);
    EXPECT_EQ(machine.memory[0xFE00], 0x00);
}

TEST(JoypadRequest, EnteredAtOnceOrOnlyFlagged) {
    struct Case {
        const char* name;
        uint8_t ime, ie;
        int32_t pcAfter;
        uint8_t ifAfter;
    };
    const Case cases[] = {
        {"ime 0", 0, 0x10, 0x0200, 0x11},
        {"ime 1, IE bit 4 clear", 1, 0xEF, 0x0200, 0x11},
        {"ime 1, IE bit 4 set", 1, 0x10, 0x0060, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(0x0200, {0x00});
        machine.SP = 0xD000;
        machine.ime = c.ime;
        machine.memory[IE] = c.ie;
        machine.memory[IF] = 0x01;
        requestJoypadInterrupt();
        EXPECT_EQ(machine.PC, c.pcAfter);
        EXPECT_EQ(machine.memory[IF], c.ifAfter);
        EXPECT_EQ(machine.SP, c.pcAfter == 0x0060 ? 0xCFFE : 0xD000);
    }
}

TEST(JoypadRequest, LaterEiDoesNotEnterIt) {
    startAt(0x0200, {0xFB, 0x00, 0x00});  // EI; NOP; NOP
    machine.SP = 0xD000;
    machine.memory[IE] = 0x10;
    requestJoypadInterrupt();
    stepOne();
    EXPECT_EQ(machine.ime, 1);  // at once, no delay of one instruction
    execute(3);
    EXPECT_EQ(machine.PC, 0x0203);
    EXPECT_EQ(machine.SP, 0xD000);
    EXPECT_EQ(machine.memory[IF], 0x10);
}

TEST(MasterEnable, DiClearsEiSetsAtOnce) {
    startAt(START, {0xF3, 0xFB, 0xF3});
    machine.ime = 1;
    stepOne();
    EXPECT_EQ(machine.ime, 0);
    stepOne();
    EXPECT_EQ(machine.ime, 1);
    stepOne();
    EXPECT_EQ(machine.ime, 0);
}

TEST(OutOfRange, ProgramCounterPastTheTopFetchesFromTheBottom) {
    // LD BC,nn at 0xFFFF takes its operand from 0x0000 and 0x0001; PC goes on to 0x10002 and the
    // next opcode comes from 0x0002.
    startAt(0xFFFF, {0x01});
    placeBytes(0x0000, {0x34, 0x12, 0x3C});  // ..., INC A at 0x0002
    stepOne();
    EXPECT_EQ(machine.C, 0x34);
    EXPECT_EQ(machine.B, 0x12);
    EXPECT_EQ(machine.PC, 0x10002);
    machine.A = 0;
    stepOne();
    EXPECT_EQ(machine.A, 1);
    EXPECT_EQ(machine.PC, 0x10003);

    // A relative jump past the top is not reduced; the fetch is.
    startAt(0xFFF0, {0x18, 0x7F});
    placeBytes(0x0071, {0x3C});
    stepOne();
    EXPECT_EQ(machine.PC, 0x10071);
    machine.A = 0;
    stepOne();
    EXPECT_EQ(machine.A, 1);

    // JP nn at 0xFFFE reads its high byte at 0x0000.
    startAt(0xFFFE, {0xC3, 0x34});
    placeBytes(0x0000, {0x12});
    stepOne();
    EXPECT_EQ(machine.PC, 0x1234);
}

TEST(OutOfRange, ProgramCounterBelowZeroFetchesFromTheTop) {
    startAt(0x0000, {0x18, 0x80});  // JR -128 from 0x0000
    placeBytes(0xFF82, {0x3C});
    stepOne();
    EXPECT_EQ(machine.PC, -126);
    machine.A = 0;
    stepOne();
    EXPECT_EQ(machine.A, 1);
    EXPECT_EQ(machine.PC, -125);
}

TEST(OutOfRange, ProgramCounterAndStackWrapAtThirtyTwoBits) {
    // A program that runs on long enough carries PC past the largest 32-bit value; it wraps like
    // a 32-bit register and the fetch still lands on the same 16-bit address.
    startAt(0xFFFF, {0x3C});  // INC A
    machine.PC = INT32_MAX;   // 0x7FFFFFFF: fetches from 0xFFFF
    machine.A = 0;
    stepOne();
    EXPECT_EQ(machine.A, 1);
    EXPECT_EQ(machine.PC, INT32_MIN);  // 0x80000000: fetches from 0x0000
    placeBytes(0x0000, {0x3C});
    stepOne();
    EXPECT_EQ(machine.A, 2);

    startAt(0x0100, {0x3B});  // DEC SP
    machine.SP = INT32_MIN;
    stepOne();
    EXPECT_EQ(machine.SP, INT32_MAX);
}

TEST(OutOfRange, StackAtTheEdgesWrapsItsBytes) {
    struct Case {
        const char* name;
        int32_t sp;
        uint32_t lowAt, highAt;  // where PUSH BC puts its bytes
    };
    const Case cases[] = {
        {"SP 0x0000", 0x0000, 0xFFFE, 0xFFFF}, {"SP 0x0001", 0x0001, 0xFFFF, 0x0000},
        {"SP 0xFFFF", 0xFFFF, 0xFFFD, 0xFFFE}, {"SP 0x10001", 0x10001, 0xFFFF, 0x0000},
        {"SP -1", -1, 0xFFFD, 0xFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(START, {0xC5, 0xD1});  // PUSH BC; POP DE
        machine.SP = c.sp;
        machine.B = 0xAB;
        machine.C = 0xCD;
        stepOne();
        EXPECT_EQ(machine.SP, c.sp - 2);
        EXPECT_EQ(machine.memory[c.lowAt], 0xCD);
        EXPECT_EQ(machine.memory[c.highAt], 0xAB);
        stepOne();
        EXPECT_EQ(machine.SP, c.sp);
        EXPECT_EQ(machine.D, 0xAB);
        EXPECT_EQ(machine.E, 0xCD);
    }
}

TEST(OutOfRange, StackCarriedPastTheTopByAddSp) {
    // ADD SP,+1 from 0xFFFF leaves 0x10000; CALL then pushes at 0xFFFE/0xFFFF and RET pops them.
    startAt(START, {0xE8, 0x01, 0xCD, 0x00, 0xC2});
    placeBytes(0xC200, {0xC9});  // RET
    machine.SP = 0xFFFF;
    stepOne();
    EXPECT_EQ(machine.SP, 0x10000);
    stepOne();
    EXPECT_EQ(machine.SP, 0xFFFE);
    EXPECT_EQ(machine.memory[0xFFFE], 0x05);
    EXPECT_EQ(machine.memory[0xFFFF], 0xC1);
    EXPECT_EQ(machine.PC, 0xC200);
    stepOne();
    EXPECT_EQ(machine.PC, START + 5);
    EXPECT_EQ(machine.SP, 0x10000);

    // INC SP and DEC SP are not reduced either; a pop at SP 0x10000 reads 0x0000 and 0x0001.
    startAt(START, {0x33, 0x3B, 0x3B, 0xE1});  // INC SP; DEC SP; DEC SP; POP HL
    placeBytes(0x0000, {0x22, 0x11});
    machine.SP = 0xFFFF;
    stepOne();
    EXPECT_EQ(machine.SP, 0x10000);
    machine.SP = 0x0000;
    stepOne();
    EXPECT_EQ(machine.SP, -1);
    machine.SP = 0x10001;
    stepOne();
    EXPECT_EQ(machine.SP, 0x10000);
    stepOne();
    EXPECT_EQ(machine.H, 0x11);
    EXPECT_EQ(machine.L, 0x22);
    EXPECT_EQ(machine.SP, 0x10002);
}

TEST(OutOfRange, InterruptEntryWithStackAtTheBottomAndPcPastTheTop) {
    startAt(0x0150, {0x76});
    machine.PC = 0x10150;  // the HALT test reduces PC too
    machine.SP = 0x0001;
    serviceVBlank();
    EXPECT_EQ(machine.memory[0xFFFF], 0x51);
    EXPECT_EQ(machine.memory[0x0000], 0x01);  // bits 8-15 of 0x10151
    EXPECT_EQ(machine.SP, -1);
    EXPECT_EQ(machine.PC, 0x0040);
}

TEST(HlStep, PairsWrapAtSixteenBits) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t before, after;
    };
    const Case cases[] = {
        {"LD (HL+),A at 0xFFFF", 0x22, 0xFFFF, 0x0000}, {"LD A,(HL-) at 0x0000", 0x3A, 0x0000, 0xFFFF},
        {"LD A,(HL+) at 0x00FF", 0x2A, 0x00FF, 0x0100}, {"LD (HL-),A at 0x0100", 0x32, 0x0100, 0x00FF},
        {"INC HL at 0xFFFF", 0x23, 0xFFFF, 0x0000},     {"DEC HL at 0x0000", 0x2B, 0x0000, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(START, {c.opcode});
        machine.H = static_cast<uint8_t>(c.before >> 8);
        machine.L = static_cast<uint8_t>(c.before);
        machine.flagN = machine.flagH = 1;
        stepOne();
        EXPECT_EQ(machine.H << 8 | machine.L, static_cast<int>(c.after));
    }
    // The two stores clear N and H; the loads leave them.
    startAt(START, {0x22, 0x2A});
    machine.flagN = machine.flagH = 1;
    stepOne();
    EXPECT_EQ(machine.flagN + machine.flagH, 0);
    machine.flagN = machine.flagH = 1;
    stepOne();
    EXPECT_EQ(machine.flagN + machine.flagH, 2);
}

// The instruction loop runs on a local copy of the CPU fields (Cpu), filled by loadCpu and stored
// back by storeCpu field by field; flagN, flagH and ime stay in Machine, reached through references.
// The structured bindings below name every field of Machine and of Cpu, so adding a field to
// either stops the build here until it is placed in this round trip.
TEST(CpuCopy, LoadAndStoreCarryEveryCpuFieldByName) {
    startMachine();
    auto& [memory, romBank, romSizeKB, A, B, C, D, E, H, L, PC, SP, flagZ, flagN, flagH, flagC, ime, cycles,
           directionLatch, buttonLatch, vblankLineBudget, hblankBudget, oamScanBudget, transferBudget,
           frameSlice, frameStopped] = machine;
    // Distinct values in every field, so a value landing in the wrong field shows.
    A = 1, B = 2, C = 3, D = 4, E = 5, H = 6, L = 7;
    PC = 0x10008, SP = -9;
    flagZ = 10, flagN = 11, flagH = 12, flagC = 13, ime = 14;
    cycles = -15;
    romSizeKB = 16, directionLatch = 17, buttonLatch = 18;
    vblankLineBudget = 19, hblankBudget = 20, oamScanBudget = 21, transferBudget = 22;
    frameSlice = 23, frameStopped = true;
    EXPECT_EQ(romBank[0], nullptr);

    Cpu copy = loadCpu();
    const auto& [cMemory, cA, cB, cC, cD, cE, cH, cL, cPC, cSP, cFlagZ, cFlagC, cFlagN, cFlagH, cIme,
                 cCycles] = copy;
    EXPECT_EQ(cMemory, memory);
    EXPECT_EQ((std::vector<int>{cA, cB, cC, cD, cE, cH, cL}), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(cPC, 0x10008);
    EXPECT_EQ(cSP, -9);
    EXPECT_EQ((std::vector<int>{cFlagZ, cFlagC}), (std::vector<int>{10, 13}));
    EXPECT_EQ(&cFlagN, &flagN);
    EXPECT_EQ(&cFlagH, &flagH);
    EXPECT_EQ(&cIme, &ime);
    EXPECT_EQ(cCycles, -15);

    // Back into a record whose copied fields hold other values; the rest of the record is untouched.
    A = B = C = D = E = H = L = 0xEE;
    PC = SP = cycles = 0x7777;
    flagZ = flagC = 0xEE;
    storeCpu(copy);
    EXPECT_EQ((std::vector<int>{A, B, C, D, E, H, L}), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(PC, 0x10008);
    EXPECT_EQ(SP, -9);
    EXPECT_EQ((std::vector<int>{flagZ, flagN, flagH, flagC, ime}), (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(cycles, -15);
    EXPECT_EQ(memory, cMemory);
    EXPECT_EQ((std::vector<int>{romSizeKB, directionLatch, buttonLatch, vblankLineBudget, hblankBudget,
                                oamScanBudget, transferBudget, frameSlice, frameStopped}),
              (std::vector<int>{16, 17, 18, 19, 20, 21, 22, 23, 1}));
}

namespace {

std::vector<uint32_t> hookCalls;  // before: the address; after: the address + 0x10000
int32_t stopBeforeAt = -1;
int32_t stopAfterAt = -1;

void noteBefore(uint32_t pc) {
    hookCalls.push_back(pc);
    if (static_cast<int32_t>(pc) == stopBeforeAt) {
        host.stopRequested = true;
    }
}

void noteAfter(uint32_t pc, int32_t cycles, int32_t passes) {
    hookCalls.push_back(0x10000 + pc);
    hookCalls.push_back(static_cast<uint32_t>(cycles * 1000 + passes));
    if (static_cast<int32_t>(pc) == stopAfterAt) {
        host.stopRequested = true;
    }
}

}  // namespace

// The hooks see every instruction of the watched slice before and after it, with its cost; a stop
// asked for before an instruction leaves it unrun, after one leaves the rest of the slice.
TEST(InstructionHooks, SeeEachInstructionAndCanStopTheSlice) {
    struct Case {
        const char* name;
        int32_t stopBefore, stopAfter;
        std::vector<uint32_t> calls;
        int32_t pc, cycles;
    };
    // LD A,n (2); NOP (1); JR to itself (3, forever)
    const std::vector<Case> cases = {
        {"to the budget",
         -1,
         -1,
         {START, 0x10000 + START, 2001, START + 2, 0x10000 + START + 2, 1001, START + 3, 0x10000 + START + 3,
          3001, START + 3, 0x10000 + START + 3, 3001},
         START + 3,
         9},
        {"stop before the NOP", START + 2, -1, {START, 0x10000 + START, 2001, START + 2}, START + 2, 2},
        {"stop after the NOP",
         -1,
         START + 2,
         {START, 0x10000 + START, 2001, START + 2, 0x10000 + START + 2, 1001},
         START + 3,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(START, {0x3E, 0x42, 0x00, 0x18, 0xFE});
        hookCalls.clear();
        stopBeforeAt = c.stopBefore;
        stopAfterAt = c.stopAfter;
        host.beforeInstruction = noteBefore;
        host.afterInstruction = noteAfter;
        host.stopRequested = false;
        executeWatched(9);
        host.beforeInstruction = nullptr;
        host.afterInstruction = nullptr;
        host.stopRequested = false;
        EXPECT_EQ(hookCalls, c.calls);
        EXPECT_EQ(machine.PC, c.pc);
        EXPECT_EQ(machine.cycles, c.cycles);
    }
}

// A HALT that waits is one instruction to the hooks, run once per cycle to the end of the slice.
TEST(InstructionHooks, WaitingHaltRunsToTheEndOfTheSlice) {
    startAt(START, {0x76});
    machine.ime = 1;
    hookCalls.clear();
    stopBeforeAt = stopAfterAt = -1;
    host.beforeInstruction = noteBefore;
    host.afterInstruction = noteAfter;
    executeWatched(78);
    host.beforeInstruction = nullptr;
    host.afterInstruction = nullptr;
    EXPECT_EQ(hookCalls, (std::vector<uint32_t>{START, 0x10000 + START, 78 * 1000 + 78}));
    EXPECT_EQ(machine.cycles, 78);
}
