// Pelmora's window icon: the picture of data/pelmora.svg (the desktop entry's icon), drawn from the
// same rectangles and circles, so the window needs no image file or SVG library at run time.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t ICON_SIZE = 64;

// The icon, ICON_SIZE x ICON_SIZE pixels row by row, each 0xAARRGGBB (alpha 0 outside the
// handheld). A pixel takes the colour of the last shape that covers its centre.
std::vector<uint32_t> iconPixels();

// Gives the window the icon; call before the video mode is set.
void setWindowIcon();
