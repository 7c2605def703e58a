// Playing in the window around the shared pass: frame pacing, pause, fast-forward, fullscreen and
// the screenshot key. None of these keys is a game key, and none changes what the pass does.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "shell/desktop/pacing.h"
#include "video/video.h"

constexpr const char* CAPTION = "Pelmora SDL";
constexpr const char* PAUSED_CAPTION = "Pelmora SDL (paused)";

// While fast-forwarding, a picture is shown at most this often; the frames between are drawn and
// dropped, so a flip that waits for the display costs little.
constexpr int64_t FAST_FORWARD_SHOW_NS = 50000000;

// The window's own keys, acted on by the desktop program instead of the key table.
enum WindowKey {
    WINDOW_KEY_NONE,             // any other event: it goes to the pass
    WINDOW_KEY_PAUSE,            // P down: pause or resume
    WINDOW_KEY_FAST_FORWARD_ON,  // Tab down: fast-forward while held
    WINDOW_KEY_FAST_FORWARD_OFF,
    WINDOW_KEY_FULLSCREEN,  // F11 down, or Enter down with Alt held
    WINDOW_KEY_SCREENSHOT,  // F10 down
};

// Which window key an event is. Only Enter looks at the modifiers (Alt+Enter).
WindowKey windowKeyOf(const SDL_Event& event);

struct PlayState {
    bool paused;
    bool fastForward;  // Tab held
    bool fullscreen;
    int32_t fullscreenScale;  // the picture's whole-number scale while fullscreen
    int64_t lastShown;        // monotonic time of the last flip while fast-forwarding
    Pacer pacer;
    // The picture on show (what the screenshot key writes), and the frame the pass draws into
    // while fullscreen, where the surface is the whole screen.
    uint8_t shown[SCREEN_WIDTH * SCREEN_HEIGHT];
    uint8_t frame[SCREEN_WIDTH * SCREEN_HEIGHT];
};
extern PlayState playState;

// The pass's drawing hooks: the window surface, or playState.frame while fullscreen.
FrameTarget lockPicture();
void unlockPicture();
void presentPicture();
void clearPicture();

// Acts on a window key other than WINDOW_KEY_NONE.
void actOnWindowKey(WindowKey key);

// Fullscreen at the screen's size with the picture scaled by a whole number and centred on black,
// or back to the window. Ends the program (status 1) when no surface can be opened at all.
void toggleFullscreen();
// Writes the picture on show into the pictures folder at the scale it is shown at.
void takeScreenshot();

// The main loop: a paced pass per Game Boy frame, the window keys, pause. Returns the exit status.
int runMainLoop();
