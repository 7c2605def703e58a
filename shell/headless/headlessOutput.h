// What pelmora-headless writes: the presented frame as PNG and PGM, the machine state as JSON and
// the address-space image.
#pragma once

#include <cstdint>
#include <cstdio>

struct Rgb {
    uint8_t r, g, b;
};

// A pixel value seen through the default palette of an 8-bit SDL 1.2 surface: a 3-3-2 colour
// cube, red in bits 7-5, green in bits 4-2, blue in bits 1-0, each widened by repeating its bits.
Rgb paletteColour(uint8_t value);

// frame is SCREEN_WIDTH x SCREEN_HEIGHT pixel values, rows packed. Each returns false when
// writing failed.
bool writePng(FILE* file, const uint8_t* frame);
bool writePgm(FILE* file, const uint8_t* frame);
bool writeStateJson(FILE* file, int64_t framesPresented);
bool writeMemoryImage(FILE* file);
