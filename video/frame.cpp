// runFrame: the frame scheduler. It cuts a frame into line-phase slices of the instruction loop
// and, between slices, moves STAT, LY, DIV and TIMA and raises the video and timer interrupts.
#include "cpu/cpu.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "video/video.h"

// TIMA increment per visible line, indexed by TAC bits 1-0.
static const uint8_t timerStep[4] = {2, 128, 32, 8};

constexpr uint8_t STAT_MODE_BITS = 0x03;
constexpr uint8_t STAT_COINCIDENCE = 0x04;
constexpr uint8_t STAT_MODE0_SOURCE = 0x08;
constexpr uint8_t STAT_MODE1_SOURCE = 0x10;
constexpr uint8_t STAT_MODE2_SOURCE = 0x20;
constexpr uint8_t STAT_COINCIDENCE_SOURCE = 0x40;
constexpr uint8_t TAC_ENABLE = 0x04;

constexpr int VBLANK_LINES = 10;
constexpr int VISIBLE_LINES = 144;

// Each slice starts from 0: whatever the last instruction ran past the budget is dropped. With the
// host's instruction watch active the slices run through executeWatched; the frame is compiled
// both ways and chosen once, so plain frames pay nothing for the watch.
template <bool watched>
static void runSlice(int32_t budget) {
    machine.cycles = 0;
    if (watched) {
        executeWatched(budget);
    } else {
        execute(budget);
    }
}

// A mode change replaces bits 1-0 only; the sources and the coincidence bit stay.
static void setMode(uint8_t mode) {
    uint8_t* mem = machine.memory;
    mem[STAT] = static_cast<uint8_t>((mem[STAT] & ~STAT_MODE_BITS) | mode);
}

// LY is compared with LYC only here, after an increment; the coincidence bit is never cleared by
// the scheduler, so it stays set until the program writes STAT.
static void advanceLy() {
    uint8_t* mem = machine.memory;
    mem[LY] = static_cast<uint8_t>(mem[LY] + 1);
    if (mem[LY] == mem[LYC]) {
        mem[STAT] = static_cast<uint8_t>(mem[STAT] | STAT_COINCIDENCE);
        if ((mem[STAT] & STAT_COINCIDENCE_SOURCE) != 0) {
            requestInterrupt(INT_LCD_STAT);
        }
    }
}

// The timer reloads one step early: a sum of 255 already counts as an overflow. After a reload
// the step is still added, to the reloaded value (re-read, since the entry's push may land on it).
static void stepTimer() {
    uint8_t* mem = machine.memory;
    if (mem[TIMA] + timerStep[mem[TAC] & 0x03] > 254) {
        mem[TIMA] = mem[TMA];
        requestInterrupt(INT_TIMER);
    }
    mem[TIMA] = static_cast<uint8_t>(mem[TIMA] + timerStep[mem[TAC] & 0x03]);
}

template <bool watched>
static void runFrameSlices() {
    uint8_t* mem = machine.memory;

    // The VBlank lines come first, so a VBlank handler runs at the start of the next frame.
    for (int line = 0; line < VBLANK_LINES; ++line) {
        runSlice<watched>(machine.vblankLineBudget);
        advanceLy();
    }
    // No comparison after this set, so LYC = 0 never matches.
    mem[LY] = 0;

    for (int line = 0; line < VISIBLE_LINES; ++line) {
        setMode(2);
        if ((mem[STAT] & STAT_MODE2_SOURCE) != 0) {
            requestInterrupt(INT_LCD_STAT);
        }
        runSlice<watched>(machine.oamScanBudget);
        setMode(3);
        runSlice<watched>(machine.transferBudget);
        setMode(0);
        if ((mem[STAT] & STAT_MODE0_SOURCE) != 0) {
            requestInterrupt(INT_LCD_STAT);
        }
        runSlice<watched>(machine.hblankBudget);
        advanceLy();
        // DIV and TIMA move on visible lines only.
        mem[DIV] = static_cast<uint8_t>(mem[DIV] + 2);
        if ((mem[TAC] & TAC_ENABLE) != 0) {
            stepTimer();
        }
    }

    // The VBlank request is set before the mode-1 LCD-status request and entered after it, so it is
    // not one requestInterrupt.
    mem[IF] = static_cast<uint8_t>(mem[IF] | INT_VBLANK);
    setMode(1);
    if ((mem[STAT] & STAT_MODE1_SOURCE) != 0) {
        requestInterrupt(INT_LCD_STAT);
    }
    // IF bit 0 is not tested: an LCD-status entry just above cleared ime (and IF), so no
    // VBlank entry follows it in this frame.
    enterInterruptIfAllowed(INT_VBLANK);
}

void runFrame() {
    if (host.watch.active) {
        runFrameSlices<true>();
    } else {
        runFrameSlices<false>();
    }
}
