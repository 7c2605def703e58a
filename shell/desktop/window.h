// The window of the desktop program: the surface `screen`, opening it, fullscreen, the captions,
// the messages shown over the picture, and the picture hooks through which the pass draws and
// presents.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "video/video.h"

constexpr const char* CAPTION = "Pelmora SDL";
constexpr const char* PAUSED_CAPTION = "Pelmora SDL (paused)";

// How long a message stays.
constexpr int64_t MESSAGE_NS = 2000000000;

// While fast-forwarding, a picture is shown at most this often; the frames between are drawn and
// dropped, so a flip that waits for the display costs little.
constexpr int64_t FAST_FORWARD_SHOW_NS = 50000000;

// The window's 8-bit surface, or the whole screen's while fullscreen; owned by SDL, null until
// initVideo succeeds.
extern SDL_Surface* screen;

struct WindowState {
    const char* caption = CAPTION;  // or PAUSED_CAPTION, when no message is in the caption
    bool fastForward = false;       // Tab held: a picture is shown at most every FAST_FORWARD_SHOW_NS
    bool fullscreen = false;        // screen is the whole screen, else the window
    int32_t scale = 1;              // the picture's whole-number scale on the surface, centred on black
    int32_t windowWidth = 0;        // the window's size, kept while fullscreen
    int32_t windowHeight = 0;
    int64_t lastShown = 0;   // monotonic time of the last flip while fast-forwarding
    bool pauseMark = false;  // paused: a mark in the picture's top right corner
    // The picture on show (what the screenshot key writes), and the frame the pass draws into;
    // each picture presented is scaled from it onto the surface.
    uint8_t shown[SCREEN_WIDTH * SCREEN_HEIGHT] = {};
    uint8_t frame[SCREEN_WIDTH * SCREEN_HEIGHT] = {};
};
extern WindowState windowState;

// Opens the window, resizable, at the picture's size times windowScale() (8 bits per pixel,
// black), the first frame to be drawn over black, and sets the caption. Returns 1 when the
// surface is open, 0 when the video mode cannot be set.
int initVideo();

// The window resized by the player to width x height (at least the picture's size): the picture
// scaled by the largest whole number that fits, centred on black.
void resizeWindow(int32_t width, int32_t height);

// Sets the caption: CAPTION, or PAUSED_CAPTION while paused. A message in the caption stands in
// its place while it lasts.
void setCaption(const char* caption);

// ---------------------------------------------------------------------------------------------
// Messages: a short text in the caption ("Pelmora SDL - saved") and over the picture on show
// for MESSAGE_NS, in a small built-in font (shell/desktop/message.h).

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

// Shows or takes away the pause mark: two white bars on a black square in the top right corner
// of the picture on show, over it like a message and never in a screenshot.
void showPauseMark(bool shown);

// The caption the window should have now: a message's while it lasts, else windowState.caption.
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

// The pass's drawing hooks: windowState.frame, presented scaled onto the surface.
FrameTarget lockPicture();
void unlockPicture();
void presentPicture();
void clearPicture();

// The picture on show drawn again, with the message as it now is (an expose while paused, a
// message that came or went).
void redrawShown();

// What the next frame will be drawn over, as one value: 0 before the first picture, PIXEL_CLEAR
// after (a save state keeps it).
uint8_t pictureUnderFill();

// Puts picture (160 x 144 pixel values, a loaded state's) on show, with the message over it, and
// fill under the next frame.
void showLoadedPicture(const uint8_t* picture, uint8_t fill);

// Fullscreen at the screen's size with the picture scaled by a whole number and centred on black,
// or back to the window at its size. Ends the program (status 1) when no surface can be opened at all.
void toggleFullscreen();

// Writes the picture on show into the pictures folder at the scale it is shown at.
void takeScreenshot();
