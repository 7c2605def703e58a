// The machine instance, zeroTable, the power-on reset and the zero-filled block allocator.
#include "machine/machine.h"

#include <cstdlib>

#include "machine/allocationFailure.h"
#include "machine/host.h"

// Defines the one machine record and the host record beside it, and the code that resets them and
// manages the machine's heap blocks. The blocks hang on raw pointers in the record, so
// releaseMachineMemory has to run before initMachine, and an image has to be allocated before
// resetCpu. Every block goes through allocateZeroed and releaseBlock, which keeps the failure
// countdown in one place.
Machine machine;
Host host;

// clang-format off
const uint8_t zeroTable[256] = {
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

void initMachine() {
    // Overwrites the block pointers without freeing them, so an image or bank still held here
    // would leak.
    machine = Machine{};
    host = Host{};
}

void loadBudgetPreset(const BudgetPreset& preset) {
    machine.vblankLineBudget = preset.vblankLineBudget;
    machine.hblankBudget = preset.hblankBudget;
    machine.oamScanBudget = preset.oamScanBudget;
    machine.transferBudget = preset.transferBudget;
}

const BudgetPreset* budgetPresetOf(const Machine& m) {
    static constexpr const BudgetPreset* PRESETS[] = {&NORMAL_PRESET, &FAST_PRESET};
    for (const BudgetPreset* preset : PRESETS) {
        // All four budgets must match: 465, 206, 78 with a transfer budget of 35 is neither preset
        // and gives null.
        if (m.vblankLineBudget == preset->vblankLineBudget && m.hblankBudget == preset->hblankBudget &&
            m.oamScanBudget == preset->oamScanBudget && m.transferBudget == preset->transferBudget) {
            return preset;
        }
    }
    return nullptr;
}

// Budgets, joypad latches, ROM banks and image bytes not stored below keep their values.
void resetCpu() {
    Machine& m = machine;
    m.ime = 0;
    m.PC = 0x0100;
    m.SP = 0xFFFE;
    m.A = 0x01;
    m.B = 0x00;
    m.C = 0x13;
    m.D = 0x00;
    m.E = 0xD8;
    m.H = 0x01;
    m.L = 0x4D;
    // With N clear and the other three set, packedFlags gives 0x80 + 0x20 + 0x10 = 0xB0.
    m.flagZ = 1;
    m.flagN = 0;
    m.flagH = 1;
    m.flagC = 1;

    // These stores go straight to the image, so none of the bus side effects run.
    uint8_t* mem = m.memory;
    mem[TIMA] = 0x00;
    mem[TMA] = 0x00;
    mem[TAC] = 0x00;

    // Sound registers: no sound is produced, they only receive their power-on values.
    mem[0xFF10] = 0x80;
    mem[0xFF11] = 0xBF;
    mem[0xFF12] = 0xF3;
    mem[0xFF14] = 0xBF;
    mem[0xFF16] = 0x3F;
    mem[0xFF17] = 0x00;
    mem[0xFF19] = 0xBF;
    mem[0xFF1A] = 0x7F;
    mem[0xFF1B] = 0xFF;
    mem[0xFF1C] = 0x9F;
    mem[0xFF1E] = 0xBF;
    mem[0xFF20] = 0xFF;
    mem[0xFF21] = 0x00;
    mem[0xFF22] = 0x00;
    mem[0xFF23] = 0xBF;
    mem[0xFF24] = 0x77;
    mem[0xFF25] = 0xF3;
    mem[0xFF26] = 0xF1;

    mem[LCDC] = 0x91;
    mem[SCY] = 0x00;
    mem[SCX] = 0x00;
    mem[LY] = 0x00;
    mem[LYC] = 0x00;
    mem[BGP] = 0xFC;
    mem[OBP0] = 0xFF;
    mem[OBP1] = 0xFF;
    mem[WY] = 0x00;
    mem[WX] = 0x00;

    mem[0xFF80] = 0x00;
    mem[IE] = 0x00;

    // A frame that stopped mid-frame is left behind: the next one starts at its first slice.
    m.frameStopped = false;
}

void releaseRomBanks() {
    for (int n = 1; n < ROM_BANK_COUNT; ++n) {
        releaseBlock(machine.romBank[n]);
        // Null marks the bank as absent, which the bank switch in machine/bus.cpp tests before
        // copying, and makes a second release harmless.
        machine.romBank[n] = nullptr;
    }
}

void releaseMachineMemory() {
    releaseBlock(machine.memory);
    machine.memory = nullptr;
    releaseRomBanks();
}

// ---------------------------------------------------------------------------------------------
// Allocation with an injectable failure. The countdown is the only state outside Machine; it is
// test plumbing, not emulated state.
static int32_t allocationsUntilFailure = 0;

void* allocateZeroed(size_t size) {
    // The first test keeps 0 from counting down. After failAllocationAt(3) the count goes 3, 2, 1,
    // 0: the third call fails, and later ones allocate normally again.
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        return nullptr;
    }
    return std::calloc(1, size);
}

void releaseBlock(void* block) {
    // free ignores null, so callers may pass banks that were never loaded.
    std::free(block);
}

void failAllocationAt(int32_t n) {
    // Replaces any countdown still running; a negative n also turns failures off.
    allocationsUntilFailure = n > 0 ? n : 0;
}
