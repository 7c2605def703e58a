// The waiting-loop shortcut (see cpu/waitingLoop.h): which passages are pure, the watch that notes
// a jump's first arrival and adds the passes at the second, and the record of a pass that writes
// (what each instruction touches, the pass found standing, the slice ended from the record).
#include "cpu/waitingLoop.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "cpu/cpu.h"
#include "cpu/opcodes.h"
#include "machine/machine.h"

static_assert(std::is_standard_layout_v<Machine>, "the CPU fields are compared as bytes");
constexpr size_t REGISTERS_AT = offsetof(Machine, A);
static_assert(offsetof(Machine, ime) + 1 - REGISTERS_AT <= REGISTER_BYTES &&
                  offsetof(Machine, cycles) - REGISTERS_AT >= REGISTER_BYTES,
              "the CPU fields fit, and the run stops short of cycles");
static_assert(offsetof(Machine, A) < offsetof(Machine, PC) && offsetof(Machine, PC) < offsetof(Machine, SP) &&
                  offsetof(Machine, SP) < offsetof(Machine, flagZ) &&
                  offsetof(Machine, flagZ) < offsetof(Machine, ime),
              "A to ime hold PC, SP and the flags");
// REGISTER_BYTES from machine.A, read or written as one run.
inline uint8_t* registerBytes(Machine& m) {
    return reinterpret_cast<uint8_t*>(&m) + REGISTERS_AT;
}

LoopWatch loopWatch;
volatile LoopArrival loopArrival;
LoopRecord loopRecord;

namespace {

// Which bytes the record being made has touched: touchMark[address] == touchGeneration, a new
// generation for each record, so that a byte is found touched at once without a search.
uint16_t touchMark[IMAGE_SIZE];
uint16_t touchGeneration = 0;

}  // namespace

// clang-format off
const uint8_t pureLength[256] = {
    1, 3, 0, 1, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 0_
    0, 3, 0, 1, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 1_
    0, 3, 0, 1, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 2_
    0, 3, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 2, 1,  // 3_
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 4_ LD
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 5_ LD
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 6_ LD
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  // 7_ LD
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 8_ ADD ADC
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 9_ SUB SBC
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // A_ AND XOR
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // B_ OR CP
    0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 2, 0,  // C_
    0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 0, 1, 0, 1, 2, 0,  // D_
    0, 0, 0, 1, 1, 0, 2, 0, 2, 0, 0, 1, 1, 1, 2, 0,  // E_
    2, 0, 1, 0, 1, 0, 2, 0, 2, 1, 3, 0, 1, 1, 2, 0,  // F_
};
// clang-format on

// Passes are recorded only where execute dispatches through a label table (see execute).
#ifdef PELMORA_SWITCH_DISPATCH
constexpr bool RECORDING = false;
#else
constexpr bool RECORDING = true;
#endif
const bool loopRecording = RECORDING;

#ifdef PELMORA_COUNT_INSTRUCTIONS
#define COUNT_PASSES(n) (emulatedInstructions += static_cast<uint64_t>(n))
#else
#define COUNT_PASSES(n) ((void)0)
#endif

namespace {

constexpr int32_t MAX_WATCHED_ARRIVALS = 4;  // a slice's jumps shown to the watch

// The fields of the CPU at an instruction: the copy's from loopArrival, the rest from machine.
LoopStep stateNow(int32_t pc) {
    const volatile LoopArrival& r = loopArrival;
    const Machine& s = machine;
    LoopStep t;
    t.PC = pc;
    t.SP = r.SP;
    t.cost = 0;
    t.A = r.A, t.B = r.B, t.C = r.C, t.D = r.D, t.E = r.E, t.H = r.H, t.L = r.L;
    t.flagZ = r.flagZ, t.flagC = r.flagC, t.flagN = s.flagN, t.flagH = s.flagH, t.ime = s.ime;
    t.firstWrite = 0;
    return t;
}

bool sameRegisters(const LoopStep& a, const LoopStep& b) {
    return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.E == b.E && a.H == b.H && a.L == b.L &&
           a.SP == b.SP && a.flagZ == b.flagZ && a.flagC == b.flagC && a.flagN == b.flagN &&
           a.flagH == b.flagH && a.ime == b.ime;
}

// Every touched byte holds the value it had when the recorded pass began.
bool touchedBytesHold(const uint8_t* memory) {
    const LoopRecord& r = loopRecord;
    for (int32_t i = 0; i < r.touchedCount; ++i) {
        if (memory[r.touched[i].address] != r.touched[i].value) {
            return false;
        }
    }
    return true;
}

}  // namespace

void startTouching() {
    if (++touchGeneration == 0) {  // the marks of 65,535 records ago would count again
        std::memset(touchMark, 0, sizeof touchMark);
        touchGeneration = 1;
    }
}

namespace {

// The touched bytes of a standing record in chunks of eight image bytes, each starting at the
// lowest touched byte not yet in one (or at 0xFFF8, so that it stays in the image).
void buildChunks() {
    LoopRecord& r = loopRecord;
    LoopByte sorted[MAX_TOUCHED_BYTES];
    for (int32_t i = 0; i < r.touchedCount; ++i) {
        int32_t j = i;
        for (; j > 0 && sorted[j - 1].address > r.touched[i].address; --j) {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = r.touched[i];
    }
    r.chunkCount = 0;
    for (int32_t i = 0; i < r.touchedCount;) {
        const uint32_t start = sorted[i].address < 0xFFF8 ? sorted[i].address : 0xFFF8;
        uint8_t mask[8] = {}, value[8] = {};
        for (; i < r.touchedCount && sorted[i].address < start + 8; ++i) {
            mask[sorted[i].address - start] = 0xFF;
            value[sorted[i].address - start] = sorted[i].value;
        }
        ByteChunk& c = r.chunks[r.chunkCount++];
        c.address = start;
        std::memcpy(&c.mask, mask, 8);
        std::memcpy(&c.value, value, 8);
    }
    // The chunks' values step by step: the first step's are the pass's start, and each later
    // step's those of the step before with the writes of the instruction between them put in.
    for (int32_t k = 0; k < r.chunkCount; ++k) {
        r.stepChunkValue[0][k] = r.chunks[k].value;
    }
    for (int32_t e = 1; e < r.steps; ++e) {
        std::memcpy(r.stepChunkValue[e], r.stepChunkValue[e - 1], sizeof(uint64_t) * r.chunkCount);
        for (int32_t i = r.step[e - 1].firstWrite; i < r.step[e].firstWrite; ++i) {
            const uint32_t address = r.written[i].address;
            for (int32_t k = 0; k < r.chunkCount; ++k) {
                const uint32_t at = address - r.chunks[k].address;
                if (at < 8) {
                    uint8_t bytes[8];
                    std::memcpy(bytes, &r.stepChunkValue[e][k], 8);
                    bytes[at] = r.written[i].value;
                    std::memcpy(&r.stepChunkValue[e][k], bytes, 8);
                    break;
                }
            }
        }
    }
    // Each byte written, once, with its value at each step, from its value at the pass's start.
    r.writtenBytes = 0;
    for (int32_t i = 0; i < r.writeCount; ++i) {
        bool known = false;
        for (int32_t j = 0; j < r.writtenBytes && !known; ++j) {
            known = r.writtenAddress[j] == r.written[i].address;
        }
        if (!known) {
            r.writtenAddress[r.writtenBytes++] = r.written[i].address;
        }
    }
    for (int32_t j = 0; j < r.writtenBytes; ++j) {
        for (int32_t i = 0; i < r.touchedCount; ++i) {
            if (r.touched[i].address == r.writtenAddress[j]) {
                r.stepWrittenValue[0][j] = r.touched[i].value;
            }
        }
    }
    for (int32_t e = 1; e < r.steps; ++e) {
        for (int32_t j = 0; j < r.writtenBytes; ++j) {
            r.stepWrittenValue[e][j] = r.stepWrittenValue[e - 1][j];
            for (int32_t i = r.step[e - 1].firstWrite; i < r.step[e].firstWrite; ++i) {
                if (r.written[i].address == r.writtenAddress[j]) {
                    r.stepWrittenValue[e][j] = r.written[i].value;
                }
            }
        }
    }
    // The CPU fields at each step, laid out as in the machine record (padding 0).
    for (int32_t e = 0; e < r.steps; ++e) {
        static Machine fields;
        std::memset(registerBytes(fields), 0, REGISTER_BYTES);
        const LoopStep& t = r.step[e];
        fields.PC = t.PC, fields.SP = t.SP;
        fields.A = t.A, fields.B = t.B, fields.C = t.C, fields.D = t.D, fields.E = t.E, fields.H = t.H;
        fields.L = t.L, fields.flagZ = t.flagZ, fields.flagC = t.flagC, fields.flagN = t.flagN;
        fields.flagH = t.flagH, fields.ime = t.ime;
        std::memcpy(r.stepRegisters[e], registerBytes(fields), REGISTER_BYTES);
    }
    const int64_t passCost = r.step[r.steps - 1].cost;
    r.resumable = passCost < MAX_RESUMED_COST;
    for (int32_t e = 0, cost = 0; r.resumable && cost < passCost; ++cost) {
        while (r.step[e].cost < cost) {
            ++e;
        }
        r.stepAtCost[cost] = static_cast<uint8_t>(e);
    }
    r.resumeStep = -1;
}

// Every touched byte of a standing record holds its value from the pass's start.
bool chunksHold(const uint8_t* memory) {
    const LoopRecord& r = loopRecord;
    for (int32_t k = 0; k < r.chunkCount; ++k) {
        const ByteChunk& c = r.chunks[k];
        uint64_t now;
        std::memcpy(&now, memory + c.address, 8);
        if (((now ^ c.value) & c.mask) != 0) {
            return false;
        }
    }
    return true;
}

// Notes address (16-bit) as touched, with the value it holds now, unless it is already. False
// when the record is full.
bool touch(uint32_t address, const uint8_t* memory) {
    LoopRecord& r = loopRecord;
    if (touchMark[address] == touchGeneration) {
        return true;
    }
    if (r.touchedCount == MAX_TOUCHED_BYTES) {
        r.verdict = LoopVerdict::tooLong;
        return false;
    }
    touchMark[address] = touchGeneration;
    r.touched[r.touchedCount++] = LoopByte{address, memory[address]};
    return true;
}

// A byte the instruction about to run may write: touched now, its new value noted after it ran.
bool noteWrite(uint32_t address, const uint8_t* memory) {
    LoopRecord& r = loopRecord;
    if (r.writeCount == MAX_RECORDED_WRITES) {
        r.verdict = LoopVerdict::tooLong;
        return false;
    }
    if (!touch(address, memory)) {
        return false;
    }
    r.written[r.writeCount++] = LoopByte{address, 0};
    return true;
}

// A data read through the bus: a read of P1 also stores the latch it returns there.
bool noteRead(uint32_t address, const uint8_t* memory) {
    return touch(address, memory) && (address != P1 || noteWrite(P1, memory));
}

// A data write through the bus. Only writes that store the byte (and its echo, or 0 at LY) are
// followed; a write to the ROM area (bank select), DMA or SC does more, and nobody may miss a
// write that somebody observes (see observeLoopWatch).
bool noteBusWrite(uint32_t address, const uint8_t* memory) {
    const bool sound = address >= SOUND_FIRST && address <= SOUND_LAST;
    if (address < 0x8000 || address == DMA || address == SC || loopWatch.dataWritesObserved ||
        (sound && loopWatch.soundWritesObserved)) {
        loopRecord.verdict = LoopVerdict::notFollowed;
        return false;
    }
    loopRecord.busWrites = true;
    loopRecord.soundWrites = loopRecord.soundWrites || sound;
    if (address >= 0xC000 && address <= 0xDDFF && !noteWrite(address + 0x2000, memory)) {
        return false;
    }
    if (address >= 0xE000 && address <= 0xFDFF && !noteWrite(address - 0x2000, memory)) {
        return false;
    }
    return noteWrite(address, memory);
}

// A stack word at SP + offset (reads) or written below SP (pushes, calls, restarts): straight in
// the image, no bus effect.
bool noteStackRead(int32_t SP, const uint8_t* memory) {
    return touch(static_cast<uint32_t>(SP) & 0xFFFFu, memory) &&
           touch(static_cast<uint32_t>(SP + 1) & 0xFFFFu, memory);
}
// No observer hears these.
bool noteStackWrite(int32_t SP, const uint8_t* memory) {
    return noteWrite(static_cast<uint32_t>(SP - 2) & 0xFFFFu, memory) &&
           noteWrite(static_cast<uint32_t>(SP - 1) & 0xFFFFu, memory);
}

}  // namespace

bool noteLoopInstruction(const LoopStep& t, const uint8_t* memory) {
    const uint32_t pc = static_cast<uint32_t>(t.PC) & 0xFFFFu;
    const uint32_t op = memory[pc];
    for (uint32_t i = 0; i < opcodeRows[op].length; ++i) {
        if (!touch((pc + i) & 0xFFFFu, memory)) {
            return false;
        }
    }
    const uint32_t BC = t.B << 8 | t.C, DE = t.D << 8 | t.E, HL = t.H << 8 | t.L;
    const uint32_t n = memory[(pc + 1) & 0xFFFFu];
    const uint32_t nn = memory[(pc + 2) & 0xFFFFu] << 8 | n;
    // clang-format off
    switch (op) {
        case 0x02: return noteBusWrite(BC, memory);
        case 0x0A: return noteRead(BC, memory);
        case 0x12: return noteBusWrite(DE, memory);
        case 0x1A: return noteRead(DE, memory);
        case 0x22: case 0x32:
        case 0x36:
        case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x77:
            return noteBusWrite(HL, memory);
        case 0x2A: case 0x3A:
        case 0x46: case 0x4E: case 0x56: case 0x5E: case 0x66: case 0x6E: case 0x7E:
        case 0x86: case 0x8E: case 0x96: case 0x9E: case 0xA6: case 0xAE: case 0xB6: case 0xBE:
            return noteRead(HL, memory);
        case 0x34: case 0x35: return noteRead(HL, memory) && noteBusWrite(HL, memory);
        case 0x08:  // LD (nn),SP reads its operand again after the first write
            loopRecord.verdict = LoopVerdict::notFollowed;
            return false;
        case 0x10: case 0x76:  // STOP, HALT: a pass that may wait to the end of the slice
            loopRecord.verdict = LoopVerdict::notFollowed;
            return false;
        case 0xC0: case 0xC8: case 0xC9: case 0xD0: case 0xD8: case 0xD9:
        case 0xC1: case 0xD1: case 0xE1: case 0xF1:
            return noteStackRead(t.SP, memory);
        case 0xC4: case 0xCC: case 0xCD: case 0xD4: case 0xDC:
        case 0xC5: case 0xD5: case 0xE5: case 0xF5:
        case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
            return noteStackWrite(t.SP, memory);
        case 0xCB:
            if ((n & 7) != 6) {
                return true;
            }
            return noteRead(HL, memory) && ((n >> 6) == 1 || noteBusWrite(HL, memory));  // BIT only reads
        case 0xE0: return noteBusWrite(0xFF00u + n, memory);
        case 0xE2: return noteBusWrite(0xFF00u + t.C, memory);
        case 0xEA: return noteBusWrite(nn, memory);
        case 0xF0: return noteRead(0xFF00u + n, memory);
        case 0xF2: return noteRead(0xFF00u + t.C, memory);
        case 0xFA: return noteRead(nn, memory);
        default: return true;  // registers and flags only
    }
    // clang-format on
}

namespace {

// The jump is not looked at for its next IMPURE_WAIT arrivals, and the watch closes.
void markImpure(int32_t jump) {
    loopWatch.impureJump = jump;
    loopWatch.impureWait = IMPURE_WAIT;
    loopWatch.open = false;
}

// Whether the jump may be recorded at this arrival, passing one arrival of its wait.
bool mayRecord(int32_t jump) {
    for (DroppedJump& d : loopRecord.dropped) {
        if (d.jump == jump) {
            if (d.wait > 0) {
                --d.wait;
                return false;
            }
            return true;
        }
    }
    return true;
}

// The jump's record was given up: it waits twice as long as the last time before the next.
void noteDropped(int32_t jump) {
    LoopRecord& r = loopRecord;
    for (DroppedJump& d : r.dropped) {
        if (d.jump == jump) {
            d.backoff = d.backoff * 2 > MAX_RECORD_WAIT ? MAX_RECORD_WAIT : d.backoff * 2;
            d.wait = d.backoff;
            return;
        }
    }
    r.dropped[r.nextDropped] = DroppedJump{jump, 1, 1};
    r.nextDropped = (r.nextDropped + 1) % DROPPED_JUMPS;
}

// Starts a record at the jump at pc, before it runs.
void beginRecord(int32_t pc, int64_t spare, const uint8_t* memory) {
    LoopRecord& r = loopRecord;
    r.verdict = LoopVerdict::none;
    r.recording = true;
    r.standing = false;
    r.busWrites = false;
    r.soundWrites = false;
    r.jump = pc;
    r.spare = spare;
    r.touchedCount = 0;
    r.writeCount = 0;
    startTouching();
    r.buttonLatch = machine.buttonLatch;
    r.directionLatch = machine.directionLatch;
    r.step[0] = stateNow(pc);
    r.steps = 1;
    if (!touch(P1, memory) || !noteLoopInstruction(r.step[0], memory)) {
        r.recording = false;  // cannot happen for a relative jump: its own bytes fit
    }
}

// Gives the record up: its jump is noted impure and the watch closes for the slice.
int64_t dropRecord(int64_t spare) {
    noteDropped(loopRecord.jump);
    loopRecord.recording = false;
    loopRecord.standing = false;
    markImpure(loopRecord.jump);
    loopWatch.open = false;
    return spare;
}

// The calls and returns of the record's first end steps, to whoever follows them (host.callSeen,
// host.returnSeen): the slice ends there, maybe inside a function the pass calls. Whole passes
// return from every call they make, so theirs change nothing for the follower and are not shown.
void showPartPassFlow(int32_t end) {
    if (host.callSeen == nullptr && host.returnSeen == nullptr) {
        return;
    }
    const LoopRecord& r = loopRecord;
    for (int32_t i = 0; i < end; ++i) {
        const LoopStep& before = r.step[i];
        const LoopStep& after = r.step[i + 1];
        const uint32_t pc = static_cast<uint32_t>(before.PC) & 0xFFFFu;
        const OpcodeRow& row = opcodeRows[machine.memory[pc]];
        const uint32_t next = static_cast<uint32_t>(after.PC) & 0xFFFFu;
        if (row.flow == FLOW_CALL && host.callSeen != nullptr && ((before.SP - after.SP - 2) & 0xFFFF) == 0 &&
            next != ((pc + row.length) & 0xFFFFu)) {
            host.callSeen(pc, next, after.SP);
        } else if (row.flow == FLOW_RETURN && host.returnSeen != nullptr) {
            host.returnSeen(after.SP);
        }
    }
}

// Whether the standing record's pass has a call or a return-type instruction.
bool recordCallsOrReturns(const uint8_t* memory) {
    const LoopRecord& r = loopRecord;
    for (int32_t i = 0; i + 1 < r.steps; ++i) {
        const uint8_t kind = opcodeRows[memory[static_cast<uint32_t>(r.step[i].PC) & 0xFFFFu]].flow;
        if (kind == FLOW_CALL || kind == FLOW_RETURN) {
            return true;
        }
    }
    return false;
}

// Step i of the record, times times over.
void countRecordedStep(int32_t i, int64_t times, const uint8_t* memory) {
    const LoopStep& before = loopRecord.step[i];
    const LoopStep& after = loopRecord.step[i + 1];
    const uint32_t pc = static_cast<uint32_t>(before.PC) & 0xFFFFu;
    host.instructionCounted(pc, memory[pc], before.SP, (after.cost - before.cost) * times, times, after.SP,
                            static_cast<uint32_t>(after.PC) & 0xFFFFu);
}

// The instructions a pass without calls or returns runs from step first on, count of them in all
// (passes over the pass's end start again at step 0): one call for each step, with the times it
// ran, the last for the step before the one the run ends on.
void countStepsOnce(int32_t first, int64_t count, const uint8_t* memory) {
    const int64_t passSteps = loopRecord.steps - 1;
    const int64_t last = first + count;  // positions first..last-1 run step (position % passSteps)
    const int32_t end = static_cast<int32_t>(last % passSteps);
    // How many positions from 0 up to x run step i.
    auto upTo = [passSteps](int64_t x, int64_t i) { return x > i ? (x - i - 1) / passSteps + 1 : 0; };
    for (int64_t n = 0; n < passSteps; ++n) {
        const int32_t i = static_cast<int32_t>((end + n) % passSteps);
        const int64_t times = upTo(last, i) - upTo(first, i);
        if (times > 0) {
            countRecordedStep(i, times, memory);
        }
    }
}

// The instructions of the passes added at once, and of the first end steps of the pass the slice
// ends in, to a profiler that counts them (host.instructionCounted): each address of a pass with all
// its passes at once, or pass by pass when the pass calls or returns (each call counts).
void countRecordedPasses(int64_t passes, int32_t end, const uint8_t* memory) {
    if (host.instructionCounted == nullptr) {
        return;
    }
    const LoopRecord& r = loopRecord;
    const int32_t passSteps = r.steps - 1;
    const bool flow = recordCallsOrReturns(memory);
    if (!flow) {
        countStepsOnce(0, passes * passSteps + end, memory);
        return;
    }
    for (int64_t pass = 0; pass < passes; ++pass) {
        for (int32_t i = 0; i < passSteps; ++i) {
            countRecordedStep(i, 1, memory);
        }
    }
    for (int32_t i = 0; i < end; ++i) {
        countRecordedStep(i, 1, memory);
    }
}

// At the jump of a standing record, in its first step's state (spare as execute counts it): adds
// the passes that keep the count under the budget, then ends the slice on the step at which single
// steps end it, with its registers and the pass's writes up to it, stored in machine. A slice
// whose count would pass 0x7FFFFFFF (and wrap) is left to go on as usual.
int64_t finishFromRecord(int64_t spare, uint8_t* memory) {
    LoopRecord& r = loopRecord;
    const int32_t passSteps = r.steps - 1;
    const int64_t cost = r.step[passSteps].cost;  // of one pass
    int64_t passes = spare >= 0 ? spare / cost : 0;
    int64_t left = spare - passes * cost;
    // The first step at which the count reaches the budget (at least one instruction runs).
    int32_t end = 1;
    while (r.step[end].cost <= left) {
        ++end;
    }
    left -= r.step[end].cost;
    if (static_cast<int64_t>(loopWatch.budget) - left - 1 > INT32_MAX) {
        return spare;
    }
    COUNT_PASSES(passes * passSteps + end);
    const LoopStep& t = r.step[end];
    for (int32_t i = 0; i < t.firstWrite; ++i) {
        memory[r.written[i].address] = r.written[i].value;
    }
    showPartPassFlow(end);
    countRecordedPasses(passes, end, memory);
    Machine& s = machine;
    s.PC = t.PC, s.SP = t.SP;
    s.A = t.A, s.B = t.B, s.C = t.C, s.D = t.D, s.E = t.E, s.H = t.H, s.L = t.L;
    s.flagZ = t.flagZ, s.flagC = t.flagC, s.flagN = t.flagN, s.flagH = t.flagH, s.ime = t.ime;
    r.moved = true;
    r.resumeStep = end;
    loopWatch.open = false;
    return left;
}

// Whether one of the host's break addresses lies from first to last: no pass over it is added.
bool breakBetween(uint32_t first, uint32_t last) {
    const uint8_t* map = host.breakMap;
    if (map != nullptr) {
        for (uint32_t at = first; at <= last; ++at) {
            if (map[at & 0xFFFFu] != 0) {
                return true;
            }
        }
    }
    return false;
}

// Whether the standing record has an instruction at one of the host's break addresses (set since
// it was made, or it would not stand), or, when watched, one the observed loop watches for the host.
bool recordHasHostAddress(const uint8_t* memory, bool watched) {
    const LoopRecord& r = loopRecord;
    if (host.breakMap != nullptr) {
        for (int32_t i = 0; i < r.steps; ++i) {
            if (host.breakMap[static_cast<uint32_t>(r.step[i].PC) & 0xFFFFu] != 0) {
                return true;
            }
        }
    }
    if (watched) {
        const InstructionWatch& w = host.watch;
        for (int32_t i = 0; i < r.steps; ++i) {
            const uint32_t at = static_cast<uint32_t>(r.step[i].PC) & 0xFFFFu;
            if (w.addressMap[at] != 0 || (w.ldbb && memory[at] == 0x40)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int32_t pureLoopLength(const uint8_t* memory, uint32_t target, uint32_t jump) {
    if (target > jump || jump - target > MAX_WATCHED_LOOP_BYTES || jump + 1 >= P1) {
        return 0;
    }
    int32_t count = 1;
    uint32_t at = target;
    while (at < jump) {
        uint32_t op = memory[at];
        int32_t length = pureLength[op];
        if (length == 0) {
            return 0;
        }
        if (op == 0xCB) {
            uint32_t code = memory[at + 1];  // at + 1 <= jump, inside the image
            if ((code & 7) == 6 && (code >> 6) != 1) {
                return 0;  // a shift, RES or SET of (HL) writes it
            }
        }
        at += static_cast<uint32_t>(length);
        ++count;
    }
    return at == jump ? count : 0;
}

// Once the passage of a jump is found not pure, or its second pass differs, or its record is given
// up, that jump is passed over for its next IMPURE_WAIT arrivals, or until another one is found so
// (its code or its way may change: that only costs a missed shortcut). A standing record is tried
// first, at its own jump.
[[gnu::noinline]] int64_t watchLoop(int32_t jump, int64_t spare, uint8_t* memory) {
    if (host.breakMap != nullptr && host.breakMap[static_cast<uint32_t>(jump) & 0xFFFFu] != 0) {
        markImpure(jump);  // each pass stops before its jump
        return spare;
    }
    const LoopRecord& record = loopRecord;
    if (record.standing && jump == record.jump && !(record.busWrites && loopWatch.dataWritesObserved) &&
        !(record.soundWrites && loopWatch.soundWritesObserved) && record.buttonLatch == machine.buttonLatch &&
        record.directionLatch == machine.directionLatch && sameRegisters(stateNow(jump), record.step[0]) &&
        chunksHold(memory) && !recordHasHostAddress(memory, loopWatch.instructionsWatched)) {
        return finishFromRecord(spare, memory);  // the recorded pass, once more
    }
    const volatile LoopArrival& r = loopArrival;
    const uint8_t A = r.A, B = r.B, C = r.C, D = r.D, E = r.E, H = r.H, L = r.L;
    const uint8_t flagZ = r.flagZ, flagC = r.flagC;
    const int32_t SP = r.SP;
    LoopWatch& w = loopWatch;
    const Machine& s = machine;
    if (jump == w.impureJump && --w.impureWait >= 0) {
        w.open = false;  // passed over for now (execute tests this itself where it can)
        return spare;
    }
    if (++w.arrivals > MAX_WATCHED_ARRIVALS) {
        w.open = false;  // jumps that rarely lead to a standing loop: not worth watching further
        return spare;
    }
    if (w.noted && jump == w.jump) {
        bool same = A == w.A && B == w.B && C == w.C && D == w.D && E == w.E && H == w.H && L == w.L &&
                    SP == w.SP && flagZ == w.flagZ && flagC == w.flagC && s.flagN == w.flagN &&
                    s.flagH == w.flagH && memory[P1] == w.p1;
        if (same) {
            // (A profiler that counts each address gets no passes from here: their costs one by
            // one are not kept.)
            if (spare >= 0 && host.instructionCounted == nullptr) {
                int64_t cost = w.spare - spare;  // of one pass, at least the jump's
                int64_t passes = spare / cost;
                COUNT_PASSES(passes * w.length);
                spare -= passes * cost;
            }
            w.open = false;
            return spare;
        }
        // The first pass seen may have begun in the slice before, with older reads: this pass is
        // noted instead (the passage is unchanged, as nothing but P1 was written). A second
        // difference is a loop that moves on (a counter, a delay).
        if (++w.differences == 2) {
            markImpure(jump);
            return spare;
        }
    } else {
        uint32_t at = static_cast<uint32_t>(jump) & 0xFFFFu;
        int32_t e = static_cast<int8_t>(memory[(at + 1) & 0xFFFFu]);
        if (e > -2) {
            return spare;  // not a jump back
        }
        if (RECORDING) {
            // Recorded for a pass (recordLoopStep), pure or not, once it comes back unchanged: a
            // record found standing is used again in later slices.
            LoopRecord& c = loopRecord;
            if (jump == c.candidate) {
                const LoopStep now = stateNow(jump);
                if (sameRegisters(now, c.candidateState) && memory[P1] == c.candidateP1) {
                    c.candidate = NO_JUMP;
                    w.differences = 0;
                    w.noted = false;
                    beginRecord(jump, spare, memory);
                    return spare;
                }
                if (++c.candidateDifferences == 2) {
                    c.verdict = LoopVerdict::changed;
                    c.candidate = NO_JUMP;
                    noteDropped(jump);
                    markImpure(jump);
                    return spare;
                }
                c.candidateState = now;
                c.candidateP1 = memory[P1];
                return spare;
            }
            if (c.candidate != NO_JUMP) {
                return spare;  // another jump waits for its next arrival
            }
            if (mayRecord(jump)) {
                c.candidate = jump;
                c.candidateDifferences = 0;
                c.candidateState = stateNow(jump);
                c.candidateP1 = memory[P1];
                return spare;
            }
        }
        const uint32_t target = static_cast<uint32_t>(static_cast<int32_t>(at) + 2 + e);
        int32_t length = pureLoopLength(memory, target, at);
        if (length == 0 || breakBetween(target, at)) {
            markImpure(jump);
            return spare;
        }
        w.length = length;
        w.differences = 0;
    }
    w.noted = true;
    w.jump = jump;
    w.spare = spare;
    w.SP = SP;
    w.A = A, w.B = B, w.C = C, w.D = D, w.E = E, w.H = H, w.L = L;
    w.flagZ = flagZ, w.flagC = flagC, w.flagN = s.flagN, w.flagH = s.flagH;
    w.p1 = memory[P1];
    return spare;
}

// Before each instruction of a recorded pass. Its first step, the jump, was recorded by watchLoop.
[[gnu::noinline]] int64_t recordLoopStep(int32_t pc, int64_t spare, uint8_t* memory) {
    LoopRecord& r = loopRecord;
    // The bytes the instruction before wrote, with their new values.
    for (int32_t i = r.step[r.steps - 1].firstWrite; i < r.writeCount; ++i) {
        r.written[i].value = memory[r.written[i].address];
    }
    LoopStep t = stateNow(pc);
    t.cost = r.spare - spare;
    t.firstWrite = r.writeCount;
    if (pc == r.jump) {
        r.step[r.steps++] = t;
        if (sameRegisters(t, r.step[0]) && touchedBytesHold(memory)) {
            r.verdict = LoopVerdict::standing;
            r.recording = false;
            r.standing = true;
            buildChunks();
            for (DroppedJump& d : r.dropped) {
                if (d.jump == pc) {
                    d = DroppedJump{};
                }
            }
            return finishFromRecord(spare, memory);
        }
        // As for pure passages: the first pass may have begun on older values; one more is
        // recorded from here before the jump is given up.
        if (++loopWatch.differences == 2) {
            r.verdict = LoopVerdict::changed;
            return dropRecord(spare);
        }
        beginRecord(pc, spare, memory);
        return spare;
    }
    if (r.steps == MAX_RECORDED_STEPS) {
        r.verdict = LoopVerdict::tooLong;
        return dropRecord(spare);
    }
    if (host.breakMap != nullptr && host.breakMap[static_cast<uint32_t>(pc) & 0xFFFFu] != 0) {
        r.verdict = LoopVerdict::notFollowed;  // each pass stops before this instruction
        return dropRecord(spare);
    }
    if (!noteLoopInstruction(t, memory)) {
        return dropRecord(spare);
    }
    r.step[r.steps++] = t;
    return spare;
}

template <SliceListeners listeners>
bool resumeSliceFromRecord(int32_t budget) {
    LoopRecord& r = loopRecord;
    const int32_t k = r.resumeStep;
    r.resumeStep = -1;  // set again below when the slice ends from the record
    if (!r.standing || !r.resumable || k < 0 || host.stopRequested) {
        return false;
    }
    Machine& s = machine;
    // Calls and returns, for whoever follows them or counts each instruction, are shown one by
    // one: a pass that has any is left to the instruction loop.
    if ((host.callSeen != nullptr || host.returnSeen != nullptr || host.instructionCounted != nullptr) &&
        recordCallsOrReturns(s.memory)) {
        return false;
    }
    uint8_t* fields = registerBytes(s);
    // Every CPU field from A to ime as at step k (a difference in the padding between them only
    // costs the shortcut), and the latches.
    if (std::memcmp(fields, r.stepRegisters[k], REGISTER_BYTES) != 0 || s.buttonLatch != r.buttonLatch ||
        s.directionLatch != r.directionLatch) {
        return false;
    }
    uint8_t* memory = s.memory;
    const uint64_t* expected = r.stepChunkValue[k];
    for (int32_t c = 0; c < r.chunkCount; ++c) {
        uint64_t now;
        std::memcpy(&now, memory + r.chunks[c].address, 8);
        if (((now ^ expected[c]) & r.chunks[c].mask) != 0) {
            return false;
        }
    }
    bool watched = false;
    if constexpr (listeners != SliceListeners::none) {
        if constexpr (listeners == SliceListeners::soundOnly) {
            if (r.soundWrites) {
                return false;
            }
        } else {
            if (host.dataRead != nullptr || (r.busWrites && host.dataWritten != nullptr) ||
                (r.soundWrites && host.soundWritten != nullptr)) {
                return false;
            }
            watched = host.watch.active && host.watch.addressMap != nullptr;
        }
    }
    if ((host.breakMap != nullptr || watched) && recordHasHostAddress(memory, watched)) {
        return false;
    }
    // Costs from the start of the pass that step k belongs to: the slice ends on the first step
    // at least the count the budget asks for past k (cycles >= budget; at least one instruction).
    const int32_t passSteps = r.steps - 1;
    const int64_t passCost = r.step[passSteps].cost;
    const int64_t wanted = static_cast<int64_t>(budget) - s.cycles;
    const int64_t target = r.step[k].cost + (wanted > 1 ? wanted : 1);
    int64_t passes = target / passCost;
    int32_t e = r.stepAtCost[target - passes * passCost];
    if (e == passSteps) {
        ++passes;
        e = 0;
    }
    const int64_t cycles = s.cycles + passes * passCost + r.step[e].cost - r.step[k].cost;
    if (cycles > INT32_MAX) {
        return false;  // a count that would wrap: left to the instruction loop
    }
    COUNT_PASSES(passes * passSteps + e - k);
    if (host.instructionCounted != nullptr) {
        countStepsOnce(k, passes * passSteps + e - k, memory);  // from step k on, up to step e
    }
    // The bytes the pass writes as at step e (the others hold throughout), and its fields.
    const uint8_t* values = r.stepWrittenValue[e];
    for (int32_t j = 0; j < r.writtenBytes; ++j) {
        memory[r.writtenAddress[j]] = values[j];
    }
    std::memcpy(fields, r.stepRegisters[e], REGISTER_BYTES);
    s.cycles = static_cast<int32_t>(cycles);
    r.resumeStep = e;
    return true;
}

template bool resumeSliceFromRecord<SliceListeners::none>(int32_t budget);
template bool resumeSliceFromRecord<SliceListeners::soundOnly>(int32_t budget);
template bool resumeSliceFromRecord<SliceListeners::observers>(int32_t budget);
