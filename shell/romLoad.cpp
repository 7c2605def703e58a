// printRomHeader and loadRomBanks. (Being written.)
#include "shell/romLoad.h"

#include "machine/machine.h"

int32_t printRomHeader(const char* path) {
    (void)path;
    return machine.romSizeKB;
}

int32_t loadRomBanks(const char* path, int32_t sizeKB) {
    (void)path;
    (void)sizeKB;
    // 0 is the header's value for a load that failed; machine is left untouched.
    return 0;
}
