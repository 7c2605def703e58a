// The instruction loop: one dispatch on the opcode byte per instruction, then the budget test.
// Costs are the emulator's own units, not the SM83's machine cycles, and several flag rules differ
// from the SM83 on purpose (see cpu/alu.h).
//
// The dispatch jumps through a table of label addresses (the GCC and Clang extension) so that
// every row ends in its own indirect jump; with PELMORA_SWITCH_DISPATCH, or another compiler, the
// same rows are the cases of a plain switch.
//
// The rows are compiled several times: execute, the plain loop; executeObserved, the same rows over
// an ObservedCpu whose data accesses are shown to the host's observers (machine/host.h) and which
// ends the slice after the instruction during which the host asked to stop, or over a ListeningCpu
// when the sound unit alone listens (only its writes shown); executeBreaking, the plain rows that
// only end the slice before an instruction at a break address (as the observed build does too);
// and executeCounting. Nothing of the others reaches the first: every difference is a constant there.
#include <type_traits>

#include "cpu/alu.h"
#include "cpu/cbInstructions.h"
#include "cpu/cpu.h"
#include "cpu/waitingLoop.h"
#include "machine/bus.h"
#include "machine/host.h"
#include "machine/machine.h"

#if !defined(PELMORA_SWITCH_DISPATCH) && !defined(__GNUC__)
#define PELMORA_SWITCH_DISPATCH 1
#endif

// The waiting-loop shortcut (cpu/waitingLoop.h) is on unless the build says otherwise; off, its
// hooks below fold away and every pass runs instruction by instruction.
#ifdef PELMORA_NO_LOOP_SHORTCUT
constexpr bool LOOP_SHORTCUT = false;
#else
constexpr bool LOOP_SHORTCUT = true;
#endif

#ifdef PELMORA_COUNT_INSTRUCTIONS
uint64_t emulatedInstructions = 0;
#define COUNT_PASSES(n) (emulatedInstructions += static_cast<uint64_t>(n))
#else
#define COUNT_PASSES(n) ((void)0)
#endif

namespace {

// A loop that stands still (a waiting HALT, a STOP, a jump to itself) would add the same cost on
// every pass until the budget is reached. Add those passes at once: the slice ends exactly where
// the instruction-by-instruction loop would leave it. Called after the first pass has been
// counted; spare is what the budget allows before it is reached (see execute).
inline void finishSpin(int64_t& spare, int32_t cost) {
    if (spare >= 0) {
        int64_t passes = (spare + cost) / cost;
        COUNT_PASSES(passes);
        spare -= passes * cost;
    }
}

// HALT waits (stays on itself) with ime 1 until a request for an enabled source is in IF.
inline bool haltWaits(uint8_t ime, const uint8_t* memory) {
    return ime != 0 && (memory[IF] & memory[IE]) == 0;
}

// The 32-bit cycle count that spare stands for (see execute); it wraps like the count it is.
inline int32_t cyclesFromSpare(int32_t budget, int64_t spare) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(budget) - spare - 1));
}

// ---------------------------------------------------------------------------------------------
// The observed build's CPU copy: the same fields, and what it takes to show the machine as it
// stands to an observer in the middle of a slice (the count runs as spare until the slice ends).
struct ObservedCpu : Cpu {
    explicit ObservedCpu(Machine& s) : Cpu(s) {}
    int32_t budget = 0;
    const int64_t* spare = nullptr;
};

// Stores the copy back before an observer is called, so that it sees the registers with PC on the
// accessing instruction (its operation part done: flags of INC (HL), HL of LD (HL+),A may already
// have moved) and cycles as they stood before it. The observer changes nothing in the machine, so
// nothing is loaded back.
[[gnu::noinline]] void showCpu(const ObservedCpu& m) {
    storeCpu(m);
    machine.cycles = cyclesFromSpare(m.budget, *m.spare);
}

// The observed data accesses: the read shown after it (with the value it gave), the write before
// it (the image still holds the old byte), each to whoever listens.
inline uint8_t readByte(const ObservedCpu& m, uint32_t address) {
    uint8_t value = ::readByte(m.memory, address);
    if (host.dataRead != nullptr) {
        showCpu(m);
        host.dataRead(address, value);
    }
    return value;
}
inline void writeByte(const ObservedCpu& m, uint32_t address, uint8_t value) {
    bool sound = address >= SOUND_FIRST && address <= SOUND_LAST && host.soundWritten != nullptr;
    if (host.dataWritten != nullptr || sound) {
        showCpu(m);
        if (host.dataWritten != nullptr) {
            host.dataWritten(address, value);
        }
        if (sound) {
            host.soundWritten(address, value);
        }
    }
    ::writeByte(m.memory, address, value);
}

// The listening build's CPU copy, for slices in which the sound unit alone listens: it is shown
// the writes to the sound registers with cycles as they stood before each (the frame's position),
// and nothing else; nothing can ask this build to stop inside a slice. Only the count is handed
// over, so that the copy stays in host registers as the plain build's does.
struct ListeningCpu : Cpu {
    explicit ListeningCpu(Machine& s) : Cpu(s) {}
    int32_t budget = 0;
    const int64_t* spare = nullptr;
};

[[gnu::noinline]] void hearSoundWrite(uint32_t address, uint8_t value, int32_t cycles) {
    machine.cycles = cycles;
    host.soundWritten(address, value);
}

inline void writeByte(const ListeningCpu& m, uint32_t address, uint8_t value) {
    if (address >= SOUND_FIRST && address <= SOUND_LAST) {
        hearSoundWrite(address, value, cyclesFromSpare(m.budget, *m.spare));
    }
    ::writeByte(m.memory, address, value);
}

}  // namespace

// How each row ends: STEP(s, k) steps PC by s and costs k; COST(k) costs k where the row has set
// PC itself; SPIN(k) costs k and adds at once the passes that a standing-still loop would repeat
// until the budget is reached. Then the next instruction, or the end of the slice.
#ifdef PELMORA_SWITCH_DISPATCH
#define OPCODE(n) case n:
#define NEXT_INSTRUCTION break
#else
#define OPCODE(n) op_##n:
#define NEXT_INSTRUCTION                                          \
    COUNT_LAST;                                                   \
    if (spare < 0 || STOP_ASKED) goto sliceEnd; /* budget test */ \
    BREAK_BEFORE(goto sliceEnd);                                  \
    WATCH_INSTRUCTION;                                            \
    COUNT_NEXT;                                                   \
    goto* table[imageByte(m, m.PC)]
#endif
// COUNT_NEXT notes the instruction about to run (its address, opcode, SP and spare), COUNT_LAST
// hands it to host.instructionCounted once it has run, with its cost (what spare went down by) and
// its passes (more than one for a loop standing still, whose passes were added at once); nothing
// but in the counting build.
#define COUNT_NEXT                                                    \
    if (counting) {                                                   \
        countPC = m.PC, countOp = imageByte(m, m.PC), countSP = m.SP; \
        countSpare = spare, countExtra = 0;                           \
    }
#define COUNT_LAST \
    if (counting) countInstruction(countPC, countOp, countSP, countSpare - spare, 1 + countExtra, m.SP, m.PC)
#define STEP(s, k)        \
    {                     \
        m.PC += s;        \
        spare -= k;       \
        COUNT_PASSES(1);  \
        NEXT_INSTRUCTION; \
    }
#define COST(k)           \
    {                     \
        spare -= k;       \
        COUNT_PASSES(1);  \
        NEXT_INSTRUCTION; \
    }
// NOT_TAKEN(s, k): a conditional jump not taken, stepping PC by s and costing k; it forgets the
// loop watch's noted jump (whatever its PC: -1 is a PC too).
#define NOT_TAKEN(s, k)        \
    {                          \
        if (LOOP_SHORTCUT) {   \
            forgetNotedJump(); \
        }                      \
        STEP(s, k);            \
    }
// WATCH_AT_JUMP: shows a relative jump to the loop watch while it is open. With label addresses the
// jumps are dispatched through watchAtJump below the rows instead (watchingDispatch), so the rows
// carry no test of their own.
#ifdef PELMORA_SWITCH_DISPATCH
#define WATCH_AT_JUMP                      \
    if (LOOP_SHORTCUT && loopWatch.open) { \
        WATCH_ARRIVAL;                     \
    }
#else
#define WATCH_AT_JUMP
#endif
// WATCH_ARRIVAL: hands the CPU copy to watchLoop at the jump at PC and takes back spare.
#define HAND_OVER_COPY                                                                          \
    loopArrival.A = m.A, loopArrival.B = m.B, loopArrival.C = m.C, loopArrival.D = m.D;         \
    loopArrival.E = m.E, loopArrival.H = m.H, loopArrival.L = m.L, loopArrival.flagZ = m.flagZ; \
    loopArrival.flagC = m.flagC, loopArrival.SP = m.SP
#define WATCH_ARRIVAL \
    HAND_OVER_COPY;   \
    spare = watchLoop(m.PC, spare, m.memory)
// A loop standing still on a break address runs one pass at a time, each stopped before; a
// waiting HALT (HALT_SPIN) is one instruction to the end of the slice, there as well.
#define SPIN(k) SPIN_PASSES(k, !BREAK_AT(m.PC))
#define HALT_SPIN(k) SPIN_PASSES(k, true)
#define SPIN_PASSES(k, addAtOnce)                       \
    {                                                   \
        spare -= k;                                     \
        COUNT_PASSES(1);                                \
        if (!STOP_ASKED && (addAtOnce)) {               \
            const int64_t beforeSpin = spare;           \
            finishSpin(spare, k);                       \
            if (counting) {                             \
                countExtra += (beforeSpin - spare) / k; \
            }                                           \
        }                                               \
        NEXT_INSTRUCTION;                               \
    }
// STOP_ASKED: the observed build ends the slice after the instruction during which the host asked
// to stop (or after the first, when it asked before); a constant false in the plain build.
#define STOP_ASKED (observed && host.stopRequested)
// BREAK_BEFORE(leave): the observed and the breaking builds end the slice before an instruction at
// one of the host's break addresses (host.breakMap), but for the pass-over of the run's first
// instruction; nothing in the plain build, nor without a map.
#define BREAK_AT(pc) (breaking && breakMap != nullptr && breakMap[static_cast<uint32_t>(pc) & 0xFFFFu] != 0)
#define BREAK_BEFORE(leave)                                  \
    if (BREAK_AT(m.PC) && stopBeforeBreak(m.PC, passOver)) { \
        leave;                                               \
    }
// SEE_CALL(target, length): the observed and the breaking builds show a call or restart about to
// be taken to whoever follows the calls (host.callSeen, when it goes elsewhere than the next
// instruction), SEE_RETURN each return-type instruction once it has run (host.returnSeen);
// nothing in the plain build, nor while nobody follows them.
#define SEE_CALL(target, length) \
    if (seeFlow) seeCall(m.PC, static_cast<uint32_t>(target), length, m.SP - 2)
#define SEE_RETURN \
    if (seeFlow) seeReturn(m.SP)
// WATCH_INSTRUCTION: the observed build notes each instruction the host watches (host.watch: its
// addresses, LD B,B) before it runs, and with stopOnHit asks to stop after it; nothing in the plain
// build, nor while the watch is off.
#define WATCH_INSTRUCTION                                                                                    \
    if (observed && watchMap != nullptr &&                                                                   \
        (watchMap[static_cast<uint32_t>(m.PC) & 0xFFFFu] != 0 || (watchLdbb && imageByte(m, m.PC) == 0x40))) \
    noteWatchedInstruction(m.PC)

namespace {

// A watched instruction is about to run (WATCH_INSTRUCTION): noted in host.watch as executeWatched
// notes it, and with stopOnHit the slice ends after it.
[[gnu::noinline]] void noteWatchedInstruction(int32_t pc) {
    InstructionWatch& w = host.watch;
    const uint32_t at = static_cast<uint32_t>(pc) & 0xFFFFu;
    bool hit = false;
    for (int32_t i = 0; i < w.addressCount; ++i) {
        if (w.address[i] == at) {
            w.addressRan[i] = true;
            hit = true;
        }
    }
    if (w.ldbb && machine.memory[at] == 0x40) {  // LD B,B
        w.ldbbRan = true;
        hit = true;
    }
    if (hit && w.stopOnHit) {
        w.stopped = true;
        w.stopAddress = at;
        host.stopRequested = true;
    }
}

// An instruction at a break address is about to run (BREAK_BEFORE): the one the run passes over
// (passOver, then -1), or the stop, noted in host as machine/host.h says. True for a stop.
[[gnu::noinline]] bool stopBeforeBreak(int32_t pc, int32_t& passOver) {
    const int32_t at = static_cast<int32_t>(static_cast<uint32_t>(pc) & 0xFFFFu);
    if (at == passOver) {
        passOver = -1;
        return false;
    }
    if (host.breakReached != nullptr && !host.breakReached(static_cast<uint32_t>(at))) {
        return false;
    }
    host.breakStopped = true;
    host.breakAddress = static_cast<uint32_t>(at);
    host.breakPassOver = at;
    host.stopRequested = true;
    return true;
}

// A call about to be taken (SEE_CALL), shown to host.callSeen as machine/host.h says.
[[gnu::noinline]] void seeCall(int32_t pc, uint32_t target, int32_t length, int32_t sp) {
    const uint32_t site = static_cast<uint32_t>(pc) & 0xFFFFu;
    const uint32_t function = target & 0xFFFFu;
    if (host.callSeen != nullptr && function != ((site + static_cast<uint32_t>(length)) & 0xFFFFu)) {
        host.callSeen(site, function, sp);
    }
}

[[gnu::noinline]] void seeReturn(int32_t sp) {
    if (host.returnSeen != nullptr) {
        host.returnSeen(sp);
    }
}

// An instruction has run (COUNT_LAST), shown to host.instructionCounted.
[[gnu::noinline]] void countInstruction(int32_t pc, uint8_t opcode, int32_t spBefore, int64_t cycles,
                                        int64_t passes, int32_t spAfter, int32_t next) {
    host.instructionCounted(static_cast<uint32_t>(pc) & 0xFFFFu, opcode, spBefore, cycles, passes, spAfter,
                            static_cast<uint32_t>(next) & 0xFFFFu);
}

template <bool observed, bool breaking, bool counting = false, bool listening = false>
void runInstructions(int32_t budget) {
    // Whether the data writes are heard (the listening build is the observed one for the sound
    // unit alone): the waiting-loop shortcut then takes no pass with a write the listeners hear.
    constexpr bool heard = observed || listening;
    // The waiting-loop shortcut: its recorded passes are counted address by address too
    // (cpu/waitingLoop.cpp), and it adds no pure passes while instructions are counted.
    constexpr bool shortcut = LOOP_SHORTCUT;
    // The instruction running now, for the count (see COUNT_NEXT).
    int32_t countPC = 0, countSP = 0;
    uint8_t countOp = 0;
    int64_t countSpare = 0, countExtra = 0;
    // Whether somebody follows the calls and returns (see SEE_CALL).
    const bool seeFlow = breaking && (host.callSeen != nullptr || host.returnSeen != nullptr);
    // The instruction watch, when the observed build looks after it (see WATCH_INSTRUCTION).
    const uint8_t* const watchMap = observed && host.watch.active ? host.watch.addressMap : nullptr;
    const bool watchLdbb = host.watch.ldbb;
    Machine& s = machine;
    // The break addresses (see BREAK_BEFORE), and the one the run passes over: its first
    // instruction's, when the run resumes from a stop there.
    const uint8_t* const breakMap = breaking ? host.breakMap : nullptr;
    int32_t passOver = -1;
    if (breaking && breakMap != nullptr) {
        if (host.breakPassOver == (s.PC & 0xFFFF)) {
            passOver = host.breakPassOver;
        }
        host.breakPassOver = -1;
    }
    // A slice that starts on a waiting HALT stays on it to the end (the HALT row below) and only the
    // cycle count moves, so it is counted here without loading the CPU copy.
    if (imageByte(s.PC) == 0x76 && haltWaits(s.ime, s.memory) && !STOP_ASKED && !BREAK_AT(s.PC) &&
        (!observed || watchMap == nullptr)) {
        int64_t spare = static_cast<int64_t>(budget) - s.cycles - 1 - 1;  // the first pass costs 1
        COUNT_PASSES(1);
        finishSpin(spare, 1);
        if (counting) {
            const int64_t cost = static_cast<int64_t>(budget) - s.cycles - 1 - spare;  // 1 a pass
            countInstruction(s.PC, 0x76, s.SP, cost, cost, s.SP, s.PC);
        }
        s.cycles = cyclesFromSpare(budget, spare);
        if (s.cycles >= budget) {
            return;
        }
        // A count that wrapped past 0x7FFFFFFF is still under the budget: the slice goes on below.
    }
#ifndef PELMORA_SWITCH_DISPATCH
    // A slice that starts where the last one ended from a standing loop's record, nothing changed
    // since, is ended from the record at once (cpu/waitingLoop.h).
    constexpr SliceListeners listeners = observed    ? SliceListeners::observers
                                         : listening ? SliceListeners::soundOnly
                                                     : SliceListeners::none;
    if (LOOP_SHORTCUT && loopRecord.resumeStep >= 0 && resumeSliceFromRecord<listeners>(budget)) {
        return;
    }
#endif

    // The instructions run on a local copy of the CPU fields (Cpu, cpu/cpuCopy.h), stored back on return.
    // The cycle count runs as spare = budget - cycles - 1, exact in 64 bits, so that the budget test
    // (cycles >= budget) is the sign of spare, which the host has at hand after the subtraction.
    std::conditional_t<observed, ObservedCpu, std::conditional_t<listening, ListeningCpu, Cpu>> m(machine);
    int64_t spare = static_cast<int64_t>(budget) - m.cycles - 1;
    if constexpr (heard) {
        m.budget = budget;
        m.spare = &spare;
    }
    if (shortcut) {
        openLoopWatch(budget);
        if (heard) {
            observeLoopWatch();
        }
    }
#ifndef PELMORA_SWITCH_DISPATCH
    // clang-format off
    static const void* const dispatch[256] = {
        &&op_0x00, &&op_0x01, &&op_0x02, &&op_0x03, &&op_0x04, &&op_0x05, &&op_0x06, &&op_0x07, &&op_0x08, &&op_0x09, &&op_0x0A, &&op_0x0B, &&op_0x0C, &&op_0x0D, &&op_0x0E, &&op_0x0F,
        &&op_0x10, &&op_0x11, &&op_0x12, &&op_0x13, &&op_0x14, &&op_0x15, &&op_0x16, &&op_0x17, &&op_0x18, &&op_0x19, &&op_0x1A, &&op_0x1B, &&op_0x1C, &&op_0x1D, &&op_0x1E, &&op_0x1F,
        &&op_0x20, &&op_0x21, &&op_0x22, &&op_0x23, &&op_0x24, &&op_0x25, &&op_0x26, &&op_0x27, &&op_0x28, &&op_0x29, &&op_0x2A, &&op_0x2B, &&op_0x2C, &&op_0x2D, &&op_0x2E, &&op_0x2F,
        &&op_0x30, &&op_0x31, &&op_0x32, &&op_0x33, &&op_0x34, &&op_0x35, &&op_0x36, &&op_0x37, &&op_0x38, &&op_0x39, &&op_0x3A, &&op_0x3B, &&op_0x3C, &&op_0x3D, &&op_0x3E, &&op_0x3F,
        &&op_0x40, &&op_0x41, &&op_0x42, &&op_0x43, &&op_0x44, &&op_0x45, &&op_0x46, &&op_0x47, &&op_0x48, &&op_0x49, &&op_0x4A, &&op_0x4B, &&op_0x4C, &&op_0x4D, &&op_0x4E, &&op_0x4F,
        &&op_0x50, &&op_0x51, &&op_0x52, &&op_0x53, &&op_0x54, &&op_0x55, &&op_0x56, &&op_0x57, &&op_0x58, &&op_0x59, &&op_0x5A, &&op_0x5B, &&op_0x5C, &&op_0x5D, &&op_0x5E, &&op_0x5F,
        &&op_0x60, &&op_0x61, &&op_0x62, &&op_0x63, &&op_0x64, &&op_0x65, &&op_0x66, &&op_0x67, &&op_0x68, &&op_0x69, &&op_0x6A, &&op_0x6B, &&op_0x6C, &&op_0x6D, &&op_0x6E, &&op_0x6F,
        &&op_0x70, &&op_0x71, &&op_0x72, &&op_0x73, &&op_0x74, &&op_0x75, &&op_0x76, &&op_0x77, &&op_0x78, &&op_0x79, &&op_0x7A, &&op_0x7B, &&op_0x7C, &&op_0x7D, &&op_0x7E, &&op_0x7F,
        &&op_0x80, &&op_0x81, &&op_0x82, &&op_0x83, &&op_0x84, &&op_0x85, &&op_0x86, &&op_0x87, &&op_0x88, &&op_0x89, &&op_0x8A, &&op_0x8B, &&op_0x8C, &&op_0x8D, &&op_0x8E, &&op_0x8F,
        &&op_0x90, &&op_0x91, &&op_0x92, &&op_0x93, &&op_0x94, &&op_0x95, &&op_0x96, &&op_0x97, &&op_0x98, &&op_0x99, &&op_0x9A, &&op_0x9B, &&op_0x9C, &&op_0x9D, &&op_0x9E, &&op_0x9F,
        &&op_0xA0, &&op_0xA1, &&op_0xA2, &&op_0xA3, &&op_0xA4, &&op_0xA5, &&op_0xA6, &&op_0xA7, &&op_0xA8, &&op_0xA9, &&op_0xAA, &&op_0xAB, &&op_0xAC, &&op_0xAD, &&op_0xAE, &&op_0xAF,
        &&op_0xB0, &&op_0xB1, &&op_0xB2, &&op_0xB3, &&op_0xB4, &&op_0xB5, &&op_0xB6, &&op_0xB7, &&op_0xB8, &&op_0xB9, &&op_0xBA, &&op_0xBB, &&op_0xBC, &&op_0xBD, &&op_0xBE, &&op_0xBF,
        &&op_0xC0, &&op_0xC1, &&op_0xC2, &&op_0xC3, &&op_0xC4, &&op_0xC5, &&op_0xC6, &&op_0xC7, &&op_0xC8, &&op_0xC9, &&op_0xCA, &&op_0xCB, &&op_0xCC, &&op_0xCD, &&op_0xCE, &&op_0xCF,
        &&op_0xD0, &&op_0xD1, &&op_0xD2, &&op_0xD3, &&op_0xD4, &&op_0xD5, &&op_0xD6, &&op_0xD7, &&op_0xD8, &&op_0xD9, &&op_0xDA, &&op_0xDB, &&op_0xDC, &&op_0xDD, &&op_0xDE, &&op_0xDF,
        &&op_0xE0, &&op_0xE1, &&op_0xE2, &&op_0xE3, &&op_0xE4, &&op_0xE5, &&op_0xE6, &&op_0xE7, &&op_0xE8, &&op_0xE9, &&op_0xEA, &&op_0xEB, &&op_0xEC, &&op_0xED, &&op_0xEE, &&op_0xEF,
        &&op_0xF0, &&op_0xF1, &&op_0xF2, &&op_0xF3, &&op_0xF4, &&op_0xF5, &&op_0xF6, &&op_0xF7, &&op_0xF8, &&op_0xF9, &&op_0xFA, &&op_0xFB, &&op_0xFC, &&op_0xFD, &&op_0xFE, &&op_0xFF,
    };
    // The same, but the relative jumps go through the loop watch first (watchAtJump), JR e too:
    // a loop that calls or stores may be closed by one (see recordLoopStep).
    static const void* const watchingDispatch[256] = {
        &&op_0x00, &&op_0x01, &&op_0x02, &&op_0x03, &&op_0x04, &&op_0x05, &&op_0x06, &&op_0x07, &&op_0x08, &&op_0x09, &&op_0x0A, &&op_0x0B, &&op_0x0C, &&op_0x0D, &&op_0x0E, &&op_0x0F,
        &&op_0x10, &&op_0x11, &&op_0x12, &&op_0x13, &&op_0x14, &&op_0x15, &&op_0x16, &&op_0x17, &&watchAtJump, &&op_0x19, &&op_0x1A, &&op_0x1B, &&op_0x1C, &&op_0x1D, &&op_0x1E, &&op_0x1F,
        &&watchAtJump, &&op_0x21, &&op_0x22, &&op_0x23, &&op_0x24, &&op_0x25, &&op_0x26, &&op_0x27, &&watchAtJump, &&op_0x29, &&op_0x2A, &&op_0x2B, &&op_0x2C, &&op_0x2D, &&op_0x2E, &&op_0x2F,
        &&watchAtJump, &&op_0x31, &&op_0x32, &&op_0x33, &&op_0x34, &&op_0x35, &&op_0x36, &&op_0x37, &&watchAtJump, &&op_0x39, &&op_0x3A, &&op_0x3B, &&op_0x3C, &&op_0x3D, &&op_0x3E, &&op_0x3F,
        &&op_0x40, &&op_0x41, &&op_0x42, &&op_0x43, &&op_0x44, &&op_0x45, &&op_0x46, &&op_0x47, &&op_0x48, &&op_0x49, &&op_0x4A, &&op_0x4B, &&op_0x4C, &&op_0x4D, &&op_0x4E, &&op_0x4F,
        &&op_0x50, &&op_0x51, &&op_0x52, &&op_0x53, &&op_0x54, &&op_0x55, &&op_0x56, &&op_0x57, &&op_0x58, &&op_0x59, &&op_0x5A, &&op_0x5B, &&op_0x5C, &&op_0x5D, &&op_0x5E, &&op_0x5F,
        &&op_0x60, &&op_0x61, &&op_0x62, &&op_0x63, &&op_0x64, &&op_0x65, &&op_0x66, &&op_0x67, &&op_0x68, &&op_0x69, &&op_0x6A, &&op_0x6B, &&op_0x6C, &&op_0x6D, &&op_0x6E, &&op_0x6F,
        &&op_0x70, &&op_0x71, &&op_0x72, &&op_0x73, &&op_0x74, &&op_0x75, &&op_0x76, &&op_0x77, &&op_0x78, &&op_0x79, &&op_0x7A, &&op_0x7B, &&op_0x7C, &&op_0x7D, &&op_0x7E, &&op_0x7F,
        &&op_0x80, &&op_0x81, &&op_0x82, &&op_0x83, &&op_0x84, &&op_0x85, &&op_0x86, &&op_0x87, &&op_0x88, &&op_0x89, &&op_0x8A, &&op_0x8B, &&op_0x8C, &&op_0x8D, &&op_0x8E, &&op_0x8F,
        &&op_0x90, &&op_0x91, &&op_0x92, &&op_0x93, &&op_0x94, &&op_0x95, &&op_0x96, &&op_0x97, &&op_0x98, &&op_0x99, &&op_0x9A, &&op_0x9B, &&op_0x9C, &&op_0x9D, &&op_0x9E, &&op_0x9F,
        &&op_0xA0, &&op_0xA1, &&op_0xA2, &&op_0xA3, &&op_0xA4, &&op_0xA5, &&op_0xA6, &&op_0xA7, &&op_0xA8, &&op_0xA9, &&op_0xAA, &&op_0xAB, &&op_0xAC, &&op_0xAD, &&op_0xAE, &&op_0xAF,
        &&op_0xB0, &&op_0xB1, &&op_0xB2, &&op_0xB3, &&op_0xB4, &&op_0xB5, &&op_0xB6, &&op_0xB7, &&op_0xB8, &&op_0xB9, &&op_0xBA, &&op_0xBB, &&op_0xBC, &&op_0xBD, &&op_0xBE, &&op_0xBF,
        &&op_0xC0, &&op_0xC1, &&op_0xC2, &&op_0xC3, &&op_0xC4, &&op_0xC5, &&op_0xC6, &&op_0xC7, &&op_0xC8, &&op_0xC9, &&op_0xCA, &&op_0xCB, &&op_0xCC, &&op_0xCD, &&op_0xCE, &&op_0xCF,
        &&op_0xD0, &&op_0xD1, &&op_0xD2, &&op_0xD3, &&op_0xD4, &&op_0xD5, &&op_0xD6, &&op_0xD7, &&op_0xD8, &&op_0xD9, &&op_0xDA, &&op_0xDB, &&op_0xDC, &&op_0xDD, &&op_0xDE, &&op_0xDF,
        &&op_0xE0, &&op_0xE1, &&op_0xE2, &&op_0xE3, &&op_0xE4, &&op_0xE5, &&op_0xE6, &&op_0xE7, &&op_0xE8, &&op_0xE9, &&op_0xEA, &&op_0xEB, &&op_0xEC, &&op_0xED, &&op_0xEE, &&op_0xEF,
        &&op_0xF0, &&op_0xF1, &&op_0xF2, &&op_0xF3, &&op_0xF4, &&op_0xF5, &&op_0xF6, &&op_0xF7, &&op_0xF8, &&op_0xF9, &&op_0xFA, &&op_0xFB, &&op_0xFC, &&op_0xFD, &&op_0xFE, &&op_0xFF,
    };
    // While a pass of a loop is recorded, every instruction goes through recordStep first.
    static const void* const recordingDispatch[256] = {
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
        &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep, &&recordStep,
    };
    const void* const* table = shortcut && (!observed || loopWatch.open) ? watchingDispatch : dispatch;
    // clang-format on
#endif
    for (;;) {
#ifdef PELMORA_SWITCH_DISPATCH
        do {
            BREAK_BEFORE(break);
            WATCH_INSTRUCTION;
            COUNT_NEXT;
            switch (imageByte(m, m.PC)) {
#else
        BREAK_BEFORE(goto sliceEnd);
        WATCH_INSTRUCTION;
        COUNT_NEXT;
        goto* table[imageByte(m, m.PC)];
        {
#endif
                // clang-format off
        // Legend: OPCODE(n) /* mnemonic */ operation; STEP(PC step, cost), COST(cost) or SPIN(cost).
        // ---- 0x00-0x3F: 16-bit loads, loads through pairs, INC/DEC, rotates of A, jumps relative
        OPCODE(0x00) /* NOP        */ STEP(1, 1);
        OPCODE(0x01) /* LD BC,nn   */ m.C = imageByte(m, m.PC + 1); m.B = imageByte(m, m.PC + 2); STEP(3, 3);
        OPCODE(0x02) /* LD (BC),A  */ writeByte(m, BC(m), m.A); STEP(1, 4);
        OPCODE(0x03) /* INC BC     */ incPair(m.B, m.C); STEP(1, 1);
        OPCODE(0x04) /* INC B      */ incRegister(m, m.B); STEP(1, 1);
        OPCODE(0x05) /* DEC B      */ decRegister(m, m.B); STEP(1, 1);
        OPCODE(0x06) /* LD B,n     */ m.B = immediate8(m); STEP(2, 2);
        OPCODE(0x07) /* RLCA       */ m.A = rlc(m, m.A); STEP(1, 1);
        OPCODE(0x08) { // LD (nn),SP
            writeByte(m, immediate16(m), static_cast<uint8_t>(m.SP & 0xFF));
            // The operand is read again: the first write may have changed it. nn + 1 of 0xFFFF
            // is brought back into the address space.
            writeByte(m, (immediate16(m) + 1) & 0xFFFF, static_cast<uint8_t>((m.SP & 0xFF00) >> 8));
            STEP(3, 6);
        }
        OPCODE(0x09) /* ADD HL,BC  */ addHL(m, BC(m)); STEP(1, 3);
        OPCODE(0x0A) /* LD A,(BC)  */ m.A = readByte(m, BC(m)); STEP(1, 2);
        OPCODE(0x0B) /* DEC BC     */ decPair(m.B, m.C); STEP(1, 1);
        OPCODE(0x0C) /* INC C      */ incRegister(m, m.C); STEP(1, 1);
        OPCODE(0x0D) /* DEC C      */ decRegister(m, m.C); STEP(1, 1);
        OPCODE(0x0E) /* LD C,n     */ m.C = immediate8(m); STEP(2, 2);
        OPCODE(0x0F) /* RRCA       */ m.A = rrc(m, m.A); STEP(1, 1);

        OPCODE(0x10) /* STOP       */ SPIN(1);  // PC stays on the STOP
        OPCODE(0x11) /* LD DE,nn   */ m.E = imageByte(m, m.PC + 1); m.D = imageByte(m, m.PC + 2); STEP(3, 3);
        OPCODE(0x12) /* LD (DE),A  */ writeByte(m, DE(m), m.A); STEP(1, 2);
        OPCODE(0x13) /* INC DE     */ incPair(m.D, m.E); STEP(1, 1);
        OPCODE(0x14) /* INC D      */ incRegister(m, m.D); STEP(1, 1);
        OPCODE(0x15) /* DEC D      */ decRegister(m, m.D); STEP(1, 1);
        OPCODE(0x16) /* LD D,n     */ m.D = immediate8(m); STEP(2, 2);
        OPCODE(0x17) /* RLA        */ m.A = rl(m, m.A); STEP(1, 1);
        OPCODE(0x18) { // JR e
            int32_t e = displacement(m);
            m.PC += 2 + e;
            if (e == -2) SPIN(3);  // a jump to itself
            COST(3);
        }
        OPCODE(0x19) /* ADD HL,DE  */ addHL(m, DE(m)); STEP(1, 3);
        OPCODE(0x1A) /* LD A,(DE)  */ m.A = readByte(m, DE(m)); STEP(1, 2);
        OPCODE(0x1B) /* DEC DE     */ decPair(m.D, m.E); STEP(1, 1);
        OPCODE(0x1C) /* INC E      */ incRegister(m, m.E); STEP(1, 1);
        OPCODE(0x1D) /* DEC E      */ decRegister(m, m.E); STEP(1, 1);
        OPCODE(0x1E) /* LD E,n     */ m.E = immediate8(m); STEP(2, 2);
        OPCODE(0x1F) /* RRA        */ m.A = rr(m, m.A); STEP(1, 1);

        OPCODE(0x20) /* JR NZ,e    */ WATCH_AT_JUMP if (m.flagZ == 0) { m.PC += 2 + displacement(m); COST(3); } NOT_TAKEN(2, 2);
        OPCODE(0x21) /* LD HL,nn   */ m.L = imageByte(m, m.PC + 1); m.H = imageByte(m, m.PC + 2); STEP(3, 3);
        OPCODE(0x22) /* LD (HL+),A */ writeByte(m, HL(m), m.A); incPair(m.H, m.L); m.flagN = 0; m.flagH = 0; STEP(1, 4);
        OPCODE(0x23) /* INC HL     */ incPair(m.H, m.L); STEP(1, 1);
        OPCODE(0x24) /* INC H      */ incRegister(m, m.H); STEP(1, 1);
        OPCODE(0x25) /* DEC H      */ decRegister(m, m.H); STEP(1, 1);
        OPCODE(0x26) /* LD H,n     */ m.H = immediate8(m); STEP(2, 2);
        OPCODE(0x27) /* DAA        */ daa(m); STEP(1, 1);
        OPCODE(0x28) /* JR Z,e     */ WATCH_AT_JUMP if (m.flagZ != 0) { m.PC += 2 + displacement(m); COST(3); } NOT_TAKEN(2, 2);
        OPCODE(0x29) /* ADD HL,HL  */ addHL(m, HL(m)); STEP(1, 3);
        OPCODE(0x2A) /* LD A,(HL+) */ m.A = readByte(m, HL(m)); incPair(m.H, m.L); STEP(1, 4);
        OPCODE(0x2B) /* DEC HL     */ decPair(m.H, m.L); STEP(1, 1);
        OPCODE(0x2C) /* INC L      */ incRegister(m, m.L); STEP(1, 1);
        OPCODE(0x2D) /* DEC L      */ decRegister(m, m.L); STEP(1, 1);
        OPCODE(0x2E) /* LD L,n     */ m.L = immediate8(m); STEP(2, 2);
        OPCODE(0x2F) /* CPL        */ m.A = static_cast<uint8_t>(m.A ^ 0xFF); m.flagN = 1; m.flagH = 1; STEP(1, 1);

        OPCODE(0x30) /* JR NC,e    */ WATCH_AT_JUMP if (m.flagC == 0) { m.PC += 2 + displacement(m); COST(3); } NOT_TAKEN(2, 2);
        OPCODE(0x31) /* LD SP,nn   */ m.SP = static_cast<int32_t>(immediate16(m)); STEP(3, 3);
        OPCODE(0x32) /* LD (HL-),A */ writeByte(m, HL(m), m.A); decPair(m.H, m.L); m.flagN = 0; m.flagH = 0; STEP(1, 4);
        OPCODE(0x33) /* INC SP     */ m.SP += 1; STEP(1, 1);
        OPCODE(0x34) /* INC (HL)   */ writeByte(m, HL(m), incMemoryValue(m, readByte(m, HL(m)))); STEP(1, 3);
        OPCODE(0x35) /* DEC (HL)   */ writeByte(m, HL(m), decMemoryValue(m, readByte(m, HL(m)))); STEP(1, 3);
        OPCODE(0x36) /* LD (HL),n  */ writeByte(m, HL(m), immediate8(m)); STEP(2, 3);
        OPCODE(0x37) /* SCF        */ m.flagC = 1; m.flagN = 0; m.flagH = 0; STEP(1, 1);
        OPCODE(0x38) /* JR C,e     */ WATCH_AT_JUMP if (m.flagC != 0) { m.PC += 2 + displacement(m); COST(3); } NOT_TAKEN(2, 2);
        OPCODE(0x39) /* ADD HL,SP  */ addHL(m, static_cast<uint32_t>(m.SP) & 0xFFFF); STEP(1, 3);
        OPCODE(0x3A) /* LD A,(HL-) */ m.A = readByte(m, HL(m)); decPair(m.H, m.L); STEP(1, 4);
        OPCODE(0x3B) /* DEC SP     */ m.SP -= 1; STEP(1, 1);
        OPCODE(0x3C) /* INC A      */ incRegister(m, m.A); STEP(1, 1);
        OPCODE(0x3D) /* DEC A      */ decRegister(m, m.A); STEP(1, 1);
        OPCODE(0x3E) /* LD A,n     */ m.A = immediate8(m); STEP(2, 2);
        OPCODE(0x3F) /* CCF        */ m.flagC = static_cast<uint8_t>(1 - m.flagC); m.flagN = 0; STEP(1, 1);

        // ---- 0x40-0x7F: LD dst,src, and HALT at 0x76
        OPCODE(0x40) /* LD B,B     */ STEP(1, 1);
        OPCODE(0x41) /* LD B,C     */ m.B = m.C; STEP(1, 1);
        OPCODE(0x42) /* LD B,D     */ m.B = m.D; STEP(1, 1);
        OPCODE(0x43) /* LD B,E     */ m.B = m.E; STEP(1, 1);
        OPCODE(0x44) /* LD B,H     */ m.B = m.H; STEP(1, 1);
        OPCODE(0x45) /* LD B,L     */ m.B = m.L; STEP(1, 1);
        OPCODE(0x46) /* LD B,(HL)  */ m.B = readByte(m, HL(m)); STEP(1, 2);
        OPCODE(0x47) /* LD B,A     */ m.B = m.A; STEP(1, 1);

        OPCODE(0x48) /* LD C,B     */ m.C = m.B; STEP(1, 1);
        OPCODE(0x49) /* LD C,C     */ STEP(1, 1);
        OPCODE(0x4A) /* LD C,D     */ m.C = m.D; STEP(1, 1);
        OPCODE(0x4B) /* LD C,E     */ m.C = m.E; STEP(1, 1);
        OPCODE(0x4C) /* LD C,H     */ m.C = m.H; STEP(1, 1);
        OPCODE(0x4D) /* LD C,L     */ m.C = m.L; STEP(1, 1);
        OPCODE(0x4E) /* LD C,(HL)  */ m.C = readByte(m, HL(m)); STEP(1, 2);
        OPCODE(0x4F) /* LD C,A     */ m.C = m.A; STEP(1, 1);

        OPCODE(0x50) /* LD D,B     */ m.D = m.B; STEP(1, 1);
        OPCODE(0x51) /* LD D,C     */ m.D = m.C; STEP(1, 1);
        OPCODE(0x52) /* LD D,D     */ STEP(1, 1);
        OPCODE(0x53) /* LD D,E     */ m.D = m.E; STEP(1, 1);
        OPCODE(0x54) /* LD D,H     */ m.D = m.H; STEP(1, 1);
        OPCODE(0x55) /* LD D,L     */ m.D = m.L; STEP(1, 1);
        OPCODE(0x56) /* LD D,(HL)  */ m.D = readByte(m, HL(m)); STEP(1, 2);
        OPCODE(0x57) /* LD D,A     */ m.D = m.A; STEP(1, 1);

        OPCODE(0x58) /* LD E,B     */ m.E = m.B; STEP(1, 1);
        OPCODE(0x59) /* LD E,C     */ m.E = m.C; STEP(1, 1);
        OPCODE(0x5A) /* LD E,D     */ m.E = m.D; STEP(1, 1);
        OPCODE(0x5B) /* LD E,E     */ STEP(1, 1);
        OPCODE(0x5C) /* LD E,H     */ m.E = m.H; STEP(1, 1);
        OPCODE(0x5D) /* LD E,L     */ m.E = m.L; STEP(1, 1);
        OPCODE(0x5E) /* LD E,(HL)  */ m.E = readByte(m, HL(m)); STEP(1, 2);
        OPCODE(0x5F) /* LD E,A     */ m.E = m.A; STEP(1, 1);

        OPCODE(0x60) /* LD H,B     */ m.H = m.B; STEP(1, 1);
        OPCODE(0x61) /* LD H,C     */ m.H = m.C; STEP(1, 1);
        OPCODE(0x62) /* LD H,D     */ m.H = m.D; STEP(1, 1);
        OPCODE(0x63) /* LD H,E     */ m.H = m.E; STEP(1, 1);
        OPCODE(0x64) /* LD H,H     */ STEP(1, 1);
        OPCODE(0x65) /* LD H,L     */ m.H = m.L; STEP(1, 1);
        OPCODE(0x66) /* LD H,(HL)  */ m.H = readByte(m, HL(m)); STEP(1, 2);
        OPCODE(0x67) /* LD H,A     */ m.H = m.A; STEP(1, 1);

        OPCODE(0x68) /* LD L,B     */ m.L = m.B; STEP(1, 1);
        OPCODE(0x69) /* LD L,C     */ m.L = m.C; STEP(1, 1);
        OPCODE(0x6A) /* LD L,D     */ m.L = m.D; STEP(1, 1);
        OPCODE(0x6B) /* LD L,E     */ m.L = m.E; STEP(1, 1);
        OPCODE(0x6C) /* LD L,H     */ m.L = m.H; STEP(1, 1);
        OPCODE(0x6D) /* LD L,L     */ STEP(1, 1);
        OPCODE(0x6E) /* LD L,(HL)  */ m.L = readByte(m, HL(m)); STEP(1, 2);
        OPCODE(0x6F) /* LD L,A     */ m.L = m.A; STEP(1, 1);

        OPCODE(0x70) /* LD (HL),B  */ writeByte(m, HL(m), m.B); STEP(1, 2);
        OPCODE(0x71) /* LD (HL),C  */ writeByte(m, HL(m), m.C); STEP(1, 2);
        OPCODE(0x72) /* LD (HL),D  */ writeByte(m, HL(m), m.D); STEP(1, 2);
        OPCODE(0x73) /* LD (HL),E  */ writeByte(m, HL(m), m.E); STEP(1, 2);
        OPCODE(0x74) /* LD (HL),H  */ writeByte(m, HL(m), m.H); STEP(1, 2);
        OPCODE(0x75) /* LD (HL),L  */ writeByte(m, HL(m), m.L); STEP(1, 2);
        OPCODE(0x76) { // HALT
            // With ime 0 HALT never waits, unlike the SM83. With ime 1 it stays until a request
            // for an enabled source is waiting in IF; nothing in the loop can change IF or IE, so
            // a HALT that stays spins until the slice ends.
            if (!haltWaits(m.ime, m.memory)) STEP(1, 1);
            HALT_SPIN(1);  // PC stays on the HALT
        }
        OPCODE(0x77) /* LD (HL),A  */ writeByte(m, HL(m), m.A); STEP(1, 2);

        OPCODE(0x78) /* LD A,B     */ m.A = m.B; STEP(1, 1);
        OPCODE(0x79) /* LD A,C     */ m.A = m.C; STEP(1, 1);
        OPCODE(0x7A) /* LD A,D     */ m.A = m.D; STEP(1, 1);
        OPCODE(0x7B) /* LD A,E     */ m.A = m.E; STEP(1, 1);
        OPCODE(0x7C) /* LD A,H     */ m.A = m.H; STEP(1, 1);
        OPCODE(0x7D) /* LD A,L     */ m.A = m.L; STEP(1, 1);
        OPCODE(0x7E) /* LD A,(HL)  */ m.A = readByte(m, HL(m)); STEP(1, 2);
        OPCODE(0x7F) /* LD A,A     */ STEP(1, 1);

        // ---- 0x80-0xBF: ALU on A with a register or (HL) operand
        OPCODE(0x80) /* ADD A,B    */ addA(m, m.B); STEP(1, 1);
        OPCODE(0x81) /* ADD A,C    */ addA(m, m.C); STEP(1, 1);
        OPCODE(0x82) /* ADD A,D    */ addA(m, m.D); STEP(1, 1);
        OPCODE(0x83) /* ADD A,E    */ addA(m, m.E); STEP(1, 1);
        OPCODE(0x84) /* ADD A,H    */ addA(m, m.H); STEP(1, 1);
        OPCODE(0x85) /* ADD A,L    */ addA(m, m.L); STEP(1, 1);
        OPCODE(0x86) /* ADD A,(HL) */ addA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0x87) /* ADD A,A    */ addA(m, m.A); STEP(1, 1);

        OPCODE(0x88) /* ADC A,B    */ adcA(m, m.B); STEP(1, 1);
        OPCODE(0x89) /* ADC A,C    */ adcA(m, m.C); STEP(1, 1);
        OPCODE(0x8A) /* ADC A,D    */ adcA(m, m.D); STEP(1, 1);
        OPCODE(0x8B) /* ADC A,E    */ adcA(m, m.E); STEP(1, 1);
        OPCODE(0x8C) /* ADC A,H    */ adcA(m, m.H); STEP(1, 1);
        OPCODE(0x8D) /* ADC A,L    */ adcA(m, m.L); STEP(1, 1);
        OPCODE(0x8E) /* ADC A,(HL) */ adcA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0x8F) /* ADC A,A    */ adcA(m, m.A); STEP(1, 1);

        OPCODE(0x90) /* SUB B      */ subA(m, m.B); STEP(1, 1);
        OPCODE(0x91) /* SUB C      */ subA(m, m.C); STEP(1, 1);
        OPCODE(0x92) /* SUB D      */ subA(m, m.D); STEP(1, 1);
        OPCODE(0x93) /* SUB E      */ subA(m, m.E); STEP(1, 1);
        OPCODE(0x94) /* SUB H      */ subA(m, m.H); STEP(1, 1);
        OPCODE(0x95) /* SUB L      */ subA(m, m.L); STEP(1, 1);
        OPCODE(0x96) /* SUB (HL)   */ subA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0x97) /* SUB A      */ subA(m, m.A); STEP(1, 1);

        OPCODE(0x98) /* SBC A,B    */ sbcA(m, m.B); STEP(1, 1);
        OPCODE(0x99) /* SBC A,C    */ sbcA(m, m.C); STEP(1, 1);
        OPCODE(0x9A) /* SBC A,D    */ sbcA(m, m.D); STEP(1, 1);
        OPCODE(0x9B) /* SBC A,E    */ sbcA(m, m.E); STEP(1, 1);
        OPCODE(0x9C) /* SBC A,H    */ sbcA(m, m.H); STEP(1, 1);
        OPCODE(0x9D) /* SBC A,L    */ sbcA(m, m.L); STEP(1, 1);
        OPCODE(0x9E) /* SBC A,(HL) */ sbcA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0x9F) /* SBC A,A    */ sbcA(m, m.A); STEP(1, 1);

        OPCODE(0xA0) /* AND B      */ andA(m, m.B); STEP(1, 1);
        OPCODE(0xA1) /* AND C      */ andA(m, m.C); STEP(1, 1);
        OPCODE(0xA2) /* AND D      */ andA(m, m.D); STEP(1, 1);
        OPCODE(0xA3) /* AND E      */ andA(m, m.E); STEP(1, 1);
        OPCODE(0xA4) /* AND H      */ andA(m, m.H); STEP(1, 1);
        OPCODE(0xA5) /* AND L      */ andA(m, m.L); STEP(1, 1);
        OPCODE(0xA6) /* AND (HL)   */ andA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0xA7) /* AND A      */ andA(m, m.A); STEP(1, 1);

        OPCODE(0xA8) /* XOR B      */ xorA(m, m.B); STEP(1, 1);
        OPCODE(0xA9) /* XOR C      */ xorA(m, m.C); STEP(1, 1);
        OPCODE(0xAA) /* XOR D      */ xorA(m, m.D); STEP(1, 1);
        OPCODE(0xAB) /* XOR E      */ xorA(m, m.E); STEP(1, 1);
        OPCODE(0xAC) /* XOR H      */ xorA(m, m.H); STEP(1, 1);
        OPCODE(0xAD) /* XOR L      */ xorA(m, m.L); STEP(1, 1);
        OPCODE(0xAE) /* XOR (HL)   */ xorA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0xAF) /* XOR A      */ xorA(m, m.A); STEP(1, 1);

        OPCODE(0xB0) /* OR B       */ orA(m, m.B); STEP(1, 1);
        OPCODE(0xB1) /* OR C       */ orA(m, m.C); STEP(1, 1);
        OPCODE(0xB2) /* OR D       */ orA(m, m.D); STEP(1, 1);
        OPCODE(0xB3) /* OR E       */ orA(m, m.E); STEP(1, 1);
        OPCODE(0xB4) /* OR H       */ orA(m, m.H); STEP(1, 1);
        OPCODE(0xB5) /* OR L       */ orA(m, m.L); STEP(1, 1);
        OPCODE(0xB6) /* OR (HL)    */ orA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0xB7) /* OR A       */ orA(m, m.A); STEP(1, 1);

        OPCODE(0xB8) /* CP B       */ cpA(m, m.B); STEP(1, 1);
        OPCODE(0xB9) /* CP C       */ cpA(m, m.C); STEP(1, 1);
        OPCODE(0xBA) /* CP D       */ cpA(m, m.D); STEP(1, 1);
        OPCODE(0xBB) /* CP E       */ cpA(m, m.E); STEP(1, 1);
        OPCODE(0xBC) /* CP H       */ cpA(m, m.H); STEP(1, 1);
        OPCODE(0xBD) /* CP L       */ cpA(m, m.L); STEP(1, 1);
        OPCODE(0xBE) /* CP (HL)    */ cpA(m, readByte(m, HL(m))); STEP(1, 2);
        OPCODE(0xBF) /* CP A       */ cpA(m, m.A); STEP(1, 1);

        // ---- 0xC0-0xFF: returns, jumps, calls, restarts, stack, high-page loads, immediate ALU
        OPCODE(0xC0) /* RET NZ          */ if (m.flagZ == 0) { m.PC = popWord(m); SEE_RETURN; COST(3); } SEE_RETURN; STEP(1, 1);
        OPCODE(0xC1) /* POP BC          */ m.C = imageByte(m, m.SP); m.B = imageByte(m, m.SP + 1); m.SP += 2; STEP(1, 3);
        OPCODE(0xC2) /* JP NZ,nn        */ if (m.flagZ == 0) { m.PC = static_cast<int32_t>(immediate16(m)); COST(3); } STEP(3, 3);
        OPCODE(0xC3) { // JP nn
            int32_t target = static_cast<int32_t>(immediate16(m));
            bool toItself = target == m.PC;
            m.PC = target;
            if (toItself) SPIN(3);
            COST(3);
        }
        OPCODE(0xC4) /* CALL NZ,nn      */ if (m.flagZ == 0) { SEE_CALL(immediate16(m), 3); pushWord(m, m.PC + 3); m.PC = static_cast<int32_t>(immediate16(m)); COST(5); } STEP(3, 3);
        OPCODE(0xC5) /* PUSH BC         */ pushWord(m, static_cast<int32_t>(BC(m))); STEP(1, 3);
        OPCODE(0xC6) /* ADD A,n         */ addImmediate(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xC7) /* RST 0x00        */ SEE_CALL(0x0000, 1); pushWord(m, m.PC + 1); m.PC = 0x0000; COST(3);
        OPCODE(0xC8) /* RET Z           */ if (m.flagZ != 0) { m.PC = popWord(m); SEE_RETURN; COST(3); } SEE_RETURN; STEP(1, 1);
        OPCODE(0xC9) /* RET             */ m.PC = popWord(m); SEE_RETURN; COST(3);
        OPCODE(0xCA) /* JP Z,nn         */ if (m.flagZ != 0) { m.PC = static_cast<int32_t>(immediate16(m)); COST(3); } STEP(3, 3);
        OPCODE(0xCB) { // CB prefix: the second byte picks the operation (cpu/cbInstructions.h) and its cost
            uint8_t code = imageByte(m, m.PC + 1);
            cbInstruction(m, code); STEP(2, cbCycles[code]);
        }
        OPCODE(0xCC) /* CALL Z,nn       */ if (m.flagZ != 0) { SEE_CALL(immediate16(m), 3); pushWord(m, m.PC + 3); m.PC = static_cast<int32_t>(immediate16(m)); COST(5); } STEP(3, 3);
        OPCODE(0xCD) /* CALL nn         */ SEE_CALL(immediate16(m), 3); pushWord(m, m.PC + 3); m.PC = static_cast<int32_t>(immediate16(m)); COST(5);
        OPCODE(0xCE) /* ADC A,n         */ adcImmediate(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xCF) /* RST 0x08        */ SEE_CALL(0x0008, 1); pushWord(m, m.PC + 1); m.PC = 0x0008; COST(3);

        OPCODE(0xD0) /* RET NC          */ if (m.flagC == 0) { m.PC = popWord(m); SEE_RETURN; COST(3); } SEE_RETURN; STEP(1, 1);
        OPCODE(0xD1) /* POP DE          */ m.E = imageByte(m, m.SP); m.D = imageByte(m, m.SP + 1); m.SP += 2; STEP(1, 3);
        OPCODE(0xD2) /* JP NC,nn        */ if (m.flagC == 0) { m.PC = static_cast<int32_t>(immediate16(m)); COST(3); } STEP(3, 3);
        OPCODE(0xD3) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xD4) /* CALL NC,nn      */ if (m.flagC == 0) { SEE_CALL(immediate16(m), 3); pushWord(m, m.PC + 3); m.PC = static_cast<int32_t>(immediate16(m)); COST(5); } STEP(3, 3);
        OPCODE(0xD5) /* PUSH DE         */ pushWord(m, static_cast<int32_t>(DE(m))); STEP(1, 3);
        OPCODE(0xD6) /* SUB n           */ subImmediate(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xD7) /* RST 0x10        */ SEE_CALL(0x0010, 1); pushWord(m, m.PC + 1); m.PC = 0x0010; COST(3);
        OPCODE(0xD8) /* RET C           */ if (m.flagC != 0) { m.PC = popWord(m); SEE_RETURN; COST(3); } SEE_RETURN; STEP(1, 1);
        OPCODE(0xD9) /* RETI            */ m.PC = popWord(m); m.ime = 1; SEE_RETURN; COST(4);
        OPCODE(0xDA) /* JP C,nn         */ if (m.flagC != 0) { m.PC = static_cast<int32_t>(immediate16(m)); COST(3); } STEP(3, 3);
        OPCODE(0xDB) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xDC) /* CALL C,nn       */ if (m.flagC != 0) { SEE_CALL(immediate16(m), 3); pushWord(m, m.PC + 3); m.PC = static_cast<int32_t>(immediate16(m)); COST(5); } STEP(3, 3);
        OPCODE(0xDD) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xDE) /* SBC A,n         */ sbcImmediate(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xDF) /* RST 0x18        */ SEE_CALL(0x0018, 1); pushWord(m, m.PC + 1); m.PC = 0x0018; COST(3);

        OPCODE(0xE0) /* LD (0xFF00+n),A */ writeByte(m, 0xFF00u + immediate8(m), m.A); STEP(2, 4);
        OPCODE(0xE1) /* POP HL          */ m.L = imageByte(m, m.SP); m.H = imageByte(m, m.SP + 1); m.SP += 2; STEP(1, 3);
        OPCODE(0xE2) /* LD (0xFF00+C),A */ writeByte(m, 0xFF00u + m.C, m.A); STEP(1, 4);
        OPCODE(0xE3) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xE4) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xE5) /* PUSH HL         */ pushWord(m, static_cast<int32_t>(HL(m))); STEP(1, 3);
        OPCODE(0xE6) /* AND n           */ andA(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xE7) /* RST 0x20        */ SEE_CALL(0x0020, 1); pushWord(m, m.PC + 1); m.PC = 0x0020; COST(3);
        OPCODE(0xE8) /* ADD SP,e        */ m.SP += displacement(m); STEP(2, 3);  // no flag changes
        OPCODE(0xE9) /* JP HL           */ m.PC = static_cast<int32_t>(HL(m)); COST(1);
        OPCODE(0xEA) /* LD (nn),A       */ writeByte(m, immediate16(m), m.A); STEP(3, 4);
        OPCODE(0xEB) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xEC) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xED) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xEE) /* XOR n           */ xorA(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xEF) /* RST 0x28        */ SEE_CALL(0x0028, 1); pushWord(m, m.PC + 1); m.PC = 0x0028; COST(3);

        OPCODE(0xF0) /* LD A,(0xFF00+n) */ m.A = readByte(m, 0xFF00u + immediate8(m)); STEP(2, 4);
        OPCODE(0xF1) { // POP AF
            uint8_t f = imageByte(m, m.SP);
            m.flagZ = (f >> 7) & 1; m.flagN = (f >> 6) & 1; m.flagH = (f >> 5) & 1; m.flagC = (f >> 4) & 1;
            m.A = imageByte(m, m.SP + 1); m.SP += 2; STEP(1, 3);
        }
        OPCODE(0xF2) /* LD A,(0xFF00+C) */ m.A = readByte(m, 0xFF00u + m.C); STEP(1, 3);
        OPCODE(0xF3) /* DI              */ m.ime = 0; STEP(1, 1);
        OPCODE(0xF4) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xF5) { // PUSH AF: F exists only here, on the stack
            int32_t f = m.flagZ << 7 | m.flagN << 6 | m.flagH << 5 | m.flagC << 4;
            pushWord(m, m.A << 8 | f); STEP(1, 3);
        }
        OPCODE(0xF6) /* OR n            */ orA(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xF7) /* RST 0x30        */ SEE_CALL(0x0030, 1); pushWord(m, m.PC + 1); m.PC = 0x0030; COST(3);
        OPCODE(0xF8) /* LD HL,SP+e      */ setHL(m, static_cast<uint32_t>(m.SP + displacement(m))); STEP(2, 4);  // no flag changes
        OPCODE(0xF9) /* LD SP,HL        */ m.SP = static_cast<int32_t>(HL(m)); STEP(1, 1);
        OPCODE(0xFA) /* LD A,(nn)       */ m.A = readByte(m, immediate16(m)); STEP(3, 4);
        OPCODE(0xFB) /* EI              */ m.ime = 1; STEP(1, 1);  // no delay of one instruction
        OPCODE(0xFC) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xFD) /* undefined: NOP  */ STEP(1, 1);
        OPCODE(0xFE) /* CP n            */ cpA(m, immediate8(m)); STEP(2, 2);
        OPCODE(0xFF) /* RST 0x38        */ SEE_CALL(0x0038, 1); pushWord(m, m.PC + 1); m.PC = 0x0038; COST(3);
                // clang-format on
            }
#ifdef PELMORA_SWITCH_DISPATCH
            COUNT_LAST;
        } while (spare >= 0 && !STOP_ASKED);
#else
    watchAtJump:
        // The relative jumps, while the watch is open: the watch, then the jump's own row.
        if (m.PC == loopWatch.impureJump && --loopWatch.impureWait >= 0) {
            loopWatch.open = false;  // as watchLoop would, without the call
            table = dispatch;
            goto* dispatch[imageByte(m, m.PC)];
        }
        WATCH_ARRIVAL;
        goto afterWatch;
    recordStep:
        // Each instruction of a pass being recorded, before it runs (cpu/waitingLoop.h).
        HAND_OVER_COPY;
        spare = recordLoopStep(m.PC, spare, m.memory);
    afterWatch:
        if (loopRecord.moved) {
            goto recordedEnd;
        }
        table = !shortcut              ? dispatch
                : loopRecord.recording ? recordingDispatch
                : loopWatch.open       ? watchingDispatch
                                       : dispatch;
        goto* dispatch[imageByte(m, m.PC)];
    recordedEnd:
        // The slice ended on an instruction of a recorded pass, whose fields watchLoop or
        // recordLoopStep has stored in machine (only where the count does not wrap).
        loopRecord.moved = false;
        machine.cycles = cyclesFromSpare(budget, spare);
        goto storedBack;
    sliceEnd:
#endif
        // cycles is a 32-bit count that wraps: a slice that ran past 0x7FFFFFFF has wrapped to a
        // negative count, which is still under the budget, so the slice goes on from there.
        m.cycles = cyclesFromSpare(budget, spare);
        if (m.cycles >= budget || STOP_ASKED || (breaking && host.stopRequested)) {
            break;  // (a break stop comes here in the build that does not observe too)
        }
        spare = static_cast<int64_t>(budget) - m.cycles - 1;
        if (shortcut) {
            openLoopWatch(budget);  // its spare counted from the old start
            if (heard) {
                observeLoopWatch();
            }
#ifndef PELMORA_SWITCH_DISPATCH
            table = !observed || loopWatch.open ? watchingDispatch : dispatch;
#endif
        }
    }
    storeCpu(m);
#ifndef PELMORA_SWITCH_DISPATCH
storedBack:
#endif
    if (shortcut && heard) {
        loopWatch.dataWritesObserved = false;
        loopWatch.soundWritesObserved = false;
        loopWatch.instructionsWatched = false;
    }
}

}  // namespace

void execute(int32_t budget) {
    runInstructions<false, false>(budget);
}

void executeObserved(int32_t budget) {
    // Without break addresses or anybody following calls, the build without those tests does the
    // same (the sound unit alone listening, a write= condition): a few instructions less each.
    if (host.breakMap == nullptr && host.callSeen == nullptr && host.returnSeen == nullptr) {
        runInstructions<true, false>(budget);
    } else {
        runInstructions<true, true>(budget);
    }
}

void executeListening(int32_t budget) {
    runInstructions<false, false, false, true>(budget);
}

void executeBreaking(int32_t budget) {
    runInstructions<false, true>(budget);
}

void executeCounting(int32_t budget) {
    runInstructions<false, true, true>(budget);
}
