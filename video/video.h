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

struct FrameTarget {
    uint8_t* pixels;  // pixel (x, y) is pixels[y * pitch + x]
    int32_t pitch;    // row stride in bytes, at least SCREEN_WIDTH
};

// Where the renderers draw; set by the host before it calls them.
extern FrameTarget frameTarget;

// TIMA increment per visible line, indexed by TAC bits 1-0.
extern const uint8_t timerStep[4];

// One frame: 10 VBlank lines, 144 visible lines of mode 2, 3 and 0, then the VBlank request.
void runFrame();

void renderBackground();
void renderSprites();
void renderWindow();

// Stores value at (x, y) when x < 160 and y < 144; negative coordinates arrive as large values.
void plotPixel(uint32_t x, uint32_t y, uint8_t value);
