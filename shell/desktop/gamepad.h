// Gamepads: the first connected pad plays. Its buttons, its first hat (or d-pad) and its left
// stick become the key events of the keys they stand for, so pad input takes the keyboard's path:
// one event per pass, and the latches as the keys write them. SDL 1.2 has no events for a pad
// plugged in or pulled out, so the pad list is looked at again every few seconds.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "shell/run/keys.h"

// Pad buttons as SDL numbers them, 0-31; a button stands for one key symbol, or 0 for none.
constexpr int32_t PAD_BUTTONS = 32;
// How often the pad list is looked at: for a new pad while none is open, and whether the open
// one is still there while nothing on it is held.
constexpr int64_t PAD_LOOK_NS = 2000000000;
// The left stick presses a direction beyond this much of its travel (32767) and lets it go again
// within PAD_STICK_RELEASE, so a stick resting near the edge does not chatter.
constexpr int32_t PAD_STICK_PRESS = 16384;
constexpr int32_t PAD_STICK_RELEASE = 8192;

// The four directions, in the order of GamepadState::directionKey.
enum PadDirection { PAD_RIGHT, PAD_LEFT, PAD_UP, PAD_DOWN, PAD_DIRECTIONS };

struct GamepadState {
    SDL_Joystick* pad;                     // the pad that plays, or null
    std::string name;                      // its name as SDL gives it
    int64_t nextLook;                      // monotonic time of the next look at the pad list
    int32_t buttonKey[PAD_BUTTONS];        // the key symbol each button stands for, or 0
    int32_t directionKey[PAD_DIRECTIONS];  // the key symbol of each direction
    uint8_t hat;                           // the hat's position as last reported (SDL_HAT_* bits)
    int8_t stick[2];                       // each stick axis: -1, 0 or 1 (x: left, right; y: up, down)
    int32_t buttonsHeld;                   // buttons down now
};
extern GamepadState gamepadState;

// The default buttons, in the raw numbering most pads have on Linux (an Xbox-style pad: 0 south,
// 1 east, 2 west, 3 north, 6 Back, 7 Start): the Game Boy's A on the east and north buttons, B on
// the south and west ones (the Game Boy's A is the right one of the pair), Select on Back, Start on
// Start.
struct PadButtonDefault {
    int32_t button;
    KeyAction action;
};
inline constexpr PadButtonDefault PAD_DEFAULT_BUTTONS[] = {
    {0, ACTION_BUTTON_B}, {1, ACTION_BUTTON_A}, {2, ACTION_BUTTON_B},
    {3, ACTION_BUTTON_A}, {6, ACTION_SELECT},   {7, ACTION_START},
};

// Each button stands for the key its action has now (mainKeyOf), a button with action -1 for
// nothing; the directions likewise.
void setPadKeys(const int32_t buttonAction[PAD_BUTTONS]);

// setPadKeys with PAD_DEFAULT_BUTTONS.
void setDefaultPadKeys();

// Starts SDL's joystick subsystem and opens the first pad, if any (after SDL_Init).
void startGamepads(int64_t now);

// Looks at the pad list when it is time: opens a pad that has come, notices one that has gone.
// Returns a line to tell the player ("gamepad connected: NAME", "gamepad disconnected"), or "".
std::string lookForGamepad(int64_t now);

// Turns a joystick event into the key event it stands for. Returns false when it stands for
// nothing (a button with no key, a small stick movement, another pad): such an event takes no
// pass of its own.
bool translatePadEvent(const SDL_Event& event, SDL_Event& keyEvent);

// True for the joystick event types.
bool isPadEvent(const SDL_Event& event);
