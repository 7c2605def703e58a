// Messages from the window to the player: a short text in the caption ("Pelmora SDL - saved")
// and drawn over the picture on show in a small built-in font for about two seconds. The text is
// drawn over the window's surface only, never into the machine's picture, so screenshots and
// compared frames stay exactly what the game drew.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// How long a message stays.
constexpr int64_t MESSAGE_NS = 2000000000;

// The font: glyphs of 3 x 5 pixels in cells of 4 x 6, a 2-pixel margin at the picture's left and
// right; at most MESSAGE_MAX_LINES lines in a black band along the bottom of the picture.
constexpr int32_t MESSAGE_CELL_WIDTH = 4;
constexpr int32_t MESSAGE_CELL_HEIGHT = 6;
constexpr int32_t MESSAGE_MARGIN = 2;
constexpr int32_t MESSAGE_LINE_LENGTH = 39;
constexpr int32_t MESSAGE_MAX_LINES = 4;

// The message on show.
struct MessageState {
    std::string text;  // empty: none
    bool inCaption;    // shown in the caption too
    int64_t until;     // monotonic time it goes
    bool changed;      // came or went since the screen last showed it
};
extern MessageState messageState;

// Shows text in the caption ("Pelmora SDL - " text) and over the picture for MESSAGE_NS, in
// place of any message before it.
void showMessage(const std::string& text);

// Shows text over the picture only, leaving the caption as it is (it says so already: paused).
void showScreenMessage(const std::string& text);

// Takes any message off the screen and the caption at once.
void clearMessage();

// The caption the window should have now: a message's while it lasts, else "Pelmora SDL" or
// "Pelmora SDL (paused)".
std::string currentCaption();

// Sets the window's caption to currentCaption() (nothing before the window is open).
void applyCaption();

// Ends the message whose time is up at monotonic time now (the caption restored).
void expireMessage(int64_t now);

// The text on screen now, empty when none.
const std::string& messageText();

// True when the screen does not show the current message state yet: a message came or went and
// no picture has been shown since. The main loop redraws the picture then.
bool messageChanged();

// Draws the current message over a picture shown at the given scale (pixels: the picture's top
// left pixel on the surface, rows pitch bytes apart) and notes that the screen is up to date.
void drawCurrentMessage(uint8_t* pixels, int32_t pitch, int32_t scale);

// The lines text is shown in: broken at spaces into lines of at most MESSAGE_LINE_LENGTH
// characters (a longer word is cut), at most MESSAGE_MAX_LINES of them (the last ending in "..."
// when text goes on). Each UTF-8 sequence counts as one character, shown as '?'.
std::vector<std::string> messageLines(const std::string& text);

// Draws lines over a 160 x 144 picture shown at scale: a black band along the bottom, as high as
// the lines need plus one pixel, the text white on it; the rest of the picture is left alone.
// Letters are drawn as capitals; a character the font has not got as '?'.
void drawMessageLines(uint8_t* pixels, int32_t pitch, int32_t scale, const std::vector<std::string>& lines);
