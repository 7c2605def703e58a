// Stops before the instructions at break addresses (host.breakMap): each stop leaves the machine
// exactly where a hook that stops before the instruction, one instruction at a time, leaves it, and
// a run resumed from a stop runs that instruction first and ends as one that never stopped.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/cpu.h"
#include "machine/host.h"
#include "testMachine.h"
#include "video/video.h"

namespace {

// A VBlank handler that counts frames in 0xC100, and a main loop that calls a subroutine and then
// waits for the count to move in a loop that calls another (or, with wait = HALT, in a HALT first;
// with STOP, it stands there).
void startProgram(uint8_t wait) {
    startMachine();
    placeBytes(0x0040, {0xFA, 0x00, 0xC1,  // 0x0040 LD A,(0xC100)
                        0x3C,              // 0x0043 INC A
                        0xEA, 0x00, 0xC1,  // 0x0044 LD (0xC100),A
                        0xD9});            // 0x0047 RETI
    placeBytes(0x0100, {0xCD, 0x20, 0x01,  // 0x0100 CALL 0x0120
                        0xCD, 0x22, 0x01,  // 0x0103 CALL 0x0122
                        0xFA, 0x00, 0xC1,  // 0x0106 LD A,(0xC100)
                        0xB8,              // 0x0109 CP B
                        0x28, 0xF7,        // 0x010A JR Z,0x0103
                        0x47,              // 0x010C LD B,A
                        wait,              // 0x010D HALT, STOP or NOP
                        0x18, 0xF0});      // 0x010E JR 0x0100
    placeBytes(0x0120, {0x0C,              // 0x0120 INC C
                        0xC9,              // 0x0121 RET
                        0xC9});            // 0x0122 RET
    machine.PC = 0x0100;
    machine.ime = 1;
    machine.memory[IE] = INT_VBLANK;
}

// The machine at a stop, the writable part of the image as a checksum (a stop comes at every pass
// of the waiting loop).
struct Point {
    std::vector<int64_t> fields;
    bool operator==(const Point& o) const {
        return fields == o.fields;
    }
};
Point pointNow() {
    const Machine& m = machine;
    uint64_t sum = 14695981039346656037u;  // FNV-1a
    for (uint32_t i = 0xC000; i < IMAGE_SIZE; ++i) {
        sum = (sum ^ m.memory[i]) * 1099511628211u;
    }
    return {{m.A, m.B, m.C, m.D, m.E, m.H, m.L, m.PC, m.SP, m.flagZ, m.flagN, m.flagH, m.flagC, m.ime,
             m.cycles, m.frameSlice, m.frameStopped, static_cast<int64_t>(sum)}};
}

// The one-instruction-at-a-time reference: a hook before each instruction that stops at the
// address, passing over it once when the run resumes there.
uint8_t breaks[IMAGE_SIZE];
int64_t passedAt = -1;
int64_t stoppedAt = -1;
void stopBefore(uint32_t pc) {
    const bool passed = passedAt == pc;
    passedAt = -1;
    if (breaks[pc] != 0 && !passed) {
        stoppedAt = pc;
        host.stopRequested = true;
    }
}
void ignoreWrite(uint32_t, uint8_t) {}

constexpr size_t MAX_STOPS = 20000;  // the run is cut short after these

enum Way { HOOK, BREAK_MAP, BREAK_MAP_OBSERVED, BREAK_MAP_WATCHED };

// Runs two frames the way given (after a frame without stops when late) and returns the machine
// at every stop, then at the end.
std::vector<Point> runStopping(uint8_t wait, uint32_t address, bool late, Way way) {
    startProgram(wait);
    host = Host{};
    if (late) {
        runFrame();
    }
    std::fill(std::begin(breaks), std::end(breaks), 0);
    breaks[address] = 1;
    passedAt = stoppedAt = -1;
    if (way == HOOK) {
        host.watch.active = true;
        host.beforeInstruction = stopBefore;
    } else {
        host.breakMap = breaks;
        host.dataWritten = way == BREAK_MAP_OBSERVED ? ignoreWrite : nullptr;
        host.watch.active = way == BREAK_MAP_WATCHED;
    }
    std::vector<Point> points;
    int frames = 0;
    while (frames < 2 && points.size() < MAX_STOPS) {
        runFrame();
        if (machine.frameStopped) {
            EXPECT_TRUE(host.stopRequested);
            points.push_back(pointNow());
            host.stopRequested = false;
            if (way == HOOK) {
                passedAt = stoppedAt;
            } else {
                EXPECT_TRUE(host.breakStopped);
                EXPECT_EQ(host.breakAddress, address);
                host.breakStopped = false;
            }
            EXPECT_EQ(machine.PC, static_cast<int32_t>(address));
            continue;
        }
        ++frames;
    }
    points.push_back(pointNow());
    host = Host{};
    return points;
}

}  // namespace

TEST(BreakMap, StopsWhereSingleStepsStopAndResumesAsTheyDo) {
    struct Case {
        const char* what;
        uint8_t wait;
        uint32_t address;
        bool late;  // set after a frame, when the waiting loop is known and its passes added at once
    };
    const Case cases[] = {
        {"in the waiting loop", 0x00, 0x0106, false},
        {"at the waiting loop's jump", 0x00, 0x010A, false},
        {"at a CALL's target", 0x00, 0x0120, false},
        {"at the target of the waiting loop's CALL", 0x00, 0x0122, false},
        {"in the waiting loop, set late", 0x00, 0x0106, true},
        {"at the target of the waiting loop's CALL, set late", 0x00, 0x0122, true},
        {"at the VBlank vector, a slice's first instruction", 0x00, 0x0040, false},
        {"at a waiting HALT", 0x76, 0x010D, false},
        {"at the vector, after a HALT", 0x76, 0x0040, false},
        {"at a STOP, which stands still", 0x10, 0x010D, false},
        {"never reached", 0x00, 0x3FFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startProgram(c.wait);
        runFrame();
        runFrame();
        if (c.late) {
            runFrame();
        }
        const Point plain = pointNow();
        const std::vector<Point> reference = runStopping(c.wait, c.address, c.late, HOOK);
        EXPECT_EQ(reference.size() > 1, c.address != 0x3FFF);
        for (Way way : {BREAK_MAP, BREAK_MAP_OBSERVED, BREAK_MAP_WATCHED}) {
            SCOPED_TRACE(way == BREAK_MAP ? "break map" : way == BREAK_MAP_OBSERVED ? "observed" : "watched");
            const std::vector<Point> points = runStopping(c.wait, c.address, c.late, way);
            ASSERT_EQ(points.size(), reference.size());
            for (size_t i = 0; i < points.size(); ++i) {
                ASSERT_TRUE(points[i] == reference[i]) << "stop " << i;
            }
        }
        if (reference.size() <= MAX_STOPS) {
            EXPECT_TRUE(reference.back() == plain);  // the stops change nothing
        }
    }
}
