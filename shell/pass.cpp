// The key table and one pass of the main loop, shared by the desktop program and pelmora-headless.
#include "shell/pass.h"

#include "cpu/cpu.h"
#include "machine/machine.h"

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

// A key-down replaces the whole latch of its group: one key of a group is held at a time. A 0 bit
// means pressed; Start is 0xD7, not 0xC7 (bit 4 stays set along with bit 3 cleared).
KeyOutcome keyDown(int32_t sym) {
    switch (sym) {
        case KEY_X: pressButton(0xCE); break;
        case KEY_Z: pressButton(0xCD); break;
        case KEY_A: pressButton(0xCB); break;
        case KEY_S: pressButton(0xD7); break;
        case KEY_RIGHT: pressDirection(0xCE); break;
        case KEY_LEFT: pressDirection(0xCD); break;
        case KEY_UP: pressDirection(0xCB); break;
        case KEY_DOWN: pressDirection(0xC7); break;
        case KEY_F1: return KEY_RELOAD_ROM;
        case KEY_F2:
            machine.vblankLineBudget = FAST_VBLANK_LINE_BUDGET;
            machine.hblankBudget = FAST_HBLANK_BUDGET;
            machine.oamScanBudget = FAST_OAM_SCAN_BUDGET;
            machine.transferBudget = FAST_TRANSFER_BUDGET;
            break;
        case KEY_F3:
            machine.vblankLineBudget = NORMAL_VBLANK_LINE_BUDGET;
            machine.hblankBudget = NORMAL_HBLANK_BUDGET;
            machine.oamScanBudget = NORMAL_OAM_SCAN_BUDGET;
            machine.transferBudget = NORMAL_TRANSFER_BUDGET;
            break;
        case KEY_F12: return KEY_QUIT;
        default: break;
    }
    return KEY_HANDLED;
}

// The keys above that write a latch: the Game Boy's buttons and direction pad.
bool isGameKey(int32_t sym) {
    switch (sym) {
        case KEY_X:
        case KEY_Z:
        case KEY_A:
        case KEY_S:
        case KEY_RIGHT:
        case KEY_LEFT:
        case KEY_UP:
        case KEY_DOWN: return true;
        default: return false;
    }
}

// Releasing any key of a group releases the whole group, even while another of its keys is held.
void keyUp(int32_t sym) {
    switch (sym) {
        case KEY_X:
        case KEY_Z:
        case KEY_A:
        case KEY_S: machine.buttonLatch = LATCH_RELEASED; break;
        case KEY_RIGHT:
        case KEY_LEFT:
        case KEY_UP:
        case KEY_DOWN: machine.directionLatch = LATCH_RELEASED; break;
        default: break;
    }
}

PassResult runPass(const PassEvent* event, const PassHost& host) {
    if (event != nullptr) {
        switch (event->type) {
            case EVENT_KEYDOWN:
                switch (keyDown(event->sym)) {
                    case KEY_HANDLED: break;
                    case KEY_RELOAD_ROM: host.reloadRom(); break;
                    case KEY_QUIT: return PASS_QUIT;
                }
                break;
            case EVENT_KEYUP: keyUp(event->sym); break;
            case EVENT_QUIT: return PASS_QUIT;
            default: break;
        }
    }

    runFrame();

    // LCDC is read afresh for every test. With the display off nothing is drawn, presented or
    // cleared: the last presented frame stays.
    if (machine.memory[LCDC] & LCDC_DISPLAY_ON) {
        frameTarget = host.lockFrame();
        if (machine.memory[LCDC] & LCDC_BG_ON) {
            renderBackground();
        }
        if (machine.memory[LCDC] & LCDC_SPRITES_ON) {
            renderSprites();
        }
        if (machine.memory[LCDC] & LCDC_WINDOW_ON) {
            renderWindow();
        }
        host.unlockFrame();
        host.presentFrame();
        host.clearFrame();
    }
    return PASS_CONTINUE;
}
