// executeCb: one CB-prefixed instruction on the machine's own fields (execute runs them inline on
// its local copy).
#include "cpu/alu.h"
#include "cpu/cbInstructions.h"
#include "cpu/cpu.h"
#include "machine/machine.h"

void executeCb() {
    Cpu m = loadCpu();
    cbInstruction(m);
    storeCpu(m);
}
