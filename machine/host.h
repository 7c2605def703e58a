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
};

extern Host host;
