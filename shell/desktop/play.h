// Playing in the window around the shared pass: frame pacing, pause, fast-forward, fullscreen and
// the screenshot key. None of these keys is a game key, and none changes what the pass does.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "shell/desktop/pacing.h"
#include "shell/run/pass.h"
#include "shell/state/rewind.h"

// The window's own keys, acted on by the desktop program instead of the key table.
enum WindowKey {
    WINDOW_KEY_NONE,             // any other event: it goes to the pass
    WINDOW_KEY_PAUSE,            // P down: pause or resume
    WINDOW_KEY_FAST_FORWARD_ON,  // Tab down: fast-forward while held
    WINDOW_KEY_FAST_FORWARD_OFF,
    WINDOW_KEY_FULLSCREEN,        // F11 down, or Enter down with Alt held
    WINDOW_KEY_SCREENSHOT,        // F10 down
    WINDOW_KEY_LEAVE_FULLSCREEN,  // Escape down: back to the window (nothing else)
    WINDOW_KEY_SAVE_STATE,        // F5 down: the state into the slot
    WINDOW_KEY_LOAD_STATE,        // F8 down: the state of the slot
    WINDOW_KEY_REWIND_ON,         // Backspace down: the game runs backwards while it is held
    WINDOW_KEY_REWIND_OFF,
    WINDOW_KEY_RESET,   // Ctrl+R down: the loaded ROM from power-on
    WINDOW_KEY_MUTE,    // M down: sound off or on
    WINDOW_KEY_SLOT_1,  // 1 down; 2 to 9 follow in order
    WINDOW_KEY_SLOT_9 = WINDOW_KEY_SLOT_1 + 8,
};

// Which window key an event is. Only Enter looks at the modifiers (Alt+Enter).
WindowKey windowKeyOf(const SDL_Event& event);

struct PlayState {
    bool paused;
    bool rewinding;         // Backspace held: each pass steps back one frame instead of running one
    RewindHistory history;  // a step back for every pass run while playing
    Pacer pacer;
    bool pausedWhileHidden;  // paused by the window being minimised, not by the player
    FastPacer fastPacer;     // while fast-forwarding
    int32_t fastForwardSpeed = DEFAULT_FAST_FORWARD_SPEED;  // the ceiling's multiple, 0: none
    bool fastForwardToggle = false;  // the key switches fast-forward on and off (key file), else held
};
extern PlayState playState;

// After SDL_Init: the pointer's events (and the others nothing acts on) are not even queued, so a
// mouse moved over the window can neither fill SDL's queue, where key events would then be lost,
// nor hold the keys back.
void ignoreUnusedEvents();

// True for the events the program acts on: keys, the close request, the window exposed or resized,
// and the window minimised or shown again. Pad events are translated first (pollInputEvent).
bool isActedOn(const SDL_Event& event);

// SDL_PollEvent with the pad's events turned into the key events they stand for. An event nothing
// acts on (a pad event that stands for nothing, such as a stick barely moved, the pointer, a focus
// change) is passed over, so it takes no pass of its own: the one event of a pass is always one
// that counts.
int pollInputEvent(SDL_Event& event);

// An SDL event as the shared pass sees it: the type, and the key symbol of key events.
PassEvent translateEvent(const SDL_Event& event);

// Acts on a window key other than WINDOW_KEY_NONE.
void actOnWindowKey(WindowKey key);

// The main loop: a paced pass per Game Boy frame through host, the window keys, pause. Returns the
// exit status.
int runMainLoop(const PassHost& passHost);
