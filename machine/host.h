// The host record: what a program hangs on the machine to listen to it or watch it. Nothing in
// here is machine state: a save state, a rewind step or a reset neither keeps nor replaces it, so a
// hook set before a state is loaded stays set.
#pragma once

#include <cstdint>

// Instructions the host watches for (pelmora-headless's pc= and ldbb conditions). While active,
// the frame scheduler runs every slice through executeWatched, which notes each watched
// instruction before it runs; otherwise nothing looks at them.
constexpr int MAX_WATCHED_ADDRESSES = 16;
struct InstructionWatch {
    bool active = false;
    bool ldbb = false;  // watch for LD B,B (0x40), the customary software breakpoint
    int32_t addressCount = 0;
    uint32_t address[MAX_WATCHED_ADDRESSES] = {};  // 16-bit addresses of instructions to note
    // Noted since the host last cleared them.
    bool ldbbRan = false;
    bool addressRan[MAX_WATCHED_ADDRESSES] = {};
};

struct Host {
    // The host's ear on the link port: called with the byte in SB when a value with bit 7 set is
    // written to SC through the bus. Null: nobody listens. It changes nothing in the machine.
    void (*serialSent)(uint8_t value) = nullptr;

    // Instructions the host watches for; inactive unless it asks.
    InstructionWatch watch;

    // While the watch is active, executeWatched calls beforeInstruction with the 16-bit address of
    // each instruction before it runs, and afterInstruction once it has run, with its cost and the
    // times it ran (more than once only for a HALT that waits: it then stands for the rest of the
    // slice). Null: not called. The debugging tools (trace, profiler, coverage, debug messages,
    // breakpoints) are built on them.
    void (*beforeInstruction)(uint32_t pc) = nullptr;
    void (*afterInstruction)(uint32_t pc, int32_t cycles, int32_t passes) = nullptr;

    // Set by a hook to stop the slice at an instruction boundary: executeWatched returns before the
    // instruction beforeInstruction was called for, or after the one afterInstruction was called
    // for, with cycles short of the budget. The host clears it before it goes on.
    bool stopRequested = false;
};

extern Host host;
