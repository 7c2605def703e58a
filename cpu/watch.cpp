// executeWatched: the instruction loop one instruction at a time, for the host's instruction watch.
#include "cpu/cpu.h"
#include "machine/host.h"
#include "machine/machine.h"

void executeWatched(int32_t budget) {
    Machine& s = machine;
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
        }
        if (op == 0x76 && !watched && s.ime != 0 && (s.memory[IF] & s.memory[IE]) == 0) {
            execute(budget);  // a waiting HALT: nothing else runs in this slice
            return;
        }
        // A budget one above the count runs exactly one instruction (every one costs at least 1).
        execute(s.cycles + 1);
    } while (s.cycles < budget);
}
