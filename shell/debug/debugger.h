// The interactive debugger: breakpoints and watchpoints, stepping over and out of calls, and
// looking at and changing the machine while it stands between two instructions. Commands come
// as text lines from the program that hosts it, which runs the machine when a command resumes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/disassemble.h"
#include "shell/condition/condition.h"
#include "shell/condition/symbols.h"
#include "shell/debug/profile.h"

struct Breakpoint {
    int32_t id = 0;
    bool watch = false;  // a watchpoint on data accesses, else a breakpoint on an instruction
    bool read = false, write = false;
    uint32_t address = 0, last = 0;  // the instruction, or the first and last byte watched
    bool conditional = false;
    Condition condition;  // must hold too, when conditional
    std::string text;     // as given
    int64_t hits = 0;
};

// How the machine goes on after a command resumes it, until it stops again.
enum RunMode {
    RUN_CONTINUE,  // until a breakpoint or watchpoint
    RUN_STEP,      // stepsLeft instructions
    RUN_NEXT,      // one instruction, a call and a restart run through to their return
    RUN_FINISH,    // until the call in progress returns
    RUN_FRAMES,    // to the end of framesLeft passes (the host counts them)
};

// What a command asks of the host.
enum DebugAction {
    DEBUG_STAY,    // read the next command
    DEBUG_RESUME,  // run the machine (debugger.mode says how far)
    DEBUG_QUIT,
};

// Files the host writes or reads for the debugger; each returns false with a reason.
struct DebuggerFiles {
    bool (*screenshot)(const std::string& path, std::string& error) = nullptr;
    bool (*saveState)(const std::string& path, std::string& error) = nullptr;
    bool (*loadState)(const std::string& path, std::string& error) = nullptr;
};

struct Debugger {
    std::vector<Breakpoint> points;
    int32_t nextId = 1;
    const SymbolTable* symbols = nullptr;
    AddressNames names;  // the symbols by address, for disassembly and places
    DebuggerFiles files;
    Profile* calls = nullptr;  // the calls seen (its stack), for backtrace, next and finish

    RunMode mode = RUN_CONTINUE;
    int64_t stepsLeft = 0;
    int32_t framesLeft = 0;
    size_t depth = 0;       // calls in progress when next or finish began
    bool resuming = false;  // the first instruction after a resume: its breakpoint does not stop it
    bool stopped = false;   // a stop was asked for; stopReason says why
    std::string stopReason;
    bool stopAfter = false;      // a watchpoint hit: stop once the instruction has run
    uint32_t instructionPC = 0;  // the instruction running now (for a watchpoint's message)
    bool loaded = false;         // a state was loaded: the host takes up its frame position

    // The quick way of running (see debugToolsChooseWay): the breakpoints' addresses as the
    // host's break map, the calls followed from the instruction loops' call hooks.
    bool quick = false;
    std::vector<uint8_t> breakMap = std::vector<uint8_t>(0x10000);
};

extern Debugger debugger;

// Where an address is: "0x0150 (main+3)", the nearest symbol at or below it when there is one
// within 4 KiB, else "0x0150".
std::string placeText(uint32_t address);

// Adds a breakpoint from its command-line form "ADDR|SYMBOL [if COND]" or a watchpoint from
// "[read|write] ADDR[-ADDR] [if COND]". False with error.
bool addBreakpoint(const std::string& text, bool watch, std::string& error);

// Runs one command line; what it prints goes to out (lines ending in a newline).
DebugAction debuggerCommand(const std::string& line, std::string& out);

// The debugger's look before the instruction at pc (the hosts' instruction hook): asks the frame
// to stop there when a breakpoint or the run mode says so.
void debuggerBefore(uint32_t pc);

// A data access by the instruction running now (the host's data hooks): a watchpoint that covers
// it asks for a stop after the instruction. A write is shown before it happens: the image still
// holds the old byte.
void debuggerDataWritten(uint32_t address, uint8_t value);
void debuggerDataRead(uint32_t address, uint8_t value);

// The quick way: whether the run mode allows it (continue or frame: nothing to do before each
// instruction), and the host's hooks for it set (quick) or cleared. Before each quick run the
// first instruction is passed over, as debuggerBefore passes it over.
bool debuggerCanRunQuick();
void debuggerSetQuick(bool quick);

// After the frame stopped mid-way: whether the debugger stops there. On the quick way a stop at a
// break address whose breakpoints' conditions do not hold is no stop (false): the host resumes the
// frame, which runs that instruction first.
bool debuggerStopsHere();

// The line that says where the machine stopped and why, and the instruction there.
std::string stopText();

// The commands, one line each.
std::string debuggerHelp();
