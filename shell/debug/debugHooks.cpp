// The host's instruction hooks for the debugging tools: one call before and one after each
// instruction that the watched loop runs, passed on to each tool that is on.
#include "shell/debug/debugHooks.h"

#include "machine/host.h"
#include "machine/machine.h"
#include "shell/debug/debugger.h"

DebugTools debugTools;

namespace {

void beforeInstruction(uint32_t pc) {
    DebugTools& t = debugTools;
    // The calls first: an interrupt entered since the last instruction is a call the debugger's
    // next and finish must see before they decide to stop.
    if (t.profile != nullptr) {
        profileBefore(*t.profile, pc);
    }
    if (t.debuggerBefore != nullptr) {
        t.debuggerBefore(pc);
        if (host.stopRequested) {
            return;  // the instruction has not run: nothing counts it yet
        }
    }
    if (t.messageSent != nullptr && machine.memory[pc] == MESSAGE_OPCODE) {
        std::string text;
        if (readDebugMessage(pc, t.clocks, text)) {
            ++t.messages;
            t.messageSent(text);
        }
    }
    if (t.trace != nullptr) {
        if (!t.tracing) {
            t.tracing = t.traceFrom == nullptr || conditionHolds(*t.traceFrom, 0);
        }
        if (t.tracing) {
            traceInstruction(*t.trace, pc);
        }
    }
}

void afterInstruction(uint32_t pc, int32_t cycles, int32_t passes) {
    DebugTools& t = debugTools;
    t.clocks.total += cycles;
    if (t.profile != nullptr) {
        profileAfter(*t.profile, pc, cycles, passes);
    }
}

}  // namespace

bool debugToolsWanted() {
    const DebugTools& t = debugTools;
    return t.messageSent != nullptr || t.trace != nullptr || t.profile != nullptr ||
           t.debuggerBefore != nullptr;
}

namespace {
bool watchActiveBefore = false;  // the instruction watch as the host had it before the tools
bool installed = false;

void countInstruction(uint32_t pc, uint8_t opcode, int32_t spBefore, int64_t cycles, int64_t passes,
                      int32_t spAfter, uint32_t next) {
    profileInstruction(*debugTools.profile, pc, opcode, spBefore, cycles, passes, spAfter, next);
}
}  // namespace

void installDebugTools() {
    if (!debugToolsWanted()) {
        return;
    }
    if (!installed) {
        watchActiveBefore = host.watch.active;
        installed = true;
    }
    const DebugTools& t = debugTools;
    if (t.profile != nullptr && !t.profile->counting && t.messageSent == nullptr && t.trace == nullptr &&
        t.debuggerBefore == nullptr) {
        startQuickCoverage(*t.profile);  // coverage alone: no per-instruction hooks
        return;
    }
    if (t.profile != nullptr && t.profile->counting && t.messageSent == nullptr && t.trace == nullptr &&
        t.debuggerBefore == nullptr) {
        // The profile (and coverage with it) alone: the instruction loop that counts shows it each
        // instruction, without a call to the loop for each.
        host.instructionCounted = countInstruction;
        return;
    }
    host.instructionCounted = nullptr;
    if (host.breakReached != nullptr) {  // coverage's map, taken up by the hooks from here on
        host.breakReached = nullptr;
        host.breakMap = nullptr;
    }
    host.beforeInstruction = beforeInstruction;
    host.afterInstruction = afterInstruction;
    host.watch.active = true;
}

void chooseDebugWay() {
    const DebugTools& t = debugTools;
    if (t.debuggerBefore == nullptr) {
        return;
    }
    const bool quick = debuggerCanRunQuick() && t.messageSent == nullptr && t.trace == nullptr &&
                       (t.profile == nullptr || t.profileForCalls);
    if (quick) {
        host.beforeInstruction = nullptr;
        host.afterInstruction = nullptr;
        host.watch.active = installed ? watchActiveBefore : host.watch.active;
    } else {
        installDebugTools();
    }
    debuggerSetQuick(quick);
}
