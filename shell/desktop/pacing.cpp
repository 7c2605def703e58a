// Frame pacing for the window.
#include "shell/desktop/pacing.h"

#include <time.h>

#include <algorithm>

namespace {

// The smoothing of ownInterval: each new interval counts for 1/32, so late wake-ups move it
// little and a change of display shows within a second.
constexpr int64_t SMOOTHING = 32;

}  // namespace

bool displayLeads(const Pacer& pacer) {
    return pacer.ownInterval >= FRAME_NS - LEAD_WINDOW_NS && pacer.ownInterval <= FRAME_NS;
}

int64_t paceNextPass(Pacer& pacer, int64_t now) {
    if (!pacer.running) {
        pacer.running = true;
        pacer.waited = true;  // the first interval follows a pause or the chooser: not measured
        pacer.next = now + FRAME_NS;
        pacer.lastStart = now;
        return 0;
    }
    if (!pacer.waited) {
        // The previous pass started as soon as it could: its length is the pace that its flip
        // (waiting for the display) or the host sets by itself.
        const int64_t interval = now - pacer.lastStart;
        pacer.ownInterval = pacer.ownInterval == 0
                                ? interval
                                : pacer.ownInterval + (interval - pacer.ownInterval) / SMOOTHING;
    }
    const int64_t early = pacer.next - now;
    // While a display about as fast as the Game Boy leads, a pass early by a late wake-up from
    // the previous flip runs at once: waiting would put the schedule ahead of the display.
    const int64_t tolerance = displayLeads(pacer) ? LEAD_JITTER_NS : LEAD_WINDOW_NS;
    int64_t wait = 0;
    if (early > tolerance) {
        // Timer-paced: the pass starts at its deadline, and the deadlines stay exactly one frame
        // apart however late each wake-up is, so the average rate is the Game Boy's.
        wait = early;
        pacer.next += FRAME_NS;
    } else if (early >= -LATE_LIMIT_NS) {
        // Early within the tolerance restarts the schedule from now (following the display, and
        // letting the next pass measure its own pace); late keeps it, to be made up.
        pacer.next = std::min(pacer.next, now) + FRAME_NS;
    } else {
        pacer.next = now + FRAME_NS;
    }
    pacer.waited = wait > 0;
    pacer.lastStart = now + wait;
    return wait;
}

int64_t paceFastForward(FastPacer& pacer, int64_t now, int32_t speed) {
    if (speed <= 0) {
        return 0;
    }
    if (!pacer.running) {
        pacer.running = true;
        pacer.start = now;
        pacer.passes = 0;
    }
    int64_t due = pacer.start + pacer.passes * FRAME_NS / speed;
    if (now - due > LATE_LIMIT_NS) {
        pacer.start = now;
        pacer.passes = 0;
        due = now;
    }
    ++pacer.passes;
    return due > now ? due - now : 0;
}

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void sleepUntil(int64_t deadline) {
    timespec until{};
    until.tv_sec = static_cast<time_t>(deadline / 1000000000);
    until.tv_nsec = static_cast<long>(deadline % 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}
