// The waiting-loop shortcut: a short loop closed by a conditional relative jump back, seen standing
// still, has the passes that fit the slice added at once. execute shows it each relative jump
// through watchLoop while the watch is open; everything else of the shortcut lives here.
#pragma once

#include <cstdint>

#include "machine/host.h"

// A short loop closed by a conditional relative jump back stands still when each pass reads the
// same bytes and leaves every register and flag as it found them: every later pass repeats it
// exactly until the budget is reached, and its passes are then added at once. It is recognised at
// the jump, before the jump runs, on two arrivals in a row (watchLoop):
//   1. the jump goes back, and the passage from its target to the jump holds only pure
//      instructions (pureLength: no memory write, no jump, no change of ime, no HALT or STOP): the
//      registers, flags, P1 and spare are noted;
//   2. the same jump is reached next with the same registers, flags and P1. A jump not taken in
//      between forgets the note (forgetNotedJump), so the jump was taken and the passage ran
//      straight through once. It wrote nothing but P1 (reading P1 stores the latch it returns),
//      which is as it was, so the image is as it was too: every later pass starts from the same
//      state and costs the same as that one.
// Nothing else can change the state inside a slice (interrupts, keys and the scheduler act between
// slices). The whole passes that keep the count within the budget are added, and the jump runs
// from there as usual, the loop going on instruction by instruction for the rest of the slice. The
// watch closes for the rest of the slice once a loop is added, found not pure or moving on, or
// after a few arrivals, so a busy program pays for it a few times a slice at most.
//
// Built with PELMORA_NO_LOOP_SHORTCUT (CMake: -DPELMORA_LOOP_SHORTCUT=OFF), execute never calls
// the watch and runs every pass instruction by instruction: the plain run the shortcut is compared
// against.

// The length of each instruction that is pure as above, 0 for the others. 0xCB counts as pure
// here; the second byte decides (BIT and the register operations are pure).
extern const uint8_t pureLength[256];

// The longest passage watched, from the jump's target to the jump, in bytes.
constexpr uint32_t MAX_WATCHED_LOOP_BYTES = 32;

// The instructions of one pass of the loop from target to the jump at jump (both 16-bit), the jump
// counted, when every instruction before the jump is pure and the last one ends exactly on it;
// else 0. The passage must lie below P1, so that the P1 store of a read never falls on its code.
int32_t pureLoopLength(const uint8_t* memory, uint32_t target, uint32_t jump);

// No jump found impure yet. PC may hold -1 (code at 0xFFFF), but a passage there is never watched.
constexpr int32_t NO_JUMP = -1;

// The watch's state, in the machine's memory rather than execute's locals, which leaves the host
// registers to the CPU copy.
struct LoopWatch {
    bool open = true;
    bool noted = false;            // a jump's arrival is noted; a jump not taken since forgets it
    int32_t arrivals = 0;          // at jumps, in this slice
    int32_t jump = NO_JUMP;        // PC of the noted jump
    int32_t impureJump = NO_JUMP;  // the last jump found not pure or not standing, kept across slices
    int32_t length = 0;            // instructions per pass
    int32_t differences = 0;       // second passes that differed from the noted one
    // Set while executeObserved runs a slice whose data writes somebody observes (see
    // observeLoopWatch): a loop that writes is never added at once then.
    bool writesObserved = false;
    int64_t spare = 0;
    int32_t SP = 0;
    uint8_t A = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
    uint8_t flagZ = 0, flagC = 0, flagN = 0, flagH = 0, p1 = 0;
};
extern LoopWatch loopWatch;

// The CPU copy's fields at the jump, handed to watchLoop through memory: passed as arguments they
// would claim the argument registers throughout the instruction loop. Volatile, so that the
// compiler stores them one by one instead of packing them into one wide store, which it would
// prepare at every dispatch.
struct LoopArrival {
    int32_t SP;
    uint8_t A, B, C, D, E, H, L, flagZ, flagC;
};
extern volatile LoopArrival loopArrival;

// executeObserved's slices, after openLoopWatch: while reads are observed the watch stays shut,
// since the passes it adds at once would hide their reads from the observer; while writes are
// observed it only takes loops that write nothing (today's pure loops; a shortcut for loops that
// write must look at writesObserved and leave those loops alone, as each of their writes must be
// shown). A waiting HALT, a STOP and a jump to itself access no data and are always taken.
inline void observeLoopWatch() {
    loopWatch.writesObserved = host.dataWritten != nullptr || host.soundWritten != nullptr;
    if (host.dataRead != nullptr) {
        loopWatch.open = false;
    }
}

// Opens the watch for a new slice (or a count started again).
inline void openLoopWatch() {
    loopWatch.open = true;
    loopWatch.noted = false;
    loopWatch.arrivals = 0;
}

// A conditional jump was not taken: whatever jump was noted (at any PC, -1 included) did not close
// a pass that ran straight through.
inline void forgetNotedJump() {
    loopWatch.noted = false;
}

// Called at a relative jump at jump, before it runs, the CPU copy's fields in loopArrival, flagN
// and flagH in machine; spare is budget - cycles - 1 as execute counts it. Returns spare, less the
// passes added at once. Out of line, so that the instruction loop keeps its fields in host
// registers as they are.
int64_t watchLoop(int32_t jump, int64_t spare, const uint8_t* memory);
