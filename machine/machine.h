// The one machine-state record, the hardware register addresses, zeroTable and the power-on reset.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Hardware registers: bytes of the address-space image at their fixed addresses.
constexpr uint32_t P1 = 0xFF00;    // joypad select / latch
constexpr uint32_t SB = 0xFF01;    // serial data (reads give 0xFF)
constexpr uint32_t SC = 0xFF02;    // serial control (stored only; bit 7 set sends SB to host.serialSent)
constexpr uint32_t DIV = 0xFF04;   // divider
constexpr uint32_t TIMA = 0xFF05;  // timer counter
constexpr uint32_t TMA = 0xFF06;   // timer reload value
constexpr uint32_t TAC = 0xFF07;   // timer control
constexpr uint32_t IF = 0xFF0F;    // interrupt requests
constexpr uint32_t LCDC = 0xFF40;  // LCD control
constexpr uint32_t STAT = 0xFF41;  // LCD status
constexpr uint32_t SCY = 0xFF42;   // background scroll Y
constexpr uint32_t SCX = 0xFF43;   // background scroll X
constexpr uint32_t LY = 0xFF44;    // current line
constexpr uint32_t LYC = 0xFF45;   // line compare
constexpr uint32_t DMA = 0xFF46;   // OAM copy start
constexpr uint32_t BGP = 0xFF47;   // background palette (stored only)
constexpr uint32_t OBP0 = 0xFF48;  // sprite palette 0 (stored only)
constexpr uint32_t OBP1 = 0xFF49;  // sprite palette 1 (stored only)
constexpr uint32_t WY = 0xFF4A;    // window Y
constexpr uint32_t WX = 0xFF4B;    // window X plus 7
constexpr uint32_t IE = 0xFFFF;    // interrupt enable

// Interrupt source bits, the same in IF and IE.
constexpr uint8_t INT_VBLANK = 0x01;
constexpr uint8_t INT_LCD_STAT = 0x02;
constexpr uint8_t INT_TIMER = 0x04;
constexpr uint8_t INT_SERIAL = 0x08;
constexpr uint8_t INT_JOYPAD = 0x10;

constexpr size_t IMAGE_SIZE = 65536;     // bytes of the address-space image
constexpr size_t ROM_BANK_SIZE = 16384;  // bytes of one ROM bank buffer
constexpr int ROM_BANK_COUNT = 16;       // romBank[1..15] are used; bank 0 lives in the image

// Latch value with no key of its group held.
constexpr uint8_t LATCH_RELEASED = 0xCF;

// Cycle-budget presets: normal (the start values, also loaded by F3) and fast (F2).
constexpr int32_t NORMAL_VBLANK_LINE_BUDGET = 465;
constexpr int32_t NORMAL_HBLANK_BUDGET = 206;
constexpr int32_t NORMAL_OAM_SCAN_BUDGET = 78;
constexpr int32_t NORMAL_TRANSFER_BUDGET = 172;
constexpr int32_t FAST_VBLANK_LINE_BUDGET = 114;
constexpr int32_t FAST_HBLANK_BUDGET = 45;
constexpr int32_t FAST_OAM_SCAN_BUDGET = 15;
constexpr int32_t FAST_TRANSFER_BUDGET = 35;

// A frame is 10 VBlank lines plus 144 visible lines of three slices each.
static_assert(10 * NORMAL_VBLANK_LINE_BUDGET +
                      144 * (NORMAL_OAM_SCAN_BUDGET + NORMAL_TRANSFER_BUDGET + NORMAL_HBLANK_BUDGET) ==
                  70314,
              "normal preset frame length");
static_assert(10 * FAST_VBLANK_LINE_BUDGET +
                      144 * (FAST_OAM_SCAN_BUDGET + FAST_TRANSFER_BUDGET + FAST_HBLANK_BUDGET) ==
                  14820,
              "fast preset frame length");

// The two presets as sets of four, by name: a frame runs under one of them, never a mixture.
struct BudgetPreset {
    const char* name;  // "normal" or "fast", as --preset and the Python module spell them
    int32_t vblankLineBudget, hblankBudget, oamScanBudget, transferBudget;
};
inline constexpr BudgetPreset NORMAL_PRESET = {"normal", NORMAL_VBLANK_LINE_BUDGET, NORMAL_HBLANK_BUDGET,
                                               NORMAL_OAM_SCAN_BUDGET, NORMAL_TRANSFER_BUDGET};
inline constexpr BudgetPreset FAST_PRESET = {"fast", FAST_VBLANK_LINE_BUDGET, FAST_HBLANK_BUDGET,
                                             FAST_OAM_SCAN_BUDGET, FAST_TRANSFER_BUDGET};

// ---------------------------------------------------------------------------------------------
// The machine state, with its program-start values. Exactly one instance exists: `machine`.
struct Machine {
    // Address space and ROM banks
    uint8_t* memory = nullptr;              // 65,536-byte image indexed by address; owned
    uint8_t* romBank[ROM_BANK_COUNT] = {};  // romBank[N] = 16 KiB at file offset N x 0x4000; [0] unused
    int32_t romSizeKB = 0;                  // ROM size from the header; banking only when > 32

    // CPU registers; pairs are formed on demand, never stored
    uint8_t A = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
    int32_t PC = 0;  // not reduced to 16 bits by the handlers
    int32_t SP = 0;  // likewise

    // Flags (each 0 or 1; there is no F register) and the interrupt master enable
    uint8_t flagZ = 0, flagN = 0, flagH = 0, flagC = 0;
    uint8_t ime = 0;

    // Cost counter of the running slice
    int32_t cycles = 0;

    // Joypad latches returned through P1; LATCH_RELEASED when no key is held
    uint8_t directionLatch = LATCH_RELEASED;
    uint8_t buttonLatch = LATCH_RELEASED;

    // Cycle budgets of the four slice kinds of a frame
    int32_t vblankLineBudget = NORMAL_VBLANK_LINE_BUDGET;
    int32_t hblankBudget = NORMAL_HBLANK_BUDGET;
    int32_t oamScanBudget = NORMAL_OAM_SCAN_BUDGET;
    int32_t transferBudget = NORMAL_TRANSFER_BUDGET;

    // Where the running frame stands (video/video.h): the slice it is in, with cycles; and whether
    // it stopped mid-frame, to resume there with cycles as they are.
    int32_t frameSlice = 0;
    bool frameStopped = false;
};

extern Machine machine;

// flagZ for an 8-bit result: 1 for 0, else 0. The instruction rules test the result for 0
// directly, which gives the same value (cpu/alu.h says why).
extern const uint8_t zeroTable[256];

// Puts every field back to its program-start value, and the host record (machine/host.h) to no
// hooks, and releases nothing (tests use it to begin from a clean record; the image and banks must
// have been released first).
void initMachine();

// The flags as one byte, packed as PUSH AF packs them (Z, N, H, C in bits 7-4): what a trace, a
// debug message or a condition on AF shows. There is no F register; only the stack holds this byte.
inline uint8_t packedFlags(const Machine& m) {
    return static_cast<uint8_t>(m.flagZ << 7 | m.flagN << 6 | m.flagH << 5 | m.flagC << 4);
}

// Loads the four budgets of a preset.
void loadBudgetPreset(const BudgetPreset& preset);
// The preset the four budgets of m are, or null when they are none of them.
const BudgetPreset* budgetPresetOf(const Machine& m);

// Stores the power-on register values into the CPU fields and the image, and nothing else.
// Requires an allocated image.
void resetCpu();

// Releases the image and every present bank buffer, leaving the pointers null.
void releaseMachineMemory();

// Releases the bank buffers alone.
void releaseRomBanks();

// Direct access to the image; the address is reduced to 16 bits so that PC and SP values outside
// 0x0000-0xFFFF still land inside the 65,536 bytes.
inline uint8_t& imageByte(int32_t address) {
    return machine.memory[static_cast<uint32_t>(address) & 0xFFFFu];
}

// ---------------------------------------------------------------------------------------------
// Zero-filled heap blocks. Every block of the machine (image, bank buffers, path buffer) comes
// from here, so that tests can make the Nth allocation fail (machine/allocationFailure.h).
void* allocateZeroed(size_t size);
void releaseBlock(void* block);
