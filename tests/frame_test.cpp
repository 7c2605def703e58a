// The frame scheduler: LY and LYC, STAT modes and sources, DIV and the timer, and the interrupt
// requests and entries it makes between slices.
#include <gtest/gtest.h>

#include <vector>

#include "machine/host.h"
#include "testMachine.h"
#include "video/video.h"

namespace {

// A fresh machine whose program spins on JR -2 at 0x0100, at 0x1234 (where some tests put PC)
// and at the three vectors the scheduler may enter, so that a running CPU stays put and an entry
// is seen as PC at the vector.
void startSpinning() {
    startMachine();
    for (uint32_t at : {0x0100u, 0x1234u, 0x0040u, 0x0048u, 0x0050u}) {
        placeBytes(at, {0x18, 0xFE});
    }
}

// Lets an interrupt entry push its return address onto DIV (low byte) and TIMA (high byte): the
// DIV value at the end of the frame then tells how many visible lines followed the entry.
void pushOntoDivAndTima() {
    machine.SP = 0xFF06;
    machine.memory[TAC] = 0x00;
}

}  // namespace

TEST(RunFrame, FrameEndsWithLy144AndMode1KeepingTheOtherStatBits) {
    startSpinning();
    machine.memory[STAT] = 0xFA;  // all sources, mode 2 in the low bits
    machine.memory[LYC] = 200;    // never reached
    runFrame();
    EXPECT_EQ(machine.memory[LY], 144);
    EXPECT_EQ(machine.memory[STAT], 0xF9);
    runFrame();
    EXPECT_EQ(machine.memory[LY], 144);
    EXPECT_EQ(machine.memory[STAT], 0xF9);
}

TEST(RunFrame, SetsCyclesToZeroBeforeASlice) {
    startSpinning();
    machine.cycles = 12345;
    runFrame();
    // Whatever the last slice ran, it started from 0; a spinning JR never runs up to 12345.
    EXPECT_LT(machine.cycles, 12345);
    EXPECT_GE(machine.cycles, 0);
}

// LYC against the lines of two frames after a load: the first frame counts its VBlank lines from
// LY = 0 (1 to 10), the second from 144 (145 to 154); visible lines give 1 to 144. LY is never
// compared after being set to 0, and never climbs past 154.
TEST(RunFrame, LycMatchesOnlyAfterAnIncrement) {
    struct Case {
        uint8_t lyc;
        bool firstFrame;
        bool secondFrame;
    };
    // clang-format off
    const Case cases[] = {
        {0,   false, false},
        {1,   true,  true},
        {10,  true,  true},
        {11,  true,  true},
        {143, true,  true},
        {144, true,  true},
        {145, false, true},
        {150, false, true},
        {154, false, true},
        {155, false, false},
        {255, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        startSpinning();
        machine.memory[LYC] = c.lyc;
        runFrame();
        EXPECT_EQ((machine.memory[STAT] & 0x04) != 0, c.firstFrame) << "LYC " << int(c.lyc);
        machine.memory[STAT] = 0x00;
        runFrame();
        EXPECT_EQ((machine.memory[STAT] & 0x04) != 0, c.secondFrame) << "LYC " << int(c.lyc);
        EXPECT_EQ(machine.memory[IF] & INT_LCD_STAT, 0) << "source bit 6 is clear";
    }
}

TEST(RunFrame, CoincidenceBitStaysSetOnLaterFrames) {
    startSpinning();
    machine.memory[LYC] = 150;  // matches only in frames after the first
    runFrame();
    runFrame();
    ASSERT_NE(machine.memory[STAT] & 0x04, 0);
    machine.memory[LYC] = 0;  // never matches again
    runFrame();
    runFrame();
    EXPECT_NE(machine.memory[STAT] & 0x04, 0);
}

// Where in the frame a coincidence entry happens, read from DIV: the entry's push sets DIV to the
// low byte of PC, and every visible line after it adds 2.
TEST(RunFrame, CoincidenceEntryComesAtTheMatchingLine) {
    struct Case {
        const char* what;
        uint8_t lyc;
        int framesBefore;  // frames run before the observed one
        uint8_t div;
    };
    // clang-format off
    const Case cases[] = {
        // first frame after a load: VBlank line 3 is LY 0 -> 3, before all 144 visible lines
        {"LY 3 in the first VBlank lines", 3,   0, 0x34 + 288 % 256},
        // (a later frame, whose VBlank lines count 145 to 154) visible line 4's mode 0 ends with LY 5, before that line's DIV step: 140 lines of DIV
        {"LY 5 after visible line 4",      5,   1, 0x34 + 280 % 256},
        // the last visible line ends with LY 144, before its DIV step: one step follows
        {"LY 144 after the last line",     144, 0, 0x34 + 2},
        // the tenth VBlank line of a later frame leaves LY 154 (compared, then set to 0)
        {"LY 154 after the tenth VBlank",  154, 1, 0x34 + 288 % 256},
    };
    // clang-format on
    for (const Case& c : cases) {
        startSpinning();
        for (int f = 0; f < c.framesBefore; ++f) {
            runFrame();
        }
        machine.memory[LYC] = c.lyc;
        machine.memory[STAT] = 0x40;
        machine.memory[IE] = INT_LCD_STAT;
        machine.ime = 1;
        machine.PC = 0x1234;
        pushOntoDivAndTima();
        runFrame();
        EXPECT_EQ(machine.PC, 0x0048) << c.what;
        EXPECT_EQ(machine.SP, 0xFF04) << c.what;
        EXPECT_EQ(machine.ime, 0) << c.what;
        EXPECT_EQ(machine.memory[TIMA], 0x12) << c.what;
        EXPECT_EQ(machine.memory[DIV], c.div) << c.what;
    }
}

TEST(RunFrame, Lyc144EntryClearsIfBeforeTheVBlankRequest) {
    startSpinning();
    machine.memory[LYC] = 144;
    machine.memory[STAT] = 0x40;
    machine.memory[IE] = INT_LCD_STAT | INT_VBLANK;
    machine.ime = 1;
    runFrame();
    // Entered before the VBlank request: the request is left in IF, and ime (now 0) bars its entry.
    EXPECT_EQ(machine.PC, 0x0048);
    EXPECT_EQ(machine.SP, 0xFFFC);
    EXPECT_EQ(machine.memory[IF], INT_VBLANK);
}

// Each STAT source alone, with ime = 0: the request lands in IF and nothing is entered.
TEST(RunFrame, StatSourcesRequestTheLcdStatInterrupt) {
    struct Case {
        uint8_t stat;
        uint8_t ifAfter;
    };
    // clang-format off
    const Case cases[] = {
        {0x00, INT_VBLANK},
        {0x08, INT_VBLANK | INT_LCD_STAT},  // mode 0
        {0x10, INT_VBLANK | INT_LCD_STAT},  // mode 1
        {0x20, INT_VBLANK | INT_LCD_STAT},  // mode 2
        {0x40, INT_VBLANK},                 // coincidence, LYC 0 never matches
    };
    // clang-format on
    for (const Case& c : cases) {
        startSpinning();
        machine.memory[STAT] = c.stat;
        machine.memory[IE] = 0xFF;
        runFrame();
        EXPECT_EQ(machine.memory[IF], c.ifAfter) << "STAT " << int(c.stat);
        EXPECT_EQ(machine.PC, 0x0100);
        EXPECT_EQ(machine.SP, 0xFFFE);
    }
}

// The mode 2 and mode 0 sources enter at the first visible line, before its DIV step; the mode 1
// source at the very end of the frame.
TEST(RunFrame, StatSourceEntriesComeAtTheirMode) {
    struct Case {
        uint8_t stat;
        uint8_t div;
    };
    const Case cases[] = {{0x20, 0x34 + 288 % 256}, {0x08, 0x34 + 288 % 256}, {0x10, 0x34}};
    for (const Case& c : cases) {
        startSpinning();
        machine.memory[STAT] = c.stat;
        machine.memory[IE] = INT_LCD_STAT;
        machine.ime = 1;
        machine.PC = 0x1234;
        pushOntoDivAndTima();
        runFrame();
        EXPECT_EQ(machine.PC, 0x0048) << "STAT " << int(c.stat);
        EXPECT_EQ(machine.memory[DIV], c.div) << "STAT " << int(c.stat);
    }
}

TEST(RunFrame, FrameEndEntries) {
    struct Case {
        const char* what;
        uint8_t stat;
        uint8_t ie;
        uint8_t ime;
        int32_t pc;
        int32_t sp;
        uint8_t ifAfter;
    };
    // clang-format off
    const Case cases[] = {
        // the mode-1 entry clears ime and IF, so the VBlank request is neither entered nor kept
        {"mode-1 source then VBlank", 0x10, 0x03, 1, 0x0048, 0xFFFC, 0x00},
        {"VBlank alone",              0x00, 0x01, 1, 0x0040, 0xFFFC, 0x00},
        // IE bit 1 clear: the mode-1 request stays, and the VBlank entry clears it with IF
        {"mode-1 source not enabled", 0x10, 0x01, 1, 0x0040, 0xFFFC, 0x00},
        {"VBlank not enabled",        0x00, 0x02, 1, 0x0100, 0xFFFE, 0x01},
        {"ime 0",                     0x10, 0x03, 0, 0x0100, 0xFFFE, 0x03},
    };
    // clang-format on
    for (const Case& c : cases) {
        startSpinning();
        machine.memory[STAT] = c.stat;
        machine.memory[IE] = c.ie;
        machine.ime = c.ime;
        runFrame();
        EXPECT_EQ(machine.PC, c.pc) << c.what;
        EXPECT_EQ(machine.SP, c.sp) << c.what;
        EXPECT_EQ(machine.memory[IF], c.ifAfter) << c.what;
        if (c.pc == 0x0040 || c.pc == 0x0048) {
            EXPECT_EQ(machine.memory[0xFFFC], 0x00) << c.what;  // return address 0x0100
            EXPECT_EQ(machine.memory[0xFFFD], 0x01) << c.what;
        }
    }
}

TEST(RunFrame, RequestLeftInIfIsNotEnteredLater) {
    startSpinning();
    machine.memory[STAT] = 0x10;
    runFrame();
    ASSERT_EQ(machine.memory[IF], INT_VBLANK | INT_LCD_STAT);
    machine.memory[STAT] = 0x00;
    machine.memory[IE] = INT_LCD_STAT;
    machine.ime = 1;
    runFrame();
    EXPECT_EQ(machine.PC, 0x0100);
    EXPECT_EQ(machine.SP, 0xFFFE);
    EXPECT_EQ(machine.ime, 1);
}

TEST(RunFrame, DivAdvancesTwicePerVisibleLine) {
    startSpinning();
    machine.memory[DIV] = 0x10;
    runFrame();
    EXPECT_EQ(machine.memory[DIV], 0x30);  // 144 x 2 = 288 = 256 + 32
    for (int f = 0; f < 7; ++f) {
        runFrame();
    }
    EXPECT_EQ(machine.memory[DIV], 0x10);
}

// TIMA over one frame of 144 steps, worked out by hand. The timer reloads when TIMA + step
// exceeds 254 (a sum of 255 counts), then adds the step to the reloaded value.
TEST(RunFrame, TimerStepsReloadsAndRequests) {
    struct Case {
        const char* what;
        uint8_t tac, tima, tma;
        uint8_t timaAfter;
        bool requested;
    };
    // clang-format off
    const Case cases[] = {
        // 253 + 2 = 255 reloads on line 0 (-> 0x12); 0x12 + 2k reaches 254 after line 118;
        // line 119 reloads (-> 18); 24 more lines -> 66
        {"step 2 from 253",        0x04, 253, 0x10, 66,  true},
        // 252 + 2 = 254 does not reload; line 1 does (-> 18); 254 after line 119; line 120
        // reloads (-> 18); 23 more lines -> 64
        {"step 2 from 252",        0x04, 252, 0x10, 64,  true},
        // 1 + 2 x 127 = 255 on line 126 reloads (-> 2); 17 more lines -> 36
        {"step 2 from 1",          0x04, 1,   0x00, 36,  true},
        // 127 + 128 = 255 reloads, and every later line (160 + 128) reloads too -> TMA + 128
        {"step 128 from 127",      0x05, 127, 0x20, 0xA0, true},
        // 128 after line 0, then every line 128 + 128 reloads -> 0 + 128
        {"step 128 from 0",        0x05, 0,   0x00, 128, true},
        // 224 after line 6, reload on line 7 (-> 32, as after line 0): a cycle of 7 lines;
        // 143 = 7 x 20 + 3, so as after line 3 -> 128
        {"step 32 from 0",         0x06, 0,   0x00, 128, true},
        // 248 after line 30, reload on line 31 (-> 8): a cycle of 31 lines; 143 = 31 x 4 + 19,
        // so as after line 19 -> 160
        {"step 8 from 0",          0x07, 0,   0x00, 160, true},
        {"timer off",              0x03, 0x77, 0x00, 0x77, false},
        {"timer off, step 2",      0x00, 253, 0x10, 253, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        startSpinning();
        machine.memory[TAC] = c.tac;
        machine.memory[TIMA] = c.tima;
        machine.memory[TMA] = c.tma;
        machine.memory[DIV] = 0x00;
        runFrame();
        EXPECT_EQ(machine.memory[TIMA], c.timaAfter) << c.what;
        EXPECT_EQ((machine.memory[IF] & INT_TIMER) != 0, c.requested) << c.what;
        EXPECT_EQ(machine.memory[DIV], 32) << c.what;
    }
}

// The timer entry on line 0 pushes onto DIV and TIMA: the step is added to TIMA as it stands
// after the entry, so the high byte of PC (0x12) plus 2.
TEST(RunFrame, TimerEntryAtOnceThenTheStepIsAdded) {
    startSpinning();
    machine.memory[TAC] = 0x04;
    machine.memory[TIMA] = 253;
    machine.memory[TMA] = 0x10;
    machine.memory[IE] = INT_TIMER;
    machine.ime = 1;
    machine.PC = 0x1234;
    machine.SP = 0xFF06;
    runFrame();
    EXPECT_EQ(machine.PC, 0x0050);
    EXPECT_EQ(machine.ime, 0);
    // Entered on line 0 after that line's DIV step, so 143 DIV steps follow.
    EXPECT_EQ(machine.memory[DIV], static_cast<uint8_t>(0x34 + 2 * 143));
    // 0x12 + 2 on line 0, then 143 steps of 2 with reloads from 0x10: 0x14 + 2k reaches 254
    // after line 117, line 118 reloads (-> 18), 25 more lines -> 68.
    EXPECT_EQ(machine.memory[TIMA], 68);
}

// ---------------------------------------------------------------------------------------------
// With a running program

namespace {

// LDH A,(STAT); LD (HL+),A; LDH A,(LY); LD (HL+),A: 16 cost units recording STAT and LY.
constexpr int TRACE_UNIT_COST = 16;

// Places `units` trace units from `at`, followed by JR -2, and points PC there and HL at 0xC000.
// Returns the address of the JR.
uint32_t placeTraceProgram(uint32_t at, int units) {
    uint32_t a = at;
    for (int u = 0; u < units; ++u) {
        placeBytes(a, {0xF0, 0x41, 0x22, 0xF0, 0x44, 0x22});
        a += 6;
    }
    placeBytes(a, {0x18, 0xFE});
    machine.PC = static_cast<int32_t>(at);
    machine.H = 0xC0;
    machine.L = 0x00;
    return a;
}

struct Record {
    uint8_t stat;
    uint8_t ly;
};

std::vector<Record> readTrace(size_t count) {
    std::vector<Record> trace;
    for (size_t n = 0; n < count; ++n) {
        trace.push_back({machine.memory[0xC000 + 2 * n], machine.memory[0xC000 + 2 * n + 1]});
    }
    return trace;
}

}  // namespace

// Each slice kind runs its own budget from a cycles count of 0: with budgets of 1, 2, 3 and 4
// trace units, the trace shows 10 VBlank slices of one record, then per visible line 2 records
// in mode 2, 3 in mode 3 and 4 in mode 0, and nothing more: 10 + 144 x 9 records per frame.
TEST(RunFrameProgram, SlicesRunInOrderWithTheirBudgets) {
    startSpinning();
    machine.vblankLineBudget = 1 * TRACE_UNIT_COST;
    machine.oamScanBudget = 2 * TRACE_UNIT_COST;
    machine.transferBudget = 3 * TRACE_UNIT_COST;
    machine.hblankBudget = 4 * TRACE_UNIT_COST;
    const int perFrame = 10 + 144 * 9;
    for (int frame = 0; frame < 2; ++frame) {
        uint32_t end = placeTraceProgram(0x0200, perFrame);
        runFrame();
        EXPECT_EQ(machine.PC, static_cast<int32_t>(end)) << "frame " << frame;
        EXPECT_EQ(machine.H * 256 + machine.L, 0xC000 + 2 * perFrame) << "frame " << frame;

        std::vector<Record> expected;
        // After a load, STAT's mode bits are 0 and LY counts from 0; later frames start in mode 1
        // at LY 144. LY is read before each line's advance.
        for (int line = 0; line < 10; ++line) {
            expected.push_back({static_cast<uint8_t>(frame == 0 ? 0 : 1),
                                static_cast<uint8_t>(frame == 0 ? line : 144 + line)});
        }
        for (int line = 0; line < 144; ++line) {
            const uint8_t ly = static_cast<uint8_t>(line);
            expected.insert(expected.end(), 2, Record{2, ly});
            expected.insert(expected.end(), 3, Record{3, ly});
            expected.insert(expected.end(), 4, Record{0, ly});
        }
        std::vector<Record> trace = readTrace(expected.size());
        for (size_t n = 0; n < expected.size(); ++n) {
            ASSERT_EQ(trace[n].stat, expected[n].stat) << "frame " << frame << " record " << n;
            ASSERT_EQ(trace[n].ly, expected[n].ly) << "frame " << frame << " record " << n;
        }
    }
}

// An instruction that carries cycles past the budget ends the slice, and the excess is dropped:
// with every budget 3 over a run of LD A,n (cost 2), each of the 442 slices runs two of them and
// ends at 4, and the next again starts from 0.
TEST(RunFrameProgram, OvershootIsNotCarriedIntoTheNextSlice) {
    startSpinning();
    machine.vblankLineBudget = 3;
    machine.oamScanBudget = 3;
    machine.transferBudget = 3;
    machine.hblankBudget = 3;
    const uint32_t start = 0x0200;
    const uint32_t instructions = 2 * 442;
    for (uint32_t n = 0; n < instructions + 8; ++n) {
        placeBytes(start + 2 * n, {0x3E, static_cast<uint8_t>(n)});
    }
    machine.PC = static_cast<int32_t>(start);
    runFrame();
    EXPECT_EQ(machine.PC, static_cast<int32_t>(start + 2 * instructions));
    EXPECT_EQ(machine.A, static_cast<uint8_t>(instructions - 1));
    EXPECT_EQ(machine.cycles, 4);
}

// Where a handler entered by the scheduler first runs, seen by the handler reading STAT and LY.
TEST(RunFrameProgram, HandlersRunInTheSliceAfterTheirEntry) {
    struct Case {
        const char* what;
        uint8_t stat, lyc, ie;
        int frames;
        Record seen;
    };
    // clang-format off
    const Case cases[] = {
        {"mode-2 source",      0x20, 0,   INT_LCD_STAT, 1, {0x22, 0}},
        {"mode-0 source",      0x08, 0,   INT_LCD_STAT, 1, {0x08, 0}},
        {"coincidence at 5",   0x40, 5,   INT_LCD_STAT, 1, {0x46, 5}},
        {"mode-1 source",      0x10, 0,   INT_LCD_STAT, 2, {0x11, 144}},
        {"VBlank",             0x00, 0,   INT_VBLANK,   2, {0x01, 144}},
    };
    // clang-format on
    for (const Case& c : cases) {
        startSpinning();
        for (uint32_t vector : {0x0040u, 0x0048u}) {
            placeBytes(vector, {0xF0, 0x41, 0x22, 0xF0, 0x44, 0x22, 0x18, 0xFE});
        }
        machine.H = 0xC0;
        machine.L = 0x00;
        machine.memory[STAT] = c.stat;
        machine.memory[IE] = c.ie;
        machine.ime = 1;
        if (c.lyc != 0) {
            runFrame();  // a first frame would match LYC in its VBlank lines (LY 0 to 10)
            machine.memory[LYC] = c.lyc;
        }
        for (int f = 0; f < c.frames; ++f) {
            runFrame();
        }
        EXPECT_EQ(machine.H * 256 + machine.L, 0xC002) << c.what;
        EXPECT_EQ(machine.memory[0xC000], c.seen.stat) << c.what;
        EXPECT_EQ(machine.memory[0xC001], c.seen.ly) << c.what;
    }
}

// A timer handler that ends in RETI is entered at every reload: from TIMA 253 with step 2 and
// TMA 0x10, the reloads fall on visible lines 0 and 119.
TEST(RunFrameProgram, TimerHandlerEnteredAtEachReload) {
    startSpinning();
    placeBytes(0x0050, {0x0C, 0xD9});  // INC C; RETI
    machine.C = 0;
    machine.memory[TAC] = 0x04;
    machine.memory[TIMA] = 253;
    machine.memory[TMA] = 0x10;
    machine.memory[IE] = INT_TIMER;
    machine.ime = 1;
    runFrame();
    EXPECT_EQ(machine.C, 2);
    EXPECT_EQ(machine.memory[TIMA], 66);
    EXPECT_EQ(machine.PC, 0x0100);
    EXPECT_EQ(machine.SP, 0xFFFE);
    EXPECT_EQ(machine.ime, 1);
}

// ---------------------------------------------------------------------------------------------
// The instruction watch runs the slices one instruction at a time: the same machine afterwards

namespace {

// Counts into 0xC000 in a loop, waits for LY 0x50 in a loop that only reads (which the
// instruction loop adds up at once), then HALTs until the VBlank entry (its handler counts in C;
// the timer runs but is not enabled in IE) and runs LD B,B before starting over.
void startWatchedProgram() {
    startMachine();
    placeBytes(0x0100, {
                           0x31, 0xFE, 0xFF,  // LD SP,0xFFFE
                           0x3E, 0x01,        // LD A,0x01
                           0xE0, 0xFF,        // LDH (IE),A: VBlank
                           0x3E, 0x05,        // LD A,0x05
                           0xE0, 0x07,        // LDH (TAC),A: timer on, step 128
                           0x21, 0x00, 0xC0,  // LD HL,0xC000
                           0xFB,              // EI
                           0x06, 0x30,        // 0x010F: LD B,0x30
                           0x34,              // 0x0111: INC (HL)
                           0x05,              // DEC B
                           0x20, 0xFC,        // JR NZ,-4 (0x0111)
                           0xF0, 0x44,        // 0x0115: LDH A,(LY)
                           0xFE, 0x50,        // CP 0x50
                           0x20, 0xFA,        // JR NZ,-6 (0x0115)
                           0x76,              // 0x011B: HALT
                           0x40,              // LD B,B
                           0x18, 0xF0,        // JR -16 (0x010F)
                       });
    placeBytes(0x0040, {0x0C, 0xD9});  // INC C; RETI
    machine.PC = 0x0100;
}

// The registers after each frame (15 a frame, cycles last) and the image at the end.
struct MachineAfter {
    std::vector<uint8_t> image;
    std::vector<int64_t> registers;
};

MachineAfter runWatchedProgram(bool watching, std::initializer_list<uint32_t> addresses) {
    startWatchedProgram();
    host.watch.active = watching;
    host.watch.ldbb = watching;
    for (uint32_t address : addresses) {
        host.watch.address[host.watch.addressCount++] = address;
    }
    for (int frame = 0; frame < 12; ++frame) {
        runFrame();
    }
    const Machine& m = machine;
    return MachineAfter{
        std::vector<uint8_t>(m.memory, m.memory + IMAGE_SIZE),
        {m.A, m.B, m.C, m.D, m.E, m.H, m.L, m.PC, m.SP, m.flagZ, m.flagN, m.flagH, m.flagC, m.ime, m.cycles}};
}

}  // namespace

TEST(InstructionWatch, WatchedSlicesLeaveTheSameMachineAsPlainOnes) {
    const MachineAfter plain = runWatchedProgram(false, {});
    // The program ran its loops; each frame ended in the waiting HALT, left for the VBlank entry at
    // the frame's end (PC 0x0040), whose handler ran at the start of the next frame: C counted 11
    // from its reset value 0x13.
    EXPECT_NE(plain.image[0xC000], 0);
    EXPECT_EQ(plain.registers[plain.registers.size() - 15 + 2], 0x13 + 11);
    EXPECT_EQ(plain.registers[plain.registers.size() - 15 + 7], 0x0040);
    // Watching the HALT steps through its passes; watching elsewhere leaves it to the loop.
    for (std::initializer_list<uint32_t> addresses :
         {std::initializer_list<uint32_t>{0x011B, 0x7000}, std::initializer_list<uint32_t>{0x7000}}) {
        const MachineAfter watched = runWatchedProgram(true, addresses);
        EXPECT_EQ(watched.registers, plain.registers);
        EXPECT_TRUE(watched.image == plain.image);
        EXPECT_TRUE(host.watch.ldbbRan);
        EXPECT_EQ(host.watch.addressRan[0], addresses.size() == 2);
        EXPECT_FALSE(host.watch.addressRan[addresses.size() - 1]);
    }
}
