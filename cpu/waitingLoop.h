// The waiting-loop shortcut: a loop closed by a relative jump back, seen standing still, has the
// passes that fit the slice added at once. execute shows it each relative jump through watchLoop
// while the watch is open, and each instruction of a pass being recorded through recordLoopStep;
// everything else of the shortcut lives here.
#pragma once

#include <cstddef>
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
// Where execute dispatches through label tables, a loop is recorded for a pass instead (see
// LoopRecord below), which also takes loops that write; the pure watch above then serves the
// jumps whose record was given up lately, and the switch build.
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

// A jump found impure is passed over for this many of its arrivals at the watch (one a slice at
// most), then looked at again: a loop that moved on may stand still later.
constexpr int32_t IMPURE_WAIT = 64;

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
    int32_t impureWait = 0;        // its arrivals still passed over before it is looked at again
    int32_t length = 0;            // instructions per pass
    int32_t differences = 0;       // second passes that differed from the noted one
    // Set while executeObserved runs a slice whose data writes somebody observes (see
    // observeLoopWatch): every write through the bus (dataWritesObserved), or those to the sound
    // registers (soundWritesObserved). A pass with such a write is never added at once then.
    bool dataWritesObserved = false;
    bool soundWritesObserved = false;
    // Set while executeObserved looks after the host's instruction watch (host.watch: its
    // addresses, LD B,B): a standing record with a watched instruction is not used again then.
    bool instructionsWatched = false;
    int32_t budget = 0;  // of the slice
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
// since the passes it adds at once would hide their reads from the observer. While writes are
// observed it takes no pass with a write the observers hear: host.dataWritten hears every data
// write through the bus (stores, INC (HL), the CB writes of (HL)), host.soundWritten those to
// SOUND_FIRST-SOUND_LAST. Neither hears a push, a call's return address or the latch a read of P1
// stores, so a pass whose only writes are those, or stores elsewhere than the sound registers
// while only the sound unit listens, is still added at once: the observers receive exactly the
// calls they would receive without the shortcut. A waiting HALT, a STOP and a jump to itself
// access no data and are always taken. A standing record made before the host watched one of its
// instructions is not used again while it does, as each pass must note that instruction (and may
// stop after it); a pass recorded or watched in the slice runs each of its instructions once
// before its passes are added, which notes them. Whatever the build, no loop with an instruction
// at one of the host's break addresses (host.breakMap) is taken: its jump is noted impure, as
// each pass must stop there.
inline void observeLoopWatch() {
    loopWatch.dataWritesObserved = host.dataWritten != nullptr;
    loopWatch.soundWritesObserved = host.soundWritten != nullptr;
    loopWatch.instructionsWatched = host.watch.active && host.watch.addressMap != nullptr;
    if (host.dataRead != nullptr) {
        loopWatch.open = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Loops that write only what is already there. A loop closed by a relative jump back whose
// passage is not pure (it calls, pushes, stores, selects P1) is recorded for one pass, from the
// jump back to the jump, one instruction at a time before each runs (recordLoopStep): its
// registers, flags, ime and SP, its cost so far, and every byte it touches (each instruction's own
// bytes, the bytes it reads and writes, P1 when a read stores a latch there) with the value the
// byte held when the pass began; after each instruction the bytes it wrote are noted with their
// new values. Back at the jump, the pass stands still when the registers, flags, ime and SP are
// those it began with and every byte it touched holds its value from the pass's start again.
// Then every later pass in the slice repeats it exactly: the CPU is determined by its registers
// and the bytes it reads, and nothing outside it changes the machine inside a slice. The passes
// that keep the count under the budget are added at once, and the slice ends on the recorded
// instruction at which single steps would end it (its registers, and the writes of the pass up to
// it put into the image), so no part of a pass is run again. In a later slice, the record is
// used again at the jump when the registers, both latches and every touched byte are as recorded:
// the pass is then the recorded one, whatever ran or changed in between. A pass that does not
// stand still, is longer than MAX_RECORDED_STEPS instructions or touches more than
// MAX_TOUCHED_BYTES bytes, holds a HALT or STOP, or writes through the bus where a write does
// more than store (ROM and bank select, DMA, the serial control, LD (nn),SP) or that an observer
// hears (observeLoopWatch) is not added: its jump is noted impure as above. A standing record is
// not used again in a slice whose observers would hear one of its writes. Only the label-table
// build records (the switch build takes pure loops alone).
constexpr int32_t MAX_RECORDED_STEPS = 48;
extern const bool loopRecording;  // false in the switch build

constexpr int32_t MAX_TOUCHED_BYTES = 128;
constexpr int32_t MAX_RECORDED_WRITES = 96;
// A jump whose record was given up is not recorded again for a number of its arrivals at the
// watch that doubles each time, up to MAX_RECORD_WAIT: loops that move on cost a record rarely,
// and a loop that comes to stand still later is still found.
constexpr int32_t DROPPED_JUMPS = 16;
constexpr int32_t MAX_RECORD_WAIT = 256;

// One instruction of the recorded pass, the state before it ran. The instruction after the last
// (the jump again) ends the record as its last step.
struct LoopStep {
    int32_t PC, SP;
    int64_t cost;  // cycle units from the pass's start to this instruction
    uint8_t A, B, C, D, E, H, L, flagZ, flagC, flagN, flagH, ime;
    int32_t firstWrite;  // its writes are written[firstWrite] up to the next step's firstWrite
};

struct LoopByte {
    uint32_t address;
    uint8_t value;
};

// Eight bytes of the image from address on (at most 0xFFF8), of which those in mask were touched
// and held value when the pass began (the image's byte order: memcpy of the eight bytes).
struct ByteChunk {
    uint32_t address;
    uint64_t mask;
    uint64_t value;
};

// What the last record came to.
enum class LoopVerdict : uint8_t {
    none,         // nothing decided yet
    standing,     // the pass stands still: its passes are added
    changed,      // two passes in a row each changed a register, a flag, ime, SP or a touched byte
    tooLong,      // more instructions or bytes than a record holds
    notFollowed,  // HALT, STOP, a write that does more than store, LD (nn),SP, an observed write
};

struct DroppedJump {
    int32_t jump = NO_JUMP;
    int32_t wait = 0;     // arrivals still to pass over
    int32_t backoff = 0;  // the wait set when its record was last given up
};

// The CPU fields of the machine record from A to ime, as one run of bytes (padding included), and
// the longest pass a slice may start inside of (see resumeSliceFromRecord).
constexpr size_t REGISTER_BYTES = 24;
constexpr int32_t MAX_RESUMED_COST = 512;

struct LoopRecord {
    LoopVerdict verdict = LoopVerdict::none;
    bool recording = false;    // a pass is being recorded (execute dispatches through recordStep)
    bool standing = false;     // the record is of a pass that stands still, usable at its jump
    bool busWrites = false;    // the pass writes data through the bus (what host.dataWritten hears)
    bool soundWrites = false;  // some of those to the sound registers (what host.soundWritten hears)
    bool moved = false;        // the slice was ended from the record: machine holds the CPU's fields
    int32_t jump = NO_JUMP;
    int32_t steps = 0;  // recorded, the jump included
    int64_t spare = 0;  // spare at the jump when the pass began
    uint8_t buttonLatch = 0, directionLatch = 0;
    int32_t touchedCount = 0;
    int32_t writeCount = 0;
    LoopStep step[MAX_RECORDED_STEPS + 1];
    LoopByte touched[MAX_TOUCHED_BYTES];    // each byte once, its value at the pass's start
    LoopByte written[MAX_RECORDED_WRITES];  // in the order written, each with its new value
    // Once standing: the touched bytes and their values at the pass's start in chunks of eight,
    // for the check at the jump.
    int32_t chunkCount = 0;
    ByteChunk chunks[MAX_TOUCHED_BYTES];
    // Once standing, for a slice that starts on one of its steps (resumeSliceFromRecord): the
    // value of each chunk's touched bytes at each step (the pass's writes before it put in); each
    // byte the pass writes, once, with its value at each step; the CPU fields at each step as the
    // machine record lays them out (REGISTER_BYTES from machine.A on); the step at which each cost
    // from the pass's start is first reached (none when a pass costs MAX_RESUMED_COST or more);
    // and the step the last slice ended on from the record (-1: none, or unknown).
    uint64_t stepChunkValue[MAX_RECORDED_STEPS + 1][MAX_TOUCHED_BYTES];
    int32_t writtenBytes = 0;
    uint32_t writtenAddress[MAX_RECORDED_WRITES];
    uint8_t stepWrittenValue[MAX_RECORDED_STEPS + 1][MAX_RECORDED_WRITES];
    uint8_t stepRegisters[MAX_RECORDED_STEPS + 1][REGISTER_BYTES];
    uint8_t stepAtCost[MAX_RESUMED_COST];
    bool resumable = false;
    int32_t resumeStep = -1;
    DroppedJump dropped[DROPPED_JUMPS];  // jumps whose records were given up lately
    int32_t nextDropped = 0;             // the entry a newly given-up jump replaces
    // A jump is recorded only once it has been reached twice in a row with the same registers,
    // flags, ime, SP and P1 (a counter or a moving pointer never costs a record): the first
    // arrival, in this slice, of the jump that may be recorded next.
    int32_t candidate = NO_JUMP;
    int32_t candidateDifferences = 0;
    LoopStep candidateState;
    uint8_t candidateP1 = 0;
};
extern LoopRecord loopRecord;

// Starts the touched bytes of a new record afresh (loopRecord.touchedCount must be set to 0 too).
void startTouching();

// Notes in loopRecord what the instruction at t.PC touches, from the registers in t before it runs:
// its own bytes, the bytes it reads and those it may write (a conditional return, call or restart
// as if taken), each byte new to the record with the value it holds now. False when the
// instruction cannot be followed (LoopVerdict::notFollowed) or the record is full (tooLong).
bool noteLoopInstruction(const LoopStep& t, const uint8_t* memory);

// Called before each instruction while a pass is recorded, the CPU copy's fields in loopArrival
// (flagN, flagH and ime in machine); returns spare, less what was added at once. When it ends the
// slice from the record it sets loopRecord.moved and stores the CPU's fields in machine itself,
// which execute then leaves as they are.
int64_t recordLoopStep(int32_t pc, int64_t spare, uint8_t* memory);

// At the start of a slice of budget (before execute loads the CPU copy): when the last slice ended
// on a step of a standing record and the machine is still exactly as it was there (its registers,
// flags, ime, SP and PC, both latches, and every byte the pass touches holding its value at that
// step), the rest of that pass, the passes that follow and the part of a pass to the step at which
// single steps end the slice are one known run: the slice is ended there at once, machine holding
// that step's fields and the image that step's bytes, and true is returned. Whatever changed in
// between (the scheduler, an interrupt, a key, the host) is found in the comparison and leaves the
// slice to execute (false). listeners: who hears the slice's accesses, whose observers must not
// miss a write of the pass (the rules of observeLoopWatch); nobody may follow the calls
// (host.callSeen, host.returnSeen) or have asked to stop, and no instruction of the pass may be at
// a break address.
enum class SliceListeners : uint8_t {
    none,       // execute and the builds like it
    soundOnly,  // executeListening: host.soundWritten alone
    observers,  // executeObserved: any of the host's observers and its instruction watch
};
template <SliceListeners listeners>
bool resumeSliceFromRecord(int32_t budget);

// Opens the watch for a new slice (or a count started again) of budget.
inline void openLoopWatch(int32_t budget) {
    loopWatch.budget = budget;
    loopWatch.open = true;
    loopWatch.noted = false;
    loopWatch.arrivals = 0;
    loopRecord.recording = false;
    loopRecord.candidate = NO_JUMP;
}

// A conditional jump was not taken: whatever jump was noted (at any PC, -1 included) did not close
// a pass that ran straight through.
inline void forgetNotedJump() {
    loopWatch.noted = false;
}

// Called at a relative jump at jump, before it runs, the CPU copy's fields in loopArrival, flagN
// and flagH in machine; spare is budget - cycles - 1 as execute counts it. Returns spare, less the
// passes added at once. Out of line, so that the instruction loop keeps its fields in host
// registers as they are. It may start a record (loopRecord.recording) or end the slice from one
// (loopRecord.moved), as recordLoopStep does.
int64_t watchLoop(int32_t jump, int64_t spare, uint8_t* memory);
