// The CB-prefixed instructions. (Being written.)
#include "cpu/cpu.h"
#include "machine/machine.h"

void executeCb() {}
