// The sound unit's ear on the machine.
#include "sound/soundListen.h"

#include <algorithm>

#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

void heard(uint32_t address, uint8_t value) {
    soundWrite(soundClockNow(), address, value, machine.memory);
}

}  // namespace

uint32_t soundClockNow() {
    // The finished slices' budgets and the running slice's cycles (at most its budget), over the
    // frame's budgets under the budgets in force.
    const Machine& m = machine;
    int64_t done =
        static_cast<int64_t>(cyclesBeforeSlice(m.frameSlice)) + std::min(m.cycles, sliceBudget(m.frameSlice));
    int64_t total = frameBudget();
    if (total <= 0 || done <= 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::min<int64_t>(done, total) * SOUND_CLOCKS_PER_FRAME / total);
}

void listenToSound(int32_t rate) {
    startSound(rate);
    host.soundWritten = heard;
}

void stopListeningToSound() {
    host.soundWritten = nullptr;
    stopSound();
}

void soundFrameEnded() {
    if (sound.on && !machine.frameStopped) {
        endSoundFrame(machine.memory);
    }
}
