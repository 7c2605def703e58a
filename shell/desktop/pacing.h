// Frame pacing for the window: at most one pass per Game Boy frame (1/59.7275 s), measured on
// the monotonic clock, with a display that flips at about the same rate left to lead.
#pragma once

#include <cstdint>

#include "shell/run/frameRate.h"

// A pass this close to its deadline runs at once and the schedule restarts from it. A display
// (or host) whose own pace between passes that did not wait is, on average, from a frame to this
// much less leads: up to 1.5% faster than the Game Boy, so a 60 Hz display (0.46% faster) paces
// every pass through its waiting flip, with no frame held for two refreshes by the two clocks
// drifting apart. Anything faster is held to the Game Boy's rate by waiting.
constexpr int64_t LEAD_WINDOW_NS = FRAME_NS * 15 / 1000;
// While the display leads, a pass that comes early by up to this much (a late wake-up from the
// previous flip) still runs at once.
constexpr int64_t LEAD_JITTER_NS = 4000000;
// A pass at most this late keeps the schedule: a late wake-up or a host busy elsewhere for up to
// a tenth of a second is made up by shorter waits, or by at most six passes in a row. Beyond it the
// schedule restarts from now: a slow host, the chooser or a pause never brings a longer burst.
constexpr int64_t LATE_LIMIT_NS = FRAME_NS * 6;

struct Pacer {
    bool running;         // false until the first pass, and after a pause or fast-forward
    bool waited;          // the previous pass waited for its deadline (or was the first)
    int64_t next;         // the deadline of the next pass, on the monotonic clock
    int64_t lastStart;    // when the previous pass started
    int64_t ownInterval;  // smoothed time between passes that did not wait: the pace the flip or
                          // the host sets by itself; 0 until measured
};

// Called before each pass at time now: returns how long to wait before the pass (0 for none)
// and sets the deadline of the pass after it.
int64_t paceNextPass(Pacer& pacer, int64_t now);

// The display leads: its own pace is from a frame to LEAD_WINDOW_NS less.
bool displayLeads(const Pacer& pacer);

// Fast-forward runs at most this many times the Game Boy's rate, so the player can still see what
// is skipped; the key file may set another multiple, or 0 for no limit.
constexpr int32_t DEFAULT_FAST_FORWARD_SPEED = 4;

struct FastPacer {
    bool running;    // false until the first pass of a fast-forward
    int64_t start;   // when the schedule started
    int64_t passes;  // passes scheduled since
};

// Called before each pass while fast-forwarding at speed times the Game Boy's rate (0: no limit):
// returns how long to wait. Pass n of the schedule is due n frames / speed after its start, so the
// rate never goes over the ceiling; a pass later than LATE_LIMIT_NS starts a fresh schedule, with
// no burst to catch up.
int64_t paceFastForward(FastPacer& pacer, int64_t now, int32_t speed);

// The monotonic clock in nanoseconds.
int64_t monotonicNow();

// Sleeps until the monotonic clock reaches deadline; returns early when a signal arrives.
void sleepUntil(int64_t deadline);
