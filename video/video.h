// The frame scheduler and the frame renderer. The renderers draw into a frame target given as
// a pixel base and a row pitch, owned by the caller.
#pragma once

#include <cstdint>

constexpr int32_t SCREEN_WIDTH = 160;
constexpr int32_t SCREEN_HEIGHT = 144;

// Pixel values written by the renderers (indices into the host's 3-3-2 palette).
constexpr uint8_t PIXEL_CLEAR = 255;  // what the host fills the frame with before drawing
constexpr uint8_t PIXEL_COLOUR1 = 224;
constexpr uint8_t PIXEL_COLOUR2 = 200;
constexpr uint8_t PIXEL_COLOUR3 = 0;
constexpr uint8_t PIXEL_WINDOW_COLOUR0 = 246;

// LCDC bits.
constexpr uint8_t LCDC_BG_ON = 0x01;            // draw the background
constexpr uint8_t LCDC_SPRITES_ON = 0x02;       // draw the sprites
constexpr uint8_t LCDC_SPRITE_TALL = 0x04;      // sprites are 8 x 16
constexpr uint8_t LCDC_BG_MAP_HIGH = 0x08;      // background map at 0x9C00, not 0x9800
constexpr uint8_t LCDC_TILES_8000 = 0x10;       // tile data at 0x8000 for every tile number
constexpr uint8_t LCDC_WINDOW_ON = 0x20;        // draw the window
constexpr uint8_t LCDC_WINDOW_MAP_HIGH = 0x40;  // window map at 0x9C00, not 0x9800
constexpr uint8_t LCDC_DISPLAY_ON = 0x80;       // the frame is drawn and presented

struct FrameTarget {
    uint8_t* pixels;  // pixel (x, y) is pixels[y * pitch + x]
    int32_t pitch;    // row stride in bytes, at least SCREEN_WIDTH
};

// Where the renderers draw; set by the host before it calls them.
extern FrameTarget frameTarget;

// One frame: 10 VBlank lines, 144 visible lines of mode 2, 3 and 0, then the VBlank request.
// Its 442 slices are numbered in the order they run: 0-9 the VBlank lines, then 10 + 3n, 11 + 3n
// and 12 + 3n the mode 2, mode 3 and mode 0 slices of visible line n.
constexpr int32_t VBLANK_LINES = 10;
constexpr int32_t VISIBLE_LINES = 144;
constexpr int32_t FRAME_SLICES = 442;

// The frame's position: machine.frameSlice, the slice running (0 between frames), and
// machine.cycles, the cycles spent in it so far as the instruction loop counts them (machine/
// machine.h). A data access happens (cyclesBeforeSlice(frameSlice) + min(cycles,
// sliceBudget(frameSlice))) / frameBudget() of the way through the frame, cycles as shown to the
// host's observers (machine/host.h), under the budgets in force.
//
// Stopping mid-frame: when the host asks (host.stopRequested), the frame ends right after the
// running instruction, with machine.frameStopped set and the position telling where: everything
// the scheduler does before that slice is done, nothing after it. The next runFrame resumes
// there: the rest of that slice (nothing more when its budget was already reached), then the
// frame as usual, which then ends exactly as one that never stopped. A frame that never stops
// leaves frameStopped clear, and a reset clears it. The position is machine state: a save state
// taken mid-frame keeps it.
void runFrame();

// The budgets of one whole frame under the budgets in force (70,314 with the normal preset).
int32_t frameBudget();
// The budget of slice `slice` (0 to FRAME_SLICES - 1), and the budgets of the slices before it.
int32_t sliceBudget(int32_t slice);
int32_t cyclesBeforeSlice(int32_t slice);

void renderBackground();
void renderSprites();
void renderWindow();
