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
void runFrame();

void renderBackground();
void renderSprites();
void renderWindow();

// Stores value at (x, y) when x < 160 and y < 144; negative coordinates arrive as large values.
void plotPixel(uint32_t x, uint32_t y, uint8_t value);
