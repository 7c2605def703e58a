// executeWatched: the instruction loop one instruction at a time, for the host's instruction watch
// and its per-instruction hooks.
#include "cpu/cpu.h"
#include "machine/host.h"
#include "machine/machine.h"

void executeWatched(int32_t budget) {
    Machine& s = machine;
    // The host's observers see these instructions' data accesses too (chosen once: they are set or
    // cleared only between frames or by a stop).
    void (*const run)(int32_t) = hostObserves() ? executeObserved : execute;
    InstructionWatch& w = host.watch;
    do {
        const uint32_t at = static_cast<uint32_t>(s.PC) & 0xFFFFu;
        const uint8_t op = s.memory[at];
        bool watched = false;
        for (int32_t i = 0; i < w.addressCount; ++i) {
            if (w.address[i] == at) {
                w.addressRan[i] = true;
                watched = true;
            }
        }
        if (op == 0x40 && w.ldbb) {  // LD B,B
            w.ldbbRan = true;
            watched = true;
        }
        // A break address stops the run before its instruction, as executeObserved does, unless
        // it is the one passed over; the inner run below passes over it too.
        if (host.breakMap != nullptr && host.breakMap[at] != 0 &&
            host.breakPassOver != static_cast<int32_t>(at) &&
            (host.breakReached == nullptr || host.breakReached(at))) {
            host.breakStopped = true;
            host.breakAddress = at;
            host.breakPassOver = static_cast<int32_t>(at);
            host.stopRequested = true;
            return;
        }
        if (host.beforeInstruction != nullptr) {
            host.beforeInstruction(at);
            if (host.stopRequested) {
                return;  // before the instruction: it runs when the slice is resumed
            }
        }
        const int32_t before = s.cycles;
        const int32_t spBefore = s.SP;
        if (op == 0x76 && !watched && s.ime != 0 && (s.memory[IF] & s.memory[IE]) == 0) {
            run(budget);  // a waiting HALT: nothing else runs in this slice
            host.breakPassOver = -1;
            if (host.afterInstruction != nullptr) {
                host.afterInstruction(at, s.cycles - before, s.cycles - before);  // each pass costs 1
            }
            if (host.instructionCounted != nullptr) {
                host.instructionCounted(at, op, spBefore, s.cycles - before, s.cycles - before, s.SP,
                                        static_cast<uint32_t>(s.PC) & 0xFFFFu);
            }
            return;
        }
        // A budget one above the count runs exactly one instruction (every one costs at least 1).
        run(s.cycles + 1);
        host.breakPassOver = -1;  // only the run's first instruction is passed over
        if (host.instructionCounted != nullptr) {
            host.instructionCounted(at, op, spBefore, s.cycles - before, 1, s.SP,
                                    static_cast<uint32_t>(s.PC) & 0xFFFFu);
        }
        if (watched && w.stopOnHit) {
            w.stopped = true;
            w.stopAddress = at;
            host.stopRequested = true;
        }
        if (host.afterInstruction != nullptr) {
            host.afterInstruction(at, s.cycles - before, 1);
        }
        if (host.stopRequested) {
            return;  // after the instruction (asked by its hook or a data observer)
        }
    } while (s.cycles < budget);
}
