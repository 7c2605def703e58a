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
    // With stopOnHit, an instruction noted above asks the frame to stop right after it
    // (host.stopRequested), and stopped and stopAddress say so and where, until the host clears
    // stopped.
    bool stopOnHit = false;
    bool stopped = false;
    uint32_t stopAddress = 0;
    // 65,536 bytes, not 0 at each address above (owned by the host): with it, and no per-instruction
    // hook, the frame runs the watch through executeObserved, which looks the address up before
    // each instruction instead of running them one at a time.
    const uint8_t* addressMap = nullptr;
};

// The sound registers and wave samples: the writes host.soundWritten hears.
constexpr uint32_t SOUND_FIRST = 0xFF10;
constexpr uint32_t SOUND_LAST = 0xFF3F;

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

    // Observers of the instructions' data accesses (executeObserved, cpu/cpu.h): while any is set,
    // or stopRequested is, the frame scheduler runs its slices through executeObserved. A read is
    // shown after it, with the value it gave; a write before it, with the value written, while the
    // image still holds the old byte. During the call the machine shows the registers with PC on
    // the accessing instruction and cycles as they stood before it (the frame's position in
    // video/video.h); soundWritten alone, with no other observer, is promised only the frame's
    // position (executeListening shows nothing else). An observer changes nothing in the
    // machine; it may set stopRequested (soundWritten does not).
    void (*dataRead)(uint32_t address, uint8_t value) = nullptr;
    void (*dataWritten)(uint32_t address, uint8_t value) = nullptr;
    void (*soundWritten)(uint32_t address, uint8_t value) = nullptr;  // SOUND_FIRST-SOUND_LAST only

    // Addresses to stop before: 65,536 bytes, owned by the host, not 0 at each (null: none). While
    // set, the frame runs its slices through executeObserved (or executeWatched, when the
    // per-instruction hooks above need it), which looks each instruction's address up before it
    // runs: at one, the slice ends before that instruction, with the machine as single steps leave
    // it there; breakStopped and breakAddress say where, stopRequested is set, and breakPassOver
    // holds the address, so that the resumed run runs that instruction first without stopping on
    // it again (only when it is the run's first instruction). A host that replaces the machine (a
    // state, a reset) sets breakPassOver to -1. The waiting-loop shortcut stays shut while a map
    // is set, so no pass over a break address is skipped.
    const uint8_t* breakMap = nullptr;
    // Asked first at a break address, when set: false lets the instruction run without a stop
    // (the host may clear the address in its map meanwhile); true stops as above.
    bool (*breakReached)(uint32_t pc) = nullptr;
    bool breakStopped = false;  // until the host clears it
    uint32_t breakAddress = 0;
    int32_t breakPassOver = -1;

    // The calls and returns of the instructions run by executeBreaking and executeObserved (not
    // one at a time through executeWatched, whose per-instruction hooks see them instead), for a
    // host that follows the calls in progress without looking at every instruction. callSeen: a
    // CALL or RST taken to an address other than the one after it, with the instruction's
    // address, the address called and SP once the return address is pushed. returnSeen: a RET,
    // RET cc (taken or not) or RETI, with SP after it. entrySeen: an interrupt entry (wherever
    // the frame runs), with PC where it came, the vector and SP once PC is pushed. Called as
    // they happen; they change nothing in the machine and may not ask to stop. Null: not called.
    void (*callSeen)(uint32_t site, uint32_t function, int32_t sp) = nullptr;
    void (*returnSeen)(int32_t sp) = nullptr;
    void (*entrySeen)(uint32_t site, uint32_t vector, int32_t sp) = nullptr;

    // A profiler's count of each instruction run: while set, the frame runs executeCounting (or,
    // when something observes or watches, executeWatched, which calls it too), which calls it after
    // each instruction with its address, its opcode as it was read, SP before and after it, its
    // cost, the times it ran (more than once for a waiting HALT or a loop standing on itself, whose
    // passes are added at once) and PC after it. It changes nothing in the machine. Null: off.
    void (*instructionCounted)(uint32_t pc, uint8_t opcode, int32_t spBefore, int64_t cycles, int64_t passes,
                               int32_t spAfter, uint32_t next) = nullptr;

    // Set by a hook or an observer to stop the frame at an instruction boundary: executeWatched
    // returns before the instruction beforeInstruction was called for, or after the one
    // afterInstruction was called for; executeObserved after the instruction during which an
    // observer set it. Set before runFrame, one instruction runs (none when beforeInstruction is
    // set, which stops before it). The frame then stands mid-frame and the next runFrame resumes it
    // (video/video.h). Whoever sets it clears it before the run goes on.
    bool stopRequested = false;
};

extern Host host;

// Whether the sound unit's hook is the only one set that the instruction loop must look after: no
// other observer, no stop asked, no instruction watch, break address, call follower or count.
inline bool soundListensAlone() {
    return host.soundWritten != nullptr && host.dataRead == nullptr && host.dataWritten == nullptr &&
           !host.stopRequested && !host.watch.active && host.breakMap == nullptr &&
           host.callSeen == nullptr && host.returnSeen == nullptr && host.instructionCounted == nullptr;
}

// Whether anything observes the instructions' data accesses or asks them to stop.
inline bool hostObserves() {
    return host.dataRead != nullptr || host.dataWritten != nullptr || host.soundWritten != nullptr ||
           host.stopRequested;
}
