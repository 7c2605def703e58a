// --expect and --diff: a reference picture read from a PNG or a PGM, and the presented frame
// compared with it pixel by pixel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What each of the SCREEN_WIDTH x SCREEN_HEIGHT frame pixels must show, as 0xRRGGBB in the
// window's colours; MIXED_BLOCK where an enlarged PNG's block of that pixel is not one colour (no
// frame pixel can match it).
constexpr int32_t MIXED_BLOCK = -1;
struct ExpectedPicture {
    std::vector<int32_t> colour;
};

// Reads a reference: a PNG of 160 x 144 pixels or a whole multiple of it (as --screenshot writes
// it at any --scale), or a binary PGM of 160 x 144 with maxval 255 (as --framebuffer writes it).
// On failure error says what is wrong with it.
bool readExpectedPicture(FILE* file, ExpectedPicture& picture, std::string& error);

struct PictureDifference {
    int32_t count = 0;    // frame pixels that differ
    int32_t firstX = -1;  // the first in reading order, or -1
    int32_t firstY = -1;
    std::vector<uint8_t> marked;  // SCREEN_WIDTH x SCREEN_HEIGHT, 1 where the pixel differs
};

// frame is SCREEN_WIDTH x SCREEN_HEIGHT pixel values, rows packed.
PictureDifference comparePicture(const uint8_t* frame, const ExpectedPicture& picture);
