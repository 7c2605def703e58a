// One pass of the main loop, shared by the desktop program and pelmora-headless: the key events
// the pass acts on (the key table is shell/run/keys.h), one frame, the picture drawn.
#include "shell/run/pass.h"

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "sound/soundListen.h"

namespace {

void pressButton(uint8_t latch) {
    machine.buttonLatch = latch;
    requestJoypadInterrupt();
}

void pressDirection(uint8_t latch) {
    machine.directionLatch = latch;
    requestJoypadInterrupt();
}

}  // namespace

// A key-down replaces the whole latch of its group: one key of a group is held at a time.
KeyOutcome keyDown(int32_t sym) {
    const KeyRow* row = keyRowOf(sym, 0);
    if (row == nullptr) {
        return KEY_HANDLED;
    }
    switch (row->group) {
        case KEY_GROUP_BUTTON: pressButton(row->latch); return KEY_HANDLED;
        case KEY_GROUP_DIRECTION: pressDirection(row->latch); return KEY_HANDLED;
        case KEY_GROUP_WINDOW: return KEY_HANDLED;  // the window acts on these, never the pass
        case KEY_GROUP_PROGRAM: break;
    }
    switch (row->action) {
        case ACTION_RELOAD_ROM: return KEY_RELOAD_ROM;
        case ACTION_FAST_BUDGETS: loadBudgetPreset(FAST_PRESET); return KEY_HANDLED;
        case ACTION_NORMAL_BUDGETS: loadBudgetPreset(NORMAL_PRESET); return KEY_HANDLED;
        case ACTION_QUIT: return KEY_QUIT;
        default: return KEY_HANDLED;
    }
}

// Releasing any key of a group releases the whole group, even while another of its keys is held.
void keyUp(int32_t sym) {
    const KeyRow* row = keyRowOf(sym, 0);
    if (row == nullptr) {
        return;
    }
    if (row->group == KEY_GROUP_BUTTON) {
        machine.buttonLatch = LATCH_RELEASED;
    } else if (row->group == KEY_GROUP_DIRECTION) {
        machine.directionLatch = LATCH_RELEASED;
    }
}

PassResult takePassEvent(const PassEvent* event, const PassHost& passHost) {
    if (event != nullptr) {
        switch (event->type) {
            case EVENT_KEYDOWN:
                switch (keyDown(event->sym)) {
                    case KEY_HANDLED: break;
                    case KEY_RELOAD_ROM: passHost.reloadRom(); break;
                    case KEY_QUIT: return PASS_QUIT;
                }
                break;
            case EVENT_KEYUP: keyUp(event->sym); break;
            case EVENT_QUIT: return PASS_QUIT;
            default: break;
        }
    }
    return PASS_CONTINUE;
}

PassResult runPass(const PassEvent* event, const PassHost& passHost) {
    if (takePassEvent(event, passHost) == PASS_QUIT) {
        return PASS_QUIT;
    }

    return resumePass(passHost);
}

PassResult resumePass(const PassHost& passHost) {
    runFrame();
    if (sound.on) {
        soundFrameEnded();  // nothing while the frame stands stopped midway
    }
    if (machine.frameStopped) {
        return PASS_STOPPED;  // the picture stays the last one drawn
    }
    drawMachinePicture(passHost);
    return PASS_CONTINUE;
}

void drawMachinePicture(const PassHost& passHost) {
    // LCDC is read afresh for every test. With the display off nothing is drawn, presented or
    // cleared: the last presented frame stays.
    if (machine.memory[LCDC] & LCDC_DISPLAY_ON) {
        if (passHost.repeatFrame != nullptr && passHost.repeatFrame()) {
            return;
        }
        frameTarget = passHost.lockFrame();
        if (machine.memory[LCDC] & LCDC_BG_ON) {
            renderBackground();
        }
        if (machine.memory[LCDC] & LCDC_SPRITES_ON) {
            renderSprites();
        }
        if (machine.memory[LCDC] & LCDC_WINDOW_ON) {
            renderWindow();
        }
        passHost.unlockFrame();
        passHost.presentFrame();
        passHost.clearFrame();
    }
}

PassResult runPassUndrawn(const PassEvent* event, const PassHost& passHost) {
    if (takePassEvent(event, passHost) == PASS_QUIT) {
        return PASS_QUIT;
    }
    runFrame();
    if (sound.on) {
        soundFrameEnded();
    }
    return machine.frameStopped ? PASS_STOPPED : PASS_CONTINUE;
}
