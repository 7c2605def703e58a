// Frame pacing for the window.
#include "shell/desktop/pacing.h"

#include <time.h>

#include <algorithm>

int64_t paceNextPass(Pacer& pacer, int64_t now) {
    if (!pacer.running) {
        pacer.running = true;
        pacer.next = now + FRAME_NS;
        return 0;
    }
    const int64_t early = pacer.next - now;
    if (early > LEAD_WINDOW_NS) {
        // Timer-paced: the pass starts at its deadline, and the deadlines stay exactly one frame
        // apart however late each wake-up is, so the average rate is the Game Boy's.
        pacer.next += FRAME_NS;
        return early;
    }
    if (early >= -LATE_LIMIT_NS) {
        // Slightly early (a display leading) restarts the schedule from now; slightly late keeps it.
        pacer.next = std::min(pacer.next, now) + FRAME_NS;
        return 0;
    }
    pacer.next = now + FRAME_NS;
    return 0;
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
