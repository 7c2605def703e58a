// The profiler and coverage: instructions and cycles (the emulator's units) per instruction
// address, the calls seen (CALL, RST and interrupt entries, ended by the RET or RETI that takes
// their frame off the stack) with each function's inclusive and exclusive cost, written as a sorted
// text table and in the callgrind format; and which addresses ran.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu/disassemble.h"

constexpr uint32_t NO_FUNCTION = 0x10000;  // code reached before any call seen: the program itself

// One call in progress on the shadow stack.
struct CallFrame {
    uint32_t function;     // the address called
    uint32_t site;         // the instruction that called it (for an interrupt: the one it came between)
    int32_t SP;            // SP right after the return address was pushed
    uint64_t startCycles;  // Profile::cycles when it was entered
    uint64_t startInstructions;
};

// Calls from one function to another at one site, with their inclusive cost.
struct CallArc {
    uint64_t count = 0;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
};

struct FunctionCost {
    uint64_t calls = 0;
    uint64_t instructions = 0;  // exclusive
    uint64_t cycles = 0;
    uint64_t inclusiveInstructions = 0;
    uint64_t inclusiveCycles = 0;
};

struct Profile {
    bool counting = false;  // --profile: costs and calls; else only coverage (ran)
    std::vector<uint64_t> instructions = std::vector<uint64_t>(0x10000);  // per address
    std::vector<uint64_t> cycles = std::vector<uint64_t>(0x10000);
    std::vector<uint32_t> functionAt =
        std::vector<uint32_t>(0x10000, NO_FUNCTION);           // the function each address last ran in
    std::vector<uint8_t> ran = std::vector<uint8_t>(0x10000);  // every byte of an instruction that ran
    // Costs per function and address, (function << 16) + address: code shared by two functions
    // is told apart in the callgrind output.
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> inFunction;
    // The costs at each address since it last ran in another function (functionAt), not yet in
    // instructions, cycles, inFunction and functions: they go there when the function changes and
    // when the profile is finished.
    std::vector<uint64_t> ownInstructions = std::vector<uint64_t>(0x10000);
    std::vector<uint64_t> ownCycles = std::vector<uint64_t>(0x10000);
    std::vector<CallFrame> stack;
    std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, CallArc>> arcs;  // (caller, site) -> callee
    std::map<uint32_t, FunctionCost> functions;
    uint64_t totalInstructions = 0;
    uint64_t totalCycles = 0;
    int32_t expectedPC = -1;  // where the last instruction left PC; -1 at the start
    int32_t expectedSP = 0;
    int32_t spBefore = 0;      // SP before the instruction running now
    uint8_t opcodeBefore = 0;  // and its opcode

    // Coverage alone, without the per-instruction hooks (startQuickCoverage): not 0 at each ROM
    // address whose instruction may still mark bytes not yet marked.
    std::vector<uint8_t> unmarked;
};

// Before the instruction at pc: an interrupt entry since the last instruction shows as PC at a
// vector, away from where the last instruction left it, with the return address just pushed. May
// be called twice for one instruction (a stop before it, then the resume).
void profileBefore(Profile& profile, uint32_t pc);

// Both of the above for the instruction at pc once it has run, as an instruction loop that counts
// shows it (machine/host.h's instructionCounted): SP before and after it, its opcode as read.
void profileInstruction(Profile& profile, uint32_t pc, uint8_t opcode, int32_t spBefore, int64_t cycles,
                        int64_t passes, int32_t spAfter, uint32_t next);

// After the instruction at pc ran passes times (more than once only for a HALT that waited) at a
// total cost of cycles.
void profileAfter(Profile& profile, uint32_t pc, int32_t cycles, int32_t passes);

// The calls alone, as the breaking and observed instruction loops show them (machine/host.h's
// callSeen and returnSeen), while nothing is counted: a call taken or an interrupt entered (SP
// once the return address is pushed), and a return-type instruction (SP after it).
void profileCall(Profile& profile, uint32_t site, uint32_t function, int32_t sp);
void profileReturn(Profile& profile, int32_t sp);

// Coverage alone on the host's break map (host.breakMap, host.breakReached): every ROM address
// starts in the map and leaves it once its instruction has marked all it can, so a warm program
// runs the loop that only looks the map up. In the switchable bank (0x4000-0x7FFF of a ROM with
// more than two banks) an address stays until an instruction of the longest length (3) has run
// there, since another bank may hold a longer one at the same address.
void startQuickCoverage(Profile& profile);

// At the end of each pass: ROM-area bytes the program changed since (its pushes write the image
// wherever SP points) put the addresses whose instruction may cover them back in the map. Code so
// changed and run before the pass ends is marked by the instruction that stood there first: the
// one inexact case, for a program whose stack lies in the ROM area.
void coveragePassEnded(Profile& profile);

// The end of the run: the calls still in progress are closed at the costs so far.
void finishProfile(Profile& profile);

// A function's name: its symbol, or the nearest symbol before it and the distance
// ("DrawPlayer+12"), or its address; "(program)" for NO_FUNCTION.
std::string functionName(uint32_t function, const AddressNames* names);

// The text table: totals, then functions by exclusive cycles, then the busiest addresses with their
// instruction. False when a write failed.
bool writeProfileText(FILE* file, const Profile& profile, const uint8_t* memory, const AddressNames* names);

// The callgrind format (callgrind_annotate and KCachegrind read it): positions are instruction
// addresses, the events Instructions and Cycles, each function's calls with their inclusive cost.
bool writeCallgrind(FILE* file, const Profile& profile, const AddressNames* names,
                    const std::string& romName);

// Coverage: the ranges of addresses below 0x8000 that ran, then for each symbol in the ROM area
// the share of its bytes (up to the next symbol, the last one up to the fill at the ROM's end) that
// ran.
bool writeCoverage(FILE* file, const Profile& profile, const uint8_t* memory, const AddressNames* names);

// Names for addresses from a symbol table, one per address: a linker's own symbols (SDCC's l__AREA
// lengths and .__.ABS., which are no addresses, and its s__AREA starts, kept only where nothing
// else names the address) give way to the program's.
AddressNames addressNames(const std::map<std::string, uint32_t>& symbols);
