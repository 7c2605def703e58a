// What the host's debugging tools do around each instruction: debug messages, the trace, the
// profiler and coverage, and the debugger's stops. Installed as the host's per-instruction hooks
// only when a tool is on; a run without them runs the plain instruction loop.
#pragma once

#include <cstdint>
#include <string>

#include "shell/condition/condition.h"
#include "shell/debug/debugMessage.h"
#include "shell/debug/profile.h"
#include "shell/debug/trace.h"

struct DebugTools {
    // Debug messages: each one found goes to messageSent (null: messages are off).
    void (*messageSent)(const std::string& text) = nullptr;
    MessageClocks clocks;
    int64_t messages = 0;  // found so far

    // The trace (null: off), started once traceFrom holds when there is one.
    Trace* trace = nullptr;
    const Condition* traceFrom = nullptr;
    bool tracing = false;

    Profile* profile = nullptr;  // profiler or coverage (null: off)

    // The debugger's look before each instruction: may ask the frame to stop there (null: off).
    void (*debuggerBefore)(uint32_t pc) = nullptr;
    bool profileForCalls = false;  // profile only follows the debugger's calls: nothing is written
};

extern DebugTools debugTools;

// Whether any tool of debugTools is on.
bool debugToolsWanted();

// Points the host's instruction hooks at the tools (and makes the instruction watch active) when
// any is on; otherwise leaves the hooks as they are.
void installDebugTools();

// With the debugger on, before each run it resumes: the quick way when nothing needs to look at
// every instruction (the run mode, the trace, messages, a profile or coverage): the breakpoints
// are the host's break map and the calls are followed from the instruction loops' call hooks, so
// the frame runs the instruction loop that only looks breakpoints up (or the observed one, for
// watchpoints). Otherwise the per-instruction hooks, one instruction at a time.
void chooseDebugWay();
