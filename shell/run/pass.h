// One pass of the main loop without the window: one input event, one frame, the picture drawn.
// Both the desktop program and pelmora-headless run this same pass.
#pragma once

#include <cstdint>

#include "shell/run/keys.h"
#include "video/video.h"

// Event types carry SDL 1.2's numbers, as the key symbols of the key table do.
constexpr int32_t EVENT_KEYDOWN = 2;
constexpr int32_t EVENT_KEYUP = 3;
constexpr int32_t EVENT_QUIT = 12;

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
    // Optional (null: never): called before a picture is drawn; true when the host has presented
    // again, without drawing, exactly the picture that drawing, presenting and clearing would have
    // left (the frame counted as presented, the surface as cleared). The frame then goes no further.
    bool (*repeatFrame)();
};

// PASS_STOPPED: the frame stopped mid-frame (something asked through host.stopRequested,
// machine/host.h): nothing was drawn, and resumePass goes on with it.
enum PassResult { PASS_CONTINUE, PASS_QUIT, PASS_STOPPED };

// The key table's keys of the pass: game keys write their latch (and request the joypad interrupt
// on key-down), F2/F3 load the budget presets; every other key does nothing. Returns what the
// host must do beyond that.
enum KeyOutcome { KEY_HANDLED, KEY_RELOAD_ROM, KEY_QUIT };
KeyOutcome keyDown(int32_t sym);
void keyUp(int32_t sym);

// Step 1 of the pass: the event (null: none pending) acted on through the key table. Returns
// PASS_QUIT on F12 or a quit event. For a host that runs the steps of the pass apart.
PassResult takePassEvent(const PassEvent* event, const PassHost& passHost);

// event may be null (nothing pending). Returns PASS_QUIT on F12 or a quit event, before any
// frame runs.
PassResult runPass(const PassEvent* event, const PassHost& passHost);

// The rest of a pass whose frame stopped mid-frame: the frame resumed where it stood, then drawn as
// runPass draws it, unless it stops again (PASS_STOPPED). No event is taken: the pass took its own.
PassResult resumePass(const PassHost& passHost);

// The drawing half of a pass: with LCDC bit 7 set, the layers drawn from the machine as it stands,
// presented, and the surface cleared; nothing at all with it clear. Rewinding shows an earlier
// frame through it.
void drawMachinePicture(const PassHost& passHost);

// The same pass without its picture: the event and the frame, then nothing drawn, presented or
// cleared, whatever LCDC says. For a caller that does not look at this pass's picture (the Python
// module's run(render=False)); the machine ends exactly as after runPass.
PassResult runPassUndrawn(const PassEvent* event, const PassHost& passHost);
