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

static_assert(FRAME_SLICES == VBLANK_LINES + 3 * VISIBLE_LINES, "slices of a frame");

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

// How a frame runs its slices: the plain loop, stopping at break addresses (executeBreaking),
// observed (executeObserved) or one instruction at a time for the instruction watch
// (executeWatched). The frame is compiled once per way and the way
// chosen once per call, so a plain frame pays nothing for the others.
enum SliceWay {
    PLAIN_SLICES,
    BREAKING_SLICES,
    COUNTING_SLICES,
    LISTENING_SLICES,
    OBSERVED_SLICES,
    WATCHED_SLICES
};

// Slice number `slice` with its budget: from 0 cycles for a new slice, on from the cycles it had
// for the one a stopped frame resumes (nothing more when its budget was already reached; resumed
// is cleared). Each new slice starts from 0: whatever the last instruction ran past the budget is
// dropped. True when the host asked to stop in it: the frame then stands there.
template <SliceWay way>
static bool runSlice(int32_t slice, int32_t budget, bool& resumed) {
    Machine& s = machine;
    if (way != PLAIN_SLICES) {
        s.frameSlice = slice;  // nothing looks at it inside a plain slice, which never stops
    }
    if (resumed) {
        resumed = false;
        if (s.cycles >= budget) {
            return false;
        }
    } else {
        s.cycles = 0;
    }
    if (way == WATCHED_SLICES) {
        executeWatched(budget);
    } else if (way == OBSERVED_SLICES) {
        executeObserved(budget);
    } else if (way == LISTENING_SLICES) {
        executeListening(budget);
    } else if (way == BREAKING_SLICES) {
        executeBreaking(budget);
    } else if (way == COUNTING_SLICES) {
        executeCounting(budget);
    } else {
        execute(budget);
    }
    if (way != PLAIN_SLICES && way != LISTENING_SLICES && host.stopRequested) {
        s.frameStopped = true;
        return true;
    }
    return false;
}

// The frame from its first slice, or from machine.frameSlice when it stopped there. The work
// between slices belongs to the slice before it, except the mode change and its request, which
// belong to the slice after it: a frame stopped in a slice has done everything before that
// slice's first instruction and nothing after its stopping one, and its resumption skips what
// was done. Compiled apart for a frame from its start, where nothing is resumed.
template <SliceWay way, bool resuming>
static void runFrameSlices() {
    Machine& s = machine;
    uint8_t* mem = s.memory;
    bool resumed = resuming;
    const int32_t start = resuming ? s.frameSlice : 0;
    s.frameStopped = false;

    // The VBlank lines come first, so a VBlank handler runs at the start of the next frame.
    for (int32_t line = start; line < VBLANK_LINES; ++line) {
        if (runSlice<way>(line, s.vblankLineBudget, resumed)) {
            return;
        }
        advanceLy();
    }
    // No comparison after this set, so LYC = 0 never matches.
    if (start < VBLANK_LINES) {
        mem[LY] = 0;
    }

    // A resumed visible line skips the phases it had finished.
    const int32_t visibleStart = start < VBLANK_LINES ? 0 : start - VBLANK_LINES;
    int32_t skip = visibleStart % 3;
    for (int32_t line = visibleStart / 3; line < VISIBLE_LINES; ++line) {
        const int32_t slice = VBLANK_LINES + 3 * line;
        if (skip == 0) {
            if (!resumed) {
                setMode(2);
                if ((mem[STAT] & STAT_MODE2_SOURCE) != 0) {
                    requestInterrupt(INT_LCD_STAT);
                }
            }
            if (runSlice<way>(slice, s.oamScanBudget, resumed)) {
                return;
            }
        }
        if (skip <= 1) {
            if (!resumed) {
                setMode(3);
            }
            if (runSlice<way>(slice + 1, s.transferBudget, resumed)) {
                return;
            }
        }
        skip = 0;
        if (!resumed) {
            setMode(0);
            if ((mem[STAT] & STAT_MODE0_SOURCE) != 0) {
                requestInterrupt(INT_LCD_STAT);
            }
        }
        if (runSlice<way>(slice + 2, s.hblankBudget, resumed)) {
            return;
        }
        advanceLy();
        // DIV and TIMA move on visible lines only.
        mem[DIV] = static_cast<uint8_t>(mem[DIV] + 2);
        if ((mem[TAC] & TAC_ENABLE) != 0) {
            stepTimer();
        }
    }
    s.frameSlice = 0;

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

template <SliceWay way>
static void runFrameSlicesFrom() {
    if (machine.frameStopped) {
        runFrameSlices<way, true>();
    } else {
        runFrameSlices<way, false>();
    }
}

void runFrame() {
    // The per-instruction hooks need the instructions one at a time; the watch alone, with its map,
    // is looked after by the observed loop, which also stops at break addresses; those alone need
    // only the loop that looks them up.
    // An instruction count needs each instruction shown: one at a time while anything else watches.
    if (host.watch.active && (host.beforeInstruction != nullptr || host.afterInstruction != nullptr ||
                              host.watch.addressMap == nullptr)) {
        runFrameSlicesFrom<WATCHED_SLICES>();
    } else if (soundListensAlone()) {
        runFrameSlicesFrom<LISTENING_SLICES>();
    } else if (host.watch.active || hostObserves()) {
        if (host.instructionCounted != nullptr) {
            runFrameSlicesFrom<WATCHED_SLICES>();
        } else {
            runFrameSlicesFrom<OBSERVED_SLICES>();
        }
    } else if (host.instructionCounted != nullptr) {
        runFrameSlicesFrom<COUNTING_SLICES>();
    } else if (host.breakMap != nullptr) {
        runFrameSlicesFrom<BREAKING_SLICES>();
    } else {
        runFrameSlicesFrom<PLAIN_SLICES>();
    }
}

int32_t frameBudget() {
    const Machine& s = machine;
    return VBLANK_LINES * s.vblankLineBudget +
           VISIBLE_LINES * (s.oamScanBudget + s.transferBudget + s.hblankBudget);
}

int32_t sliceBudget(int32_t slice) {
    const Machine& s = machine;
    if (slice < VBLANK_LINES) {
        return s.vblankLineBudget;
    }
    const int32_t phase = (slice - VBLANK_LINES) % 3;
    return phase == 0 ? s.oamScanBudget : phase == 1 ? s.transferBudget : s.hblankBudget;
}

int32_t cyclesBeforeSlice(int32_t slice) {
    const Machine& s = machine;
    if (slice <= VBLANK_LINES) {
        return slice * s.vblankLineBudget;
    }
    const int32_t visible = slice - VBLANK_LINES;
    const int32_t phase = visible % 3;
    return VBLANK_LINES * s.vblankLineBudget +
           visible / 3 * (s.oamScanBudget + s.transferBudget + s.hblankBudget) +
           (phase >= 1 ? s.oamScanBudget : 0) + (phase == 2 ? s.transferBudget : 0);
}
