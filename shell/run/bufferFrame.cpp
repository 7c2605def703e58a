// The frame target in plain memory shared by the programs without a window.
#include "shell/run/bufferFrame.h"

#include <cstring>

#include "machine/machine.h"

BufferFrame bufferFrame;

namespace {

// The picture kept for presenting again (repeatBufferFrame): the inputs of a picture drawn
// earlier, and, once a picture was drawn from them onto a cleared surface, that picture. Frames
// whose inputs differ make the next comparisons wait, longer each time (up to MAX_REPEAT_WAIT
// frames), so that a picture that changes often costs a comparison and a copy of its inputs rarely.
constexpr int32_t MAX_REPEAT_WAIT = 64;
struct PictureRepeat {
    uint8_t inputs[PICTURE_INPUT_BYTES];
    bool inputsKept = false;
    uint8_t picture[BUFFER_FRAME_SIZE];
    bool pictureKept = false;
    bool keepDrawn = false;  // the picture being drawn is to be kept
    int32_t wait = 0;        // frames before the inputs are compared again
    int32_t backoff = 0;
};
PictureRepeat pictureRepeat;
uint8_t clearPicture[BUFFER_FRAME_SIZE];

// Copies the picture's inputs from the image (see PICTURE_INPUT_BYTES), or compares them.
void copyInputs(uint8_t* to) {
    const uint8_t* mem = machine.memory;
    std::memcpy(to, mem + 0x8000, 0x2000);
    std::memcpy(to + 0x2000, mem + 0xFE00, 0xA0);
    uint8_t* r = to + 0x2000 + 0xA0;
    r[0] = mem[LCDC], r[1] = mem[SCX], r[2] = mem[SCY], r[3] = mem[WX], r[4] = mem[WY];
}
bool sameInputs(const uint8_t* kept) {
    const uint8_t* mem = machine.memory;
    const uint8_t* r = kept + 0x2000 + 0xA0;
    return r[0] == mem[LCDC] && r[1] == mem[SCX] && r[2] == mem[SCY] && r[3] == mem[WX] && r[4] == mem[WY] &&
           std::memcmp(kept + 0x2000, mem + 0xFE00, 0xA0) == 0 &&
           std::memcmp(kept, mem + 0x8000, 0x2000) == 0;
}

bool surfaceCleared() {
    if (clearPicture[0] != PIXEL_CLEAR) {
        std::memset(clearPicture, PIXEL_CLEAR, BUFFER_FRAME_SIZE);
    }
    return std::memcmp(bufferFrame.surface, clearPicture, BUFFER_FRAME_SIZE) == 0;
}

// Drawing onto a cleared surface gives one picture for one set of inputs. When the inputs are
// the kept ones, the presented picture is the kept picture drawn from them and the surface is
// cleared, drawing would put that picture on the surface, presenting would swap two pictures alike
// (the presented one unchanged) and clearing would clear the other: nothing to do but count it.
bool repeatBufferFrame() {
    PictureRepeat& p = pictureRepeat;
    BufferFrame& b = bufferFrame;
    p.keepDrawn = false;
    if (p.wait > 0) {
        --p.wait;
        return false;
    }
    if (!p.inputsKept || !sameInputs(p.inputs)) {
        copyInputs(p.inputs);
        p.inputsKept = true;
        p.pictureKept = false;
        p.backoff = p.backoff == 0 ? 1 : p.backoff * 2 > MAX_REPEAT_WAIT ? MAX_REPEAT_WAIT : p.backoff * 2;
        p.wait = p.backoff - 1;
        return false;
    }
    p.backoff = 0;
    if (!surfaceCleared()) {
        return false;
    }
    if (p.pictureKept && std::memcmp(b.presented, p.picture, BUFFER_FRAME_SIZE) == 0) {
        ++b.framesPresented;
        return true;
    }
    p.keepDrawn = true;  // drawn from the kept inputs onto a cleared surface: kept at presenting
    return false;
}

FrameTarget lockBufferFrame() {
    return FrameTarget{bufferFrame.surface, SCREEN_WIDTH};
}

void unlockBufferFrame() {}

void presentBufferFrame() {
    BufferFrame& b = bufferFrame;
    if (pictureRepeat.keepDrawn) {
        std::memcpy(pictureRepeat.picture, b.surface, BUFFER_FRAME_SIZE);
        pictureRepeat.pictureKept = true;
        pictureRepeat.keepDrawn = false;
    }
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
    pictureRepeat.inputsKept = false;
    pictureRepeat.pictureKept = false;
    pictureRepeat.keepDrawn = false;
    pictureRepeat.wait = 0;
    pictureRepeat.backoff = 0;
}

PassHost bufferFrameHost(void (*reloadRom)()) {
    return PassHost{reloadRom,          lockBufferFrame,  unlockBufferFrame,
                    presentBufferFrame, clearBufferFrame, repeatBufferFrame};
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
