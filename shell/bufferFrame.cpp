// The frame target in plain memory shared by the programs without a window.
#include "shell/bufferFrame.h"

#include <cstring>

// Backs a pass host with plain memory: the host's callbacks lock, clear and present this one
// global, so every host made here draws into the same picture.
BufferFrame bufferFrame;

namespace {

FrameTarget lockBufferFrame() {
    return FrameTarget{bufferFrame.surface, SCREEN_WIDTH};
}

void unlockBufferFrame() {}

void presentBufferFrame() {
    BufferFrame& b = bufferFrame;
    // The comparison must come before the copy, which makes both pictures equal; once a change is
    // noted, later presents skip it.
    if (b.watchChanges && !b.presentedChanged) {
        b.presentedChanged = std::memcmp(b.presented, b.surface, sizeof b.presented) != 0;
    }
    std::memcpy(b.presented, b.surface, sizeof b.presented);
    ++b.framesPresented;
}

void clearBufferFrame() {
    std::memset(bufferFrame.surface, PIXEL_CLEAR, sizeof bufferFrame.surface);
}

}  // namespace

void resetBufferFrame() {
    bufferFrame = BufferFrame{};
}

PassHost bufferFrameHost(void (*reloadRom)()) {
    return PassHost{reloadRom, lockBufferFrame, unlockBufferFrame, presentBufferFrame, clearBufferFrame};
}
