// Fuzz target: the watched instruction loop against the plain one. The input is code with the
// header of fuzz/fuzzMachine.h; a pass runs twice from the same machine, once plain and once with
// the host's instruction watch active but watching nothing (so every slice goes one instruction at
// a time through executeWatched), and both must end alike: every field, every byte of the image,
// the presented picture. A difference aborts, and libFuzzer keeps the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzzMachine.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/pass.h"
#include "video/video.h"

namespace {

void doNothing() {}

uint8_t savedImage[IMAGE_SIZE];
uint8_t plainImage[IMAGE_SIZE];
uint8_t plainPicture[BUFFER_FRAME_SIZE];

bool sameMachine(const Machine& a, const Machine& b) {
    return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.E == b.E && a.H == b.H && a.L == b.L &&
           a.PC == b.PC && a.SP == b.SP && a.flagZ == b.flagZ && a.flagN == b.flagN && a.flagH == b.flagH &&
           a.flagC == b.flagC && a.ime == b.ime && a.cycles == b.cycles &&
           a.directionLatch == b.directionLatch && a.buttonLatch == b.buttonLatch &&
           a.romSizeKB == b.romSizeKB && a.vblankLineBudget == b.vblankLineBudget &&
           a.hblankBudget == b.hblankBudget && a.oamScanBudget == b.oamScanBudget &&
           a.transferBudget == b.transferBudget;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t header = FUZZ_MACHINE_HEADER + 2;
    if (size < header) {
        return 0;
    }
    prepareFuzzMachine(data);
    resetBufferFrame();
    Machine& m = machine;
    m.memory[LCDC] = data[FUZZ_MACHINE_HEADER];  // the LCD on or off, the layers drawn
    const bool fast = (data[FUZZ_MACHINE_HEADER + 1] & 1) != 0;
    size_t code = size - header;
    if (code > IMAGE_SIZE - 0x0100) {
        code = IMAGE_SIZE - 0x0100;
    }
    std::memcpy(m.memory + 0x0100, data + header, code);
    if (fast) {
        keyDown(KEY_F2);
    }
    const PassHost passHost = bufferFrameHost(doNothing);

    const Machine saved = m;
    std::memcpy(savedImage, m.memory, IMAGE_SIZE);
    host.watch = InstructionWatch{};
    runPass(nullptr, passHost);
    const Machine plain = m;
    std::memcpy(plainImage, m.memory, IMAGE_SIZE);
    std::memcpy(plainPicture, bufferFrame.presented, sizeof plainPicture);

    m = saved;
    std::memcpy(m.memory, savedImage, IMAGE_SIZE);
    resetBufferFrame();
    host.watch = InstructionWatch{};
    host.watch.active = true;  // watching no address and no LD B,B: it never fires
    runPass(nullptr, passHost);
    host.watch = InstructionWatch{};
    if (!sameMachine(plain, m) || std::memcmp(plainImage, m.memory, IMAGE_SIZE) != 0 ||
        std::memcmp(plainPicture, bufferFrame.presented, sizeof plainPicture) != 0) {
        std::abort();  // the watched loop ran the frame otherwise than the plain one
    }
    return 0;
}
