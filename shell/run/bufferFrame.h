// A frame target in plain memory, for the programs that run the pass without a window
// (pelmora-headless, the benchmark, the ROM fuzzer): the pass draws into surface, and presenting
// swaps the two pictures, as a flip would show it: the drawn one becomes presented, and the other
// becomes the surface, which the pass then fills with the clear value, so nothing is copied.
// A picture whose inputs (VRAM, OAM, LCDC and the scroll and window positions: all the renderers
// read) are those of the picture presented, drawn onto a cleared surface, is not drawn again: the
// presented picture and the cleared surface are what drawing, presenting and clearing would leave,
// so they stay as they are (a menu that waits for a key costs no drawing). Whether that holds is
// checked each time, byte for byte, so whoever writes the pictures needs to tell nobody.
#pragma once

#include <cstdint>

#include "shell/run/pass.h"
#include "video/video.h"

constexpr int BUFFER_FRAME_SIZE = SCREEN_HEIGHT * SCREEN_WIDTH;

struct BufferFrame {
    uint8_t pictures[2][BUFFER_FRAME_SIZE] = {};
    uint8_t* surface = pictures[0];    // what the renderers draw into
    uint8_t* presented = pictures[1];  // the last presented frame
    int64_t framesPresented = 0;
    // When watchChanges is set, presenting sets presentedChanged if the new frame differs from
    // the one before (it is left alone otherwise; the caller clears it).
    bool watchChanges = false;
    bool presentedChanged = false;
};

// Both pictures start all 0, as SDL hands a new surface over.
extern BufferFrame bufferFrame;

// The inputs of a picture in the order compared: VRAM, OAM, then LCDC, SCX, SCY, WX and WY.
constexpr int PICTURE_INPUT_BYTES = 0x2000 + 0xA0 + 5;

// Puts bufferFrame back to its start: both pictures 0, no frame presented, nothing watched.
void resetBufferFrame();

// The pass host drawing into bufferFrame; reloadRom is what F1 does.
PassHost bufferFrameHost(void (*reloadRom)());

// The pass into bufferFrame without its picture, for a caller that does not look at it (the
// Python module's run(render=False)): the event and the frame as runPass runs them, nothing drawn
// or presented, and the surface left as runPass leaves it: cleared once LCDC bit 7 is set after
// the frame, since a drawn pass would have presented a picture and cleared the surface then.
PassResult runBufferPassUndrawn(const PassEvent* event, const PassHost& passHost);
// Its last step alone, after a frame that was not drawn.
void clearUndrawnSurface(const PassHost& passHost);
