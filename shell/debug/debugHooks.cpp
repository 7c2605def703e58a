// The host's instruction hooks for the debugging tools: one call before and one after each
// instruction that the watched loop runs, passed on to each tool that is on.
#include "shell/debug/debugHooks.h"

#include "machine/host.h"
#include "machine/machine.h"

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

void installDebugTools() {
    if (!debugToolsWanted()) {
        return;
    }
    host.beforeInstruction = beforeInstruction;
    host.afterInstruction = afterInstruction;
    host.watch.active = true;
}
