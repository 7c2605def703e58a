// The presented picture as a person sees it: pixel values through the window's palette, written as
// an RGB PNG. Shared by pelmora (its screenshot key) and pelmora-headless (--screenshot).
#pragma once

#include <cstdint>
#include <cstdio>

struct Rgb {
    uint8_t r, g, b;
};

// A pixel value seen through the default palette of an 8-bit SDL 1.2 surface: a 3-3-2 colour
// cube, red in bits 7-5, green in bits 4-2, blue in bits 1-0, each widened by repeating its bits.
Rgb paletteColour(uint8_t value);

// The colour of a marked pixel (pelmora-headless's --diff): pure green, which no pixel value the
// renderer writes shows.
constexpr Rgb MARKED_COLOUR = {0, 255, 0};

// The largest whole-number enlargement of a picture: 10240 x 9216 pixels.
constexpr int PICTURE_MAX_SCALE = 64;

// frame is SCREEN_WIDTH x SCREEN_HEIGHT pixel values, rows pitch bytes apart. Each pixel becomes a
// scale x scale block (scale 1 to PICTURE_MAX_SCALE). When marked is given (SCREEN_WIDTH x SCREEN_HEIGHT,
// rows packed), a pixel whose mark is not 0 is drawn in MARKED_COLOUR. Returns false when writing failed.
bool writePng(FILE* file, const uint8_t* frame, int pitch, int scale, const uint8_t* marked = nullptr);
