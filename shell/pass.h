// One pass of the main loop without the window: one input event, one frame, the picture drawn.
// Both the desktop program and pelmora-headless run this same pass.
#pragma once

#include <cstdint>

#include "video/video.h"

// Event types and key symbols carry SDL 1.2's numbers, so the desktop program passes its events
// through unchanged and the headless program speaks the same language without SDL.
constexpr int32_t EVENT_KEYDOWN = 2;
constexpr int32_t EVENT_KEYUP = 3;
constexpr int32_t EVENT_QUIT = 12;

constexpr int32_t KEY_A = 97;   // Select
constexpr int32_t KEY_S = 115;  // Start
constexpr int32_t KEY_X = 120;  // button A
constexpr int32_t KEY_Z = 122;  // button B
constexpr int32_t KEY_UP = 273;
constexpr int32_t KEY_DOWN = 274;
constexpr int32_t KEY_RIGHT = 275;
constexpr int32_t KEY_LEFT = 276;
constexpr int32_t KEY_F1 = 282;
constexpr int32_t KEY_F2 = 283;
constexpr int32_t KEY_F3 = 284;
constexpr int32_t KEY_F12 = 293;

// The keys an input script (pelmora-headless, the ROM fuzzer) may name: the game keys and the two
// presets; F1 (reload) and F12 (quit) belong to the desktop program's user. Each key has its
// keyboard name and, where it cannot be mistaken for another key, the Game Boy button's name: `a`
// is the keyboard's A key, which is Select, so the A and B buttons are `button-a` and `button-b`.
struct ScriptKey {
    int32_t sym;
    const char* name;     // the keyboard key
    const char* alias;    // the Game Boy name, or null
    const char* gameBoy;  // what the key does on the Game Boy
};
constexpr ScriptKey SCRIPT_KEYS[] = {
    {KEY_X, "x", "button-a", "A button"},
    {KEY_Z, "z", "button-b", "B button"},
    {KEY_A, "a", "select", "Select"},
    {KEY_S, "s", "start", "Start"},
    {KEY_RIGHT, "right", nullptr, "direction pad right"},
    {KEY_LEFT, "left", nullptr, "direction pad left"},
    {KEY_UP, "up", nullptr, "direction pad up"},
    {KEY_DOWN, "down", nullptr, "direction pad down"},
    {KEY_F2, "f2", nullptr, "fast cycle budgets (not a Game Boy button)"},
    {KEY_F3, "f3", nullptr, "normal cycle budgets (not a Game Boy button)"},
};

struct PassEvent {
    int32_t type;  // EVENT_KEYDOWN, EVENT_KEYUP, EVENT_QUIT or anything else (ignored)
    int32_t sym;   // key symbol for the two key events
};

// What the host provides around the drawing. lockFrame returns the target to draw into.
struct PassHost {
    void (*reloadRom)();         // F1: the ROM selection flow
    FrameTarget (*lockFrame)();  // lock the surface
    void (*unlockFrame)();
    void (*presentFrame)();  // flip
    void (*clearFrame)();    // fill the whole surface with PIXEL_CLEAR
};

enum PassResult { PASS_CONTINUE, PASS_QUIT };

// Key table: game keys write their latch (and request the joypad interrupt on key-down),
// F2/F3 load the budget presets. Returns what the host must do beyond that.
enum KeyOutcome { KEY_HANDLED, KEY_RELOAD_ROM, KEY_QUIT };
KeyOutcome keyDown(int32_t sym);
void keyUp(int32_t sym);
// True for the keys of the Game Boy itself (buttons and direction pad), which keyDown latches.
bool isGameKey(int32_t sym);

// event may be null (nothing pending). Returns PASS_QUIT on F12 or a quit event, before any
// frame runs.
PassResult runPass(const PassEvent* event, const PassHost& host);
