// The observed instruction loop and the frame that stops mid-frame: the host's observers see each
// data access with the machine at its instruction, a stop ends the slice after the instruction that
// asked, and a stopped frame resumes to end exactly as one that never stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/waitingLoop.h"
#include "machine/host.h"
#include "shell/state/romIdentity.h"
#include "shell/state/saveState.h"
#include "testMachine.h"
#include "video/video.h"

namespace {

// What an observer saw of one access.
struct Access {
    char kind;  // 'r' read, 'w' write, 's' sound write
    uint32_t address;
    uint8_t value;
    int32_t PC;  // the machine as shown during the call
    int32_t cycles;
    uint8_t inImage;  // the image's byte at address during the call
    int32_t frameSlice;

    // The sound unit listening alone is shown the frame's position only, not the registers.
    bool operator==(const Access& o) const {
        return kind == o.kind && address == o.address && value == o.value && (kind == 's' || PC == o.PC) &&
               cycles == o.cycles && inImage == o.inImage;
    }
};

std::vector<Access> seen;
int32_t stopAtWrite = -1;  // the number of the write (from 0) whose instruction stops the frame
int32_t writes = 0;

void note(char kind, uint32_t address, uint8_t value) {
    seen.push_back(
        {kind, address, value, machine.PC, machine.cycles, machine.memory[address], machine.frameSlice});
}
void noteRead(uint32_t address, uint8_t value) {
    note('r', address, value);
}
void noteWrite(uint32_t address, uint8_t value) {
    note('w', address, value);
    if (writes++ == stopAtWrite) {
        host.stopRequested = true;
    }
}
void noteSound(uint32_t address, uint8_t value) {
    note('s', address, value);
}
void countRead(uint32_t, uint8_t) {
    ++writes;  // counts reads in the test that uses it
}
void ignoreWrite(uint32_t, uint8_t) {}

void startObserving() {
    seen.clear();
    stopAtWrite = -1;
    writes = 0;
}

// Everything an observer could have changed: the registers, the count, the frame's position and
// the whole image.
struct Snapshot {
    std::vector<int32_t> fields;
    std::vector<uint8_t> image;
    bool operator==(const Snapshot& o) const {
        return fields == o.fields && image == o.image;
    }
};
Snapshot snapshot() {
    const Machine& m = machine;
    return {{m.A, m.B, m.C, m.D, m.E, m.H, m.L, m.PC, m.SP, m.flagZ, m.flagN, m.flagH, m.flagC, m.ime,
             m.cycles, m.frameSlice, m.frameStopped},
            std::vector<uint8_t>(m.memory, m.memory + IMAGE_SIZE)};
}

// A busy program: a loop that writes work RAM through HL, a sound register, reads through DE,
// calls a subroutine that changes (HL), and a VBlank handler that counts frames in 0xC100.
void startBusyProgram() {
    startMachine();
    placeBytes(0x0040, {0xFA, 0x00, 0xC1,  // LD A,(0xC100)
                        0x3C,              // INC A
                        0xEA, 0x00, 0xC1,  // LD (0xC100),A
                        0xD9});            // RETI
    placeBytes(0x0100, {0x21, 0x00, 0xC0,  // 0x0100 LD HL,0xC000
                        0x77,              // 0x0103 LD (HL),A
                        0x2C,              // 0x0104 INC L
                        0xE0, 0x12,        // 0x0105 LDH (0x12),A
                        0x1A,              // 0x0107 LD A,(DE)
                        0xCD, 0x10, 0x01,  // 0x0108 CALL 0x0110
                        0x18, 0xF6});      // 0x010B JR 0x0103
    placeBytes(0x0110, {0x3C,              // 0x0110 INC A
                        0x34,              // 0x0111 INC (HL)
                        0xC9});            // 0x0112 RET
    machine.ime = 1;
    machine.memory[IE] = INT_VBLANK;
}

void runFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        runFrame();
    }
}

}  // namespace

// The observed build compiles the same rows: with any set of observers (each changing nothing)
// the machine ends exactly as under the plain loop, frame after frame.
TEST(ObservedLoop, EndsAsThePlainLoopWhateverObserves) {
    startBusyProgram();
    runFrames(3);
    const Snapshot plain = snapshot();

    struct Case {
        const char* what;
        void (*read)(uint32_t, uint8_t);
        void (*write)(uint32_t, uint8_t);
        void (*sound)(uint32_t, uint8_t);
        bool watched;  // and the instruction watch on, so one instruction at a time
    };
    const Case cases[] = {
        {"writes", nullptr, ignoreWrite, nullptr, false},
        {"reads (the waiting-loop shortcut off)", countRead, nullptr, nullptr, false},
        {"sound writes", nullptr, nullptr, ignoreWrite, false},
        {"everything", countRead, ignoreWrite, ignoreWrite, false},
        {"everything, watched", countRead, ignoreWrite, ignoreWrite, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startBusyProgram();
        host.watch.active = c.watched;
        host.dataRead = c.read;
        host.dataWritten = c.write;
        host.soundWritten = c.sound;
        runFrames(3);
        EXPECT_TRUE(snapshot() == plain);
    }
}

// Each data access, and only those (not the fetches, the operands or the stack), in order: reads
// after the access with the value read, writes before it with the old byte still in the image,
// the machine showing PC on the instruction and the cycles before it; sound writes for
// 0xFF10-0xFF3F only, after the write observer.
TEST(ObservedLoop, ShowsEachDataAccessWithTheMachineAtItsInstruction) {
    startAt(0x0200, {0x21, 0x00, 0xC0,  // 0x0200 LD HL,0xC000   3
                     0x3E, 0x5A,        // 0x0203 LD A,0x5A      2
                     0x77,              // 0x0205 LD (HL),A      2
                     0x34,              // 0x0206 INC (HL)       3
                     0xCB, 0xC6,        // 0x0207 SET 0,(HL)     4
                     0xE0, 0x26,        // 0x0209 LDH (0x26),A   4  (NR52)
                     0xE0, 0x40,        // 0x020B LDH (0x40),A   4  (LCDC: not sound)
                     0xC5,              // 0x020D PUSH BC        3  (the stack is not data)
                     0xF0, 0x30});      // 0x020E LDH A,(0x30)   4
    startObserving();
    machine.memory[0xC000] = 0x11;
    machine.memory[0xFF30] = 0x77;
    host.dataRead = noteRead;
    host.dataWritten = noteWrite;
    host.soundWritten = noteSound;
    machine.cycles = 0;
    executeObserved(29);  // exactly the 11 instructions above
    const std::vector<Access> want = {
        {'w', 0xC000, 0x5A, 0x0205, 5, 0x11, 0},  {'r', 0xC000, 0x5A, 0x0206, 7, 0x5A, 0},
        {'w', 0xC000, 0x5B, 0x0206, 7, 0x5A, 0},  {'r', 0xC000, 0x5B, 0x0207, 10, 0x5B, 0},
        {'w', 0xC000, 0x5B, 0x0207, 10, 0x5B, 0}, {'w', 0xFF26, 0x5A, 0x0209, 14, 0xF1, 0},
        {'s', 0xFF26, 0x5A, 0x0209, 14, 0xF1, 0}, {'w', 0xFF40, 0x5A, 0x020B, 18, 0x91, 0},
        {'r', 0xFF30, 0x77, 0x020E, 25, 0x77, 0},
    };
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].kind, want[i].kind);
        EXPECT_EQ(seen[i].address, want[i].address);
        EXPECT_EQ(seen[i].value, want[i].value);
        EXPECT_EQ(seen[i].PC, want[i].PC);
        EXPECT_EQ(seen[i].cycles, want[i].cycles);
        EXPECT_EQ(seen[i].inImage, want[i].inImage);
    }
    EXPECT_EQ(machine.PC, 0x0210);
    EXPECT_EQ(machine.cycles, 29);
}

// The sound unit alone listening (executeListening): the writes to both ends of 0xFF10-0xFF3F are
// shown with cycles as they stood before each, the writes just outside are not, and the slice
// ends as execute ends it.
TEST(ObservedLoop, ListeningShowsTheSoundWritesAlone) {
    startAt(0x0200, {0x3E, 0x5A,    // 0x0200 LD A,0x5A      2
                     0xE0, 0x0F,    // 0x0202 LDH (0x0F),A   4  (IF: not sound)
                     0xE0, 0x10,    // 0x0204 LDH (0x10),A   4  (NR10)
                     0xE0, 0x3F,    // 0x0206 LDH (0x3F),A   4  (the last wave byte)
                     0xE0, 0x40});  // 0x0208 LDH (0x40),A   4  (LCDC: not sound)
    startObserving();
    machine.memory[0xFF10] = 0x80;
    machine.memory[0xFF3F] = 0x21;
    host.soundWritten = noteSound;
    machine.cycles = 0;
    executeListening(18);  // exactly the 5 instructions above
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].address, 0xFF10u);
    EXPECT_EQ(seen[0].cycles, 6);
    EXPECT_EQ(seen[0].inImage, 0x80);
    EXPECT_EQ(seen[1].address, 0xFF3Fu);
    EXPECT_EQ(seen[1].cycles, 10);
    EXPECT_EQ(seen[1].inImage, 0x21);
    for (const Access& a : seen) {
        EXPECT_EQ(a.kind, 's');
        EXPECT_EQ(a.value, 0x5A);
    }
    EXPECT_EQ(machine.PC, 0x020A);
    EXPECT_EQ(machine.cycles, 18);
    EXPECT_EQ(machine.memory[0xFF3F], 0x5A);
}

// A stop asked during an instruction ends the slice right after it, whatever budget is left, with
// the count of what ran; asked before the call, exactly one instruction runs, even a waiting HALT
// or a jump to itself (whose passes the plain loop adds at once).
TEST(ObservedLoop, StopsAfterTheInstructionThatAsked) {
    startAt(0x0200, {0x00,              // 0x0200 NOP
                     0x21, 0x00, 0xC0,  // 0x0201 LD HL,0xC000
                     0x77,              // 0x0204 LD (HL),A   the write that stops
                     0x00, 0x00});      // 0x0205 NOPs
    startObserving();
    stopAtWrite = 0;
    host.dataWritten = noteWrite;
    executeObserved(400);
    EXPECT_TRUE(host.stopRequested);
    EXPECT_EQ(machine.PC, 0x0205);
    EXPECT_EQ(machine.cycles, 6);

    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        int32_t pcAfter;
        int32_t cyclesAfter;
    };
    const Case cases[] = {
        {"NOP", {0x00}, 0x0201, 1},
        {"a jump to itself", {0x18, 0xFE}, 0x0200, 3},
        {"a waiting HALT", {0x76}, 0x0200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startMachine();
        for (size_t i = 0; i < c.code.size(); ++i) {
            machine.memory[0x0200 + i] = c.code[i];
        }
        machine.PC = 0x0200;
        machine.cycles = 0;
        machine.ime = 1;  // the HALT waits: nothing enabled is requested
        host.stopRequested = true;
        executeObserved(400);
        EXPECT_EQ(machine.PC, c.pcAfter);
        EXPECT_EQ(machine.cycles, c.cyclesAfter);
    }
}

// While reads are observed, a waiting loop that reads runs pass by pass, each read shown: the
// shortcut would add its passes without them.
TEST(ObservedLoop, ShowsEveryReadOfAWaitingLoop) {
    startAt(0x0200, {0x7E,          // 0x0200 LD A,(HL)  2
                     0xFE, 0x01,    // 0x0201 CP 0x01    2
                     0x20, 0xFB});  // 0x0203 JR NZ,0x0200 3
    startObserving();
    machine.H = 0xC0;
    machine.L = 0x00;
    host.dataRead = countRead;
    executeObserved(465);
    // Passes of 7 from 0: the 67th read starts at 462, and its CP reaches 466.
    EXPECT_EQ(writes, 67);
    EXPECT_EQ(machine.cycles, 466);
}

// A waiting loop whose passes write is still added at once while writes are observed, as long as
// none of its writes is one the observers hear: the sound unit hears only the sound registers,
// and nobody hears a push, a call's return address or a P1 latch. Each observer receives exactly
// the calls it receives while the loop runs pass by pass (the reference: a silent read observer
// besides, which shuts the shortcut), over frames whose VBlank handler writes a sound register
// and counts in work RAM; the machine ends the same too. A record made while nobody listened is
// not used again for a pass whose writes are now heard.
TEST(ObservedLoop, AddsPassesWhoseWritesNobodyHears) {
    // CALL 0x0180; LDH A,(0x80); AND 0x09; JR Z,-9 around a routine.
    const std::vector<uint8_t> padRoutine = {0x3E, 0x10, 0xE0, 0x00,  // LD A,0x10; LDH (P1),A
                                             0xF0, 0x00, 0xF0, 0x00,  // LDH A,(P1) twice
                                             0x2F, 0xE6, 0x0F,        // CPL; AND 0x0F
                                             0xE0, 0x80,              // LDH (0x80),A
                                             0x3E, 0x30, 0xE0, 0x00,  // LD A,0x30; LDH (P1),A
                                             0xC9};                   // RET
    std::vector<uint8_t> soundRoutine = {0x3E, 0x77, 0xE0, 0x25};  // LD A,0x77; LDH (NR51),A: the same value
    soundRoutine.insert(soundRoutine.end(), padRoutine.begin(), padRoutine.end());
    const std::vector<uint8_t> stackRoutine = {0xC5, 0xC1, 0xAF, 0xC9};  // PUSH BC; POP BC; XOR A; RET
    struct Case {
        const char* what;
        const std::vector<uint8_t>& routine;
        bool data, sound;     // the observers
        bool added;           // the loop's passes added at once
        int plainFrames = 0;  // run first with nobody observing (a record may stand from them)
    };
    const Case cases[] = {
        {"the pad polled, the sound unit listening", padRoutine, false, true, true},
        {"the pad polled, writes observed", padRoutine, true, false, false},
        {"a sound register stored each pass, the sound unit listening", soundRoutine, false, true, false},
        {"a sound register stored each pass, writes observed", soundRoutine, true, true, false},
        {"only the stack written, writes observed", stackRoutine, true, true, true},
        {"a sound register stored each pass, heard from the third frame", soundRoutine, false, true, false,
         2},
        {"the pad polled, writes observed from the third frame", padRoutine, true, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Access> heard[2];
        Snapshot end[2];
        for (int shortcut = 0; shortcut < 2; ++shortcut) {
            startMachine();
            loopRecord = LoopRecord{};
            loopWatch = LoopWatch{};
            placeBytes(0x0040, {0xFA, 0x00, 0xC0,  // LD A,(0xC000)
                                0x3C,              // INC A
                                0xEA, 0x00, 0xC0,  // LD (0xC000),A
                                0xE0, 0x24,        // LDH (NR50),A
                                0xD9});            // RETI
            placeBytes(0x0100, {0x31, 0xF0, 0xDF,  // LD SP,0xDFF0
                                0xFB,              // EI
                                0xCD, 0x80, 0x01,  // 0x0104 CALL 0x0180
                                0xF0, 0x80,        // LDH A,(0x80)
                                0xE6, 0x09,        // AND 0x09
                                0x28, 0xF7});      // JR Z,0x0104
            std::copy(c.routine.begin(), c.routine.end(), machine.memory + 0x0180);
            machine.memory[IE] = INT_VBLANK;
            machine.PC = 0x0100;
            host = Host{};
            runFrames(c.plainFrames);
            startObserving();
            host.dataRead = shortcut == 0 ? ignoreWrite : nullptr;
            host.dataWritten = c.data ? noteWrite : nullptr;
            host.soundWritten = c.sound ? noteSound : nullptr;
            runFrames(5);
            heard[shortcut] = seen;
            end[shortcut] = snapshot();
            if (shortcut == 1 && loopRecording && c.plainFrames == 0) {
                EXPECT_EQ(loopRecord.standing, c.added);
            }
            host = Host{};
        }
        EXPECT_GE(heard[0].size(), 4u);
        ASSERT_EQ(heard[0].size(), heard[1].size());
        for (size_t i = 0; i < heard[0].size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(heard[0][i] == heard[1][i]);
            EXPECT_EQ(heard[0][i].frameSlice, heard[1][i].frameSlice);
        }
        EXPECT_TRUE(end[0] == end[1]);
    }
}

// A frame stopped at any write and then resumed, the observer still there or gone, ends exactly
// as the frames that never stopped; at the stop the frame's position tells where the write was.
TEST(FrameStop, ResumedFrameEndsAsOneThatNeverStopped) {
    startBusyProgram();
    runFrames(2);
    const Snapshot whole = snapshot();

    // The busy loop writes three times in a pass of 24 cycles (about 8,800 writes a frame): the
    // stops fall on the first writes, in slices of every kind, and near the end of the second frame.
    for (int32_t stop : {0, 1, 2, 40, 1000, 2500, 4999, 6000, 9000, 17000}) {
        for (int way = 0; way < 3; ++way) {
            const bool keepObserving = way != 1;
            SCOPED_TRACE(testing::Message() << "stop at write " << stop
                                            << (way == 0   ? ""
                                                : way == 1 ? ", observer gone"
                                                           : ", one instruction at a time"));
            startBusyProgram();
            host.watch.active = way == 2;
            startObserving();
            stopAtWrite = stop;
            host.dataWritten = noteWrite;
            int frames = 0;
            int stops = 0;
            while (frames < 2) {
                runFrame();
                if (machine.frameStopped) {
                    ++stops;
                    ASSERT_TRUE(host.stopRequested);
                    const Access& last = seen.back();
                    EXPECT_EQ(last.frameSlice, machine.frameSlice);
                    EXPECT_GE(machine.frameSlice, 0);
                    EXPECT_LT(machine.frameSlice, FRAME_SLICES);
                    // The writing instruction has run, and nothing after it.
                    struct Writer {
                        int32_t PC, next, cost;
                    };
                    const Writer writers[] = {
                        {0x0103, 0x0104, 2}, {0x0105, 0x0107, 4}, {0x0111, 0x0112, 3}, {0x0044, 0x0047, 4}};
                    bool known = false;
                    for (const Writer& w : writers) {
                        if (w.PC == last.PC) {
                            known = true;
                            EXPECT_EQ(machine.PC, w.next);
                            EXPECT_EQ(machine.cycles, last.cycles + w.cost);
                        }
                    }
                    EXPECT_TRUE(known) << last.PC;
                    host.stopRequested = false;
                    if (!keepObserving) {
                        host.dataWritten = nullptr;
                    }
                    continue;
                }
                ++frames;
            }
            EXPECT_EQ(stops, 1);
            EXPECT_TRUE(snapshot() == whole);
        }
    }
}

// The position at a write: the slice and the cycles spent in it, from which the write's time in
// the frame follows under the budgets in force.
TEST(FrameStop, PositionTellsWhereInTheFrameAWriteIs) {
    startMachine();
    // 40 NOPs then a write, then a jump to itself: the write comes at cycle 40 of every frame's
    // first slice until the JR spins; a second write after 500 NOPs lands in the second slice.
    std::vector<uint8_t> code(600, 0x00);
    code[40] = 0x77;   // LD (HL),A at 0x0128
    code[541] = 0x77;  // LD (HL),A at 0x031D: at cycle 40 + 2 + 500 = 542
    code[542] = 0x18;  // JR -2
    code[543] = 0xFE;
    for (size_t i = 0; i < code.size(); ++i) {
        machine.memory[0x0100 + i] = code[i];
    }
    machine.H = 0xC0;
    startObserving();
    stopAtWrite = 1;
    host.dataWritten = noteWrite;
    runFrame();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].frameSlice, 0);
    EXPECT_EQ(seen[0].cycles, 40);
    EXPECT_EQ(seen[1].frameSlice, 1);
    EXPECT_EQ(seen[1].cycles, 542 - 465);
    ASSERT_TRUE(machine.frameStopped);
    EXPECT_EQ(machine.frameSlice, 1);
    EXPECT_EQ(machine.cycles, 542 - 465 + 2);
    EXPECT_EQ(cyclesBeforeSlice(1) + seen[1].cycles, 542);
    EXPECT_EQ(frameBudget(), 70314);

    // Every slice's budget and start, under both presets: the starts add up the budgets before.
    for (bool fast : {false, true}) {
        machine.vblankLineBudget = fast ? FAST_VBLANK_LINE_BUDGET : NORMAL_VBLANK_LINE_BUDGET;
        machine.oamScanBudget = fast ? FAST_OAM_SCAN_BUDGET : NORMAL_OAM_SCAN_BUDGET;
        machine.transferBudget = fast ? FAST_TRANSFER_BUDGET : NORMAL_TRANSFER_BUDGET;
        machine.hblankBudget = fast ? FAST_HBLANK_BUDGET : NORMAL_HBLANK_BUDGET;
        const int32_t budgets[] = {machine.oamScanBudget, machine.transferBudget, machine.hblankBudget};
        int32_t before = 0;
        for (int32_t slice = 0; slice < FRAME_SLICES; ++slice) {
            const int32_t want =
                slice < VBLANK_LINES ? machine.vblankLineBudget : budgets[(slice - VBLANK_LINES) % 3];
            ASSERT_EQ(sliceBudget(slice), want) << slice;
            ASSERT_EQ(cyclesBeforeSlice(slice), before) << slice;
            before += want;
        }
        EXPECT_EQ(before, frameBudget());
        EXPECT_EQ(frameBudget(), fast ? 14820 : 70314);
    }
}

// A stop asked before the frame runs exactly one instruction of it; a frame stopped after the
// instruction that reached its slice's budget runs nothing more of that slice when resumed.
TEST(FrameStop, StepsOneInstructionAndResumesASliceWhoseBudgetIsReached) {
    startAt(0x0100, {0x00, 0x00, 0x00});
    host.stopRequested = true;
    runFrame();
    EXPECT_TRUE(machine.frameStopped);
    EXPECT_EQ(machine.frameSlice, 0);
    EXPECT_EQ(machine.PC, 0x0101);
    EXPECT_EQ(machine.cycles, 1);

    // NOPs from 0x0100: the VBlank line's 465th NOP reaches its budget.
    startMachine();
    machine.PC = 0x0100;
    host.stopRequested = true;
    for (int i = 0; i < 465; ++i) {
        runFrame();
        ASSERT_TRUE(machine.frameStopped);
    }
    EXPECT_EQ(machine.frameSlice, 0);
    EXPECT_EQ(machine.cycles, 465);
    EXPECT_EQ(machine.memory[LY], 0);  // the line has not been advanced yet
    runFrame();                        // the next instruction is the next slice's first
    EXPECT_EQ(machine.frameSlice, 1);
    EXPECT_EQ(machine.cycles, 1);
    EXPECT_EQ(machine.memory[LY], 1);
    EXPECT_EQ(machine.PC, 0x0100 + 466);
}

// A state taken mid-frame carries the frame's place ("fpos"): written to bytes and read back into
// a machine started afresh, it ends the frame as the frame that never stopped; one taken between
// frames carries none, and a bad place is refused.
TEST(FrameStop, AStateKeepsThePlaceInTheFrame) {
    startBusyProgram();
    runFrames(2);
    const Snapshot whole = snapshot();

    startBusyProgram();
    const std::vector<uint8_t> picture(160 * 144, 255);
    MachineState between;
    captureState(RomIdentity{}, picture.data(), 160, 255, between);
    EXPECT_EQ(findStateSection(between, "fpos"), nullptr);
    startObserving();
    stopAtWrite = 3000;
    host.dataWritten = noteWrite;
    runFrame();
    ASSERT_TRUE(machine.frameStopped);
    host.stopRequested = false;
    host.dataWritten = nullptr;
    MachineState stopped;
    captureState(RomIdentity{}, picture.data(), 160, 255, stopped);
    std::vector<uint8_t> bytes = encodeState(stopped);

    startBusyProgram();  // the place is gone until the state is loaded
    MachineState loaded;
    std::string error;
    ASSERT_TRUE(decodeState(bytes.data(), bytes.size(), RomIdentity{}, loaded, error)) << error;
    restoreState(loaded);
    EXPECT_TRUE(machine.frameStopped);
    runFrames(2);  // the rest of the first frame, then the second
    EXPECT_TRUE(snapshot() == whole);

    // A place past the frame's last slice.
    ASSERT_NE(findStateSection(stopped, "fpos"), nullptr);
    for (StateSection& section : stopped.sections) {
        if (section.tag == std::string("fpos")) {
            section.bytes = {0x00, 0x00, 0x01, 0xBA};  // slice 442
        }
    }
    bytes = encodeState(stopped);
    EXPECT_FALSE(decodeState(bytes.data(), bytes.size(), RomIdentity{}, loaded, error));
    EXPECT_NE(error.find("slice 442"), std::string::npos) << error;
}

// The instruction watch set once a waiting loop's record stands (a host that asks for pc= or
// LD B,B between runs): the record is not used again over a watched instruction, so the frame
// stops right after it, where it stops when the loop runs pass by pass (the reference: a silent
// read observer besides, which shuts the shortcut, and the record forgotten).
TEST(ObservedLoop, StopsAtAWatchedInstructionOfARecordedLoop) {
    std::vector<uint8_t> padRoutine = {0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x2F,
                                       0xE6, 0x0F, 0xE0, 0x80, 0x3E, 0x30, 0xE0, 0x00, 0xC9};
    std::vector<uint8_t> breakRoutine = padRoutine;
    breakRoutine.insert(breakRoutine.begin() + 4, 0x40);  // LD B,B at 0x0184
    struct Case {
        const char* what;
        const std::vector<uint8_t>& routine;
        bool ldbb;      // else pc=0x0184
        int32_t start;  // a PC of the pass past the watched instruction
    };
    const Case cases[] = {
        {"pc= in the routine", padRoutine, false, 0x0186},
        {"LD B,B in the routine", breakRoutine, true, 0x0185},
    };
    static uint8_t map[IMAGE_SIZE];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Snapshot end[2];
        for (int shortcut = 0; shortcut < 2; ++shortcut) {
            startMachine();
            loopRecord = LoopRecord{};
            loopWatch = LoopWatch{};
            host = Host{};
            placeBytes(0x0100, {0x31, 0xF0, 0xDF,  // LD SP,0xDFF0
                                0xCD, 0x80, 0x01,  // 0x0103 CALL 0x0180
                                0xF0, 0x80,        // LDH A,(0x80)
                                0xE6, 0x09,        // AND 0x09
                                0x28, 0xF7});      // JR Z,0x0103
            std::copy(c.routine.begin(), c.routine.end(), machine.memory + 0x0180);
            machine.PC = 0x0100;
            execute(5000);
            if (loopRecording) {
                ASSERT_TRUE(loopRecord.standing);
            }
            if (shortcut == 0) {
                loopRecord = LoopRecord{};
            }
            while (machine.PC != c.start) {
                execute(INT32_MIN);  // one instruction
            }
            std::memset(map, 0, sizeof map);
            map[0x0184] = c.ldbb ? 0 : 1;
            host.watch.active = true;
            host.watch.ldbb = c.ldbb;
            host.watch.addressCount = c.ldbb ? 0 : 1;
            host.watch.address[0] = 0x0184;
            host.watch.addressMap = map;
            host.watch.stopOnHit = true;
            host.dataRead = shortcut == 0 ? ignoreWrite : nullptr;
            machine.cycles = 0;
            executeObserved(5000);
            EXPECT_TRUE(host.watch.stopped);
            end[shortcut] = snapshot();
            host = Host{};
        }
        EXPECT_TRUE(end[0] == end[1]);
    }
}
