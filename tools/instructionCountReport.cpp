// Linked into pelmora-headless by the counting build only (-DPELMORA_COUNT_INSTRUCTIONS=ON): prints
// the number of emulated instructions on standard error when the program ends, for tools/hostCost.sh.
#include <cinttypes>
#include <cstdio>

#include "cpu/cpu.h"

namespace {

struct InstructionCountReport {
    ~InstructionCountReport() {
        std::fprintf(stderr, "emulated instructions: %" PRIu64 "\n", emulatedInstructions);
    }
} report;

}  // namespace
