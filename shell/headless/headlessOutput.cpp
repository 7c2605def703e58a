// The output files of pelmora-headless.
#include "shell/headless/headlessOutput.h"

#include <cinttypes>

#include "machine/machine.h"
#include "video/video.h"

bool writePgm(FILE* file, const uint8_t* frame) {
    std::fprintf(file, "P5\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
    size_t size = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
    return std::fwrite(frame, 1, size, file) == size && !std::ferror(file);
}

bool writeStateJson(FILE* file, int64_t framesPresented, int64_t framesRun) {
    const Machine& m = machine;
    std::fprintf(file,
                 "{\"A\": %d, \"B\": %d, \"C\": %d, \"D\": %d, \"E\": %d, \"H\": %d, \"L\": %d, "
                 "\"PC\": %d, \"SP\": %d, "
                 "\"flagZ\": %d, \"flagN\": %d, \"flagH\": %d, \"flagC\": %d, \"ime\": %d, "
                 "\"cycles\": %d, \"romSizeKB\": %d, "
                 "\"directionLatch\": %d, \"buttonLatch\": %d, "
                 "\"vblankLineBudget\": %d, \"hblankBudget\": %d, \"oamScanBudget\": %d, "
                 "\"transferBudget\": %d, \"framesPresented\": %" PRId64,
                 m.A, m.B, m.C, m.D, m.E, m.H, m.L, m.PC, m.SP, m.flagZ, m.flagN, m.flagH, m.flagC, m.ime,
                 m.cycles, m.romSizeKB, m.directionLatch, m.buttonLatch, m.vblankLineBudget, m.hblankBudget,
                 m.oamScanBudget, m.transferBudget, framesPresented);
    if (framesRun >= 0) {
        std::fprintf(file, ", \"framesRun\": %" PRId64, framesRun);
    }
    std::fputs("}\n", file);
    return !std::ferror(file);
}

bool writeMemoryImage(FILE* file) {
    return std::fwrite(machine.memory, 1, IMAGE_SIZE, file) == IMAGE_SIZE;
}
