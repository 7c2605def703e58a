// The frame target in plain memory shared by the programs without a window.
#include "shell/run/bufferFrame.h"

#include <cstring>

#include "machine/machine.h"

BufferFrame bufferFrame;

namespace {

FrameTarget lockBufferFrame() {
    return FrameTarget{bufferFrame.surface, SCREEN_WIDTH};
}

void unlockBufferFrame() {}

void presentBufferFrame() {
    BufferFrame& b = bufferFrame;
    if (b.watchChanges && !b.presentedChanged) {
        b.presentedChanged = std::memcmp(b.presented, b.surface, BUFFER_FRAME_SIZE) != 0;
    }
    uint8_t* drawn = b.surface;
    b.surface = b.presented;
    b.presented = drawn;
    ++b.framesPresented;
}

void clearBufferFrame() {
    std::memset(bufferFrame.surface, PIXEL_CLEAR, BUFFER_FRAME_SIZE);
}

}  // namespace

void resetBufferFrame() {
    BufferFrame& b = bufferFrame;
    std::memset(b.pictures, 0, sizeof b.pictures);
    b.surface = b.pictures[0];
    b.presented = b.pictures[1];
    b.framesPresented = 0;
    b.watchChanges = false;
    b.presentedChanged = false;
}

PassHost bufferFrameHost(void (*reloadRom)()) {
    return PassHost{reloadRom, lockBufferFrame, unlockBufferFrame, presentBufferFrame, clearBufferFrame};
}

PassResult runBufferPassUndrawn(const PassEvent* event, const PassHost& passHost) {
    const PassResult result = runPassUndrawn(event, passHost);
    if (result != PASS_CONTINUE) {
        return result;  // quit, or a frame stopped mid-frame: the surface is looked at when it ends
    }
    clearUndrawnSurface(passHost);
    return PASS_CONTINUE;
}

void clearUndrawnSurface(const PassHost& passHost) {
    // Between passes the surface is all one value (0 before the first picture, PIXEL_CLEAR after),
    // so its first pixel tells whether it still has to be cleared.
    if ((machine.memory[LCDC] & LCDC_DISPLAY_ON) && bufferFrame.surface[0] != PIXEL_CLEAR) {
        passHost.clearFrame();
    }
}
