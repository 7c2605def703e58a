// The instruction loop and its 256-case dispatch. (Being written.)
#include "cpu/cpu.h"
#include "machine/machine.h"

void execute(int32_t budget) {
    (void)budget;
}
