// Fuzz target: the waiting-loop shortcut against the plain run. The input is code with a header
// (registers, SP, flags, ime, IE, latches, P1, where the code goes, budgets, interrupts); the code
// may be called as a routine by a loop put before it (CALL; JR back), so that loops that write
// (the return address, and whatever the routine stores) are recorded and used again from slice to
// slice. Every slice runs twice from the same state, once whole (with the shortcut) and once one
// instruction at a time (a slice whose budget is already reached runs exactly one instruction,
// and the record of a loop is forgotten before each, so no shortcut can cut it short), and the two
// must end with the same machine: every field and every byte of the image. Bits 4-5 of the place
// byte run both through the observed loop instead, with the sound unit's ear, a write observer or
// both set (the ear alone: the listening loop): the observers must then be called alike too, each
// call with the same address, value, PC (but for the ear alone, which is shown the cycles only)
// and cycles. A difference aborts, and libFuzzer keeps the input.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"
#include "cpu/waitingLoop.h"
#include "fuzz/fuzzMachine.h"
#include "machine/host.h"
#include "machine/machine.h"

namespace {

// The calls an observer received in one run of a slice: the first MAX_HEARD of them, and how many.
constexpr int32_t MAX_HEARD = 4096;
struct Heard {
    uint32_t address;
    uint8_t value;
    char kind;
    int32_t PC, cycles;
};
Heard heard[2][MAX_HEARD];
int32_t heardCount[2];
int32_t hearing = 0;  // which run is heard
bool pcShown = true;  // the observers see PC (not so the sound unit's ear alone: executeListening)

void hear(char kind, uint32_t address, uint8_t value) {
    int32_t& n = heardCount[hearing];
    if (n < MAX_HEARD) {
        heard[hearing][n] = Heard{address, value, kind, machine.PC, machine.cycles};
    }
    ++n;
}
void hearWrite(uint32_t address, uint8_t value) {
    hear('w', address, value);
}
void hearSound(uint32_t address, uint8_t value) {
    hear('s', address, value);
}

bool sameCalls() {
    if (heardCount[0] != heardCount[1]) {
        return false;
    }
    for (int32_t i = 0; i < heardCount[0] && i < MAX_HEARD; ++i) {
        const Heard &a = heard[0][i], &b = heard[1][i];
        if (a.address != b.address || a.value != b.value || a.kind != b.kind || (pcShown && a.PC != b.PC) ||
            a.cycles != b.cycles) {
            return false;
        }
    }
    return true;
}

uint8_t savedImage[IMAGE_SIZE];
uint8_t wholeImage[IMAGE_SIZE];

bool sameMachine(const Machine& a, const Machine& b) {
    return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.E == b.E && a.H == b.H && a.L == b.L &&
           a.PC == b.PC && a.SP == b.SP && a.flagZ == b.flagZ && a.flagN == b.flagN && a.flagH == b.flagH &&
           a.flagC == b.flagC && a.ime == b.ime && a.cycles == b.cycles &&
           a.directionLatch == b.directionLatch && a.buttonLatch == b.buttonLatch &&
           a.romSizeKB == b.romSizeKB;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t header = 18;
    if (size < header) {
        return 0;
    }
    prepareFuzzMachine(data);
    loopWatch = LoopWatch{};  // each input from the same start, whatever ran before
    loopRecord = LoopRecord{};
    Machine& m = machine;
    // The code at the cartridge entry, in work RAM, or over P1 and the I/O registers.
    const uint32_t places[] = {0x0100, 0xC000, 0xFEF0, 0xFF80};
    const uint32_t base = places[(data[11] >> 1) & 3];
    const uint8_t sources = data[12];
    const int32_t budgetStep = 1 + data[13];
    m.buttonLatch = data[14];
    m.directionLatch = data[15];
    m.memory[P1] = data[16];
    const uint8_t budgets = data[17];

    // Bit 3 of the place byte: the code is a routine, called by CALL base + 5; JR base.
    const bool called = (data[11] & 8) != 0;
    // Bits 4-5: the observers (none: the plain loop; the sound unit alone: the listening loop).
    const uint8_t observers = (data[11] >> 4) & 3;
    host.soundWritten = (observers & 1) != 0 ? hearSound : nullptr;
    host.dataWritten = (observers & 2) != 0 ? hearWrite : nullptr;
    void (*const run)(int32_t) = observers == 1   ? executeListening
                                 : observers != 0 ? executeObserved
                                                  : execute;
    pcShown = observers != 1;
    const uint32_t at = called ? base + 5 : base;
    if (called) {
        const uint8_t loop[5] = {0xCD, static_cast<uint8_t>(at & 0xFF), static_cast<uint8_t>(at >> 8), 0x18,
                                 0xFB};
        std::memcpy(m.memory + base, loop, sizeof loop);
    }
    size_t code = size - header;
    if (code > IMAGE_SIZE - at) {
        code = IMAGE_SIZE - at;
    }
    std::memcpy(m.memory + at, data + header, code);
    m.PC = static_cast<int32_t>(base);

    for (int slice = 0; slice < 8; ++slice) {
        // Budgets from 1 to over 1,000 (the presets' 15 to 465 among them).
        const int32_t budget = 1 + ((budgets >> (slice % 4 * 2)) & 3) * budgetStep * 2;
        m.cycles = 0;
        const Machine saved = m;
        std::memcpy(savedImage, m.memory, IMAGE_SIZE);

        heardCount[0] = heardCount[1] = 0;
        hearing = 0;
        run(budget);
        const Machine whole = m;
        std::memcpy(wholeImage, m.memory, IMAGE_SIZE);

        // The single steps below forget the record; the next slice may start from it again.
        const bool standing = loopRecord.standing;
        const int32_t resumeStep = loopRecord.resumeStep;
        m = saved;
        std::memcpy(m.memory, savedImage, IMAGE_SIZE);
        hearing = 1;
        do {
            loopRecord.standing = false;
            run(INT32_MIN);
        } while (m.cycles < budget);
        if (!sameMachine(whole, m) || std::memcmp(wholeImage, m.memory, IMAGE_SIZE) != 0) {
            std::abort();  // the shortcut ended the slice elsewhere than single instructions did
        }
        if (!sameCalls()) {
            std::abort();  // an observer missed a write, or heard one that did not happen
        }
        loopRecord.standing = standing;
        loopRecord.resumeStep = resumeStep;

        // Between slices, raise one source as the scheduler or the key handler would.
        const uint8_t requests[] = {INT_VBLANK, INT_LCD_STAT, INT_TIMER, INT_JOYPAD};
        requestInterrupt(requests[(sources >> (slice % 4 * 2)) & 3]);
    }
    host.soundWritten = nullptr;
    host.dataWritten = nullptr;
    return 0;
}
