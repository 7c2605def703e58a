// The font and the layout of the window's messages (shell/desktop/window.h shows them): a text
// broken into lines and drawn in a small built-in font over the picture on show, never into the
// machine's picture, so screenshots and compared frames stay exactly what the game drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Shows text in the caption and over the picture for about two seconds; defined with the rest of
// the message state in shell/desktop/window.cpp, declared here too for the code that only says
// something.
void showMessage(const std::string& text);

// The font: glyphs of 3 x 5 pixels in cells of 4 x 6, a 2-pixel margin at the picture's left and
// right; at most MESSAGE_MAX_LINES lines in a black band along the bottom of the picture.
constexpr int32_t MESSAGE_CELL_WIDTH = 4;
constexpr int32_t MESSAGE_CELL_HEIGHT = 6;
constexpr int32_t MESSAGE_MARGIN = 2;
constexpr int32_t MESSAGE_LINE_LENGTH = 39;
constexpr int32_t MESSAGE_MAX_LINES = 4;

// The lines text is shown in: broken at spaces into lines of at most MESSAGE_LINE_LENGTH
// characters (a longer word is cut), at most MESSAGE_MAX_LINES of them (the last ending in "..."
// when text goes on). Each UTF-8 sequence counts as one character, shown as '?'.
std::vector<std::string> messageLines(const std::string& text);

// Draws lines over a 160 x 144 picture shown at scale: a black band along the bottom, as high as
// the lines need plus one pixel, the text white on it; the rest of the picture is left alone.
// Letters are drawn as capitals; a character the font has not got as '?'.
void drawMessageLines(uint8_t* pixels, int32_t pitch, int32_t scale, const std::vector<std::string>& lines);
