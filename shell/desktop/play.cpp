// Playing in the window: pacing, pause, fast-forward, fullscreen and screenshots around the pass.
#include "shell/desktop/play.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/desktop/audio.h"
#include "shell/desktop/desktopDebug.h"
#include "shell/desktop/gamepad.h"
#include "shell/desktop/saves.h"
#include "shell/desktop/window.h"

// The pass speaks SDL 1.2's numbers; the events go through without a mapping table.
static_assert(SDL_KEYDOWN == EVENT_KEYDOWN && SDL_KEYUP == EVENT_KEYUP && SDL_QUIT == EVENT_QUIT,
              "event types");
static_assert(SDLK_a == KEY_A && SDLK_s == KEY_S && SDLK_x == KEY_X && SDLK_z == KEY_Z, "letter keys");
static_assert(SDLK_UP == KEY_UP && SDLK_DOWN == KEY_DOWN && SDLK_RIGHT == KEY_RIGHT && SDLK_LEFT == KEY_LEFT,
              "arrow keys");
static_assert(SDLK_F1 == KEY_F1 && SDLK_F2 == KEY_F2 && SDLK_F3 == KEY_F3 && SDLK_F10 == KEY_F10 &&
                  SDLK_F11 == KEY_F11 && SDLK_F12 == KEY_F12,
              "function keys");
static_assert(SDLK_F5 == KEY_F5 && SDLK_F8 == KEY_F8 && SDLK_1 == KEY_1 && SDLK_9 == KEY_9 &&
                  SDLK_BACKSPACE == KEY_BACKSPACE,
              "save state keys");
static_assert(SDLK_p == KEY_P && SDLK_TAB == KEY_TAB && SDLK_RETURN == KEY_RETURN &&
                  SDLK_KP_ENTER == KEY_KP_ENTER && KMOD_ALT == KEY_MOD_ALT && SDLK_r == KEY_R &&
                  KMOD_CTRL == KEY_MOD_CTRL,
              "window keys");

PlayState playState = {};

namespace {

// While paused, events are polled this often: no spinning, and a key is answered at once.
constexpr int64_t PAUSED_POLL_NS = 10000000;

// What the screen says while Backspace is held with no step back left.
constexpr const char* REWIND_EXHAUSTED_MESSAGE = "no more rewind history";

// Pauses or resumes; the caption says "(paused)" meanwhile, and a mark in the picture's corner.
void setPaused(bool paused) {
    playState.paused = paused;
    setCaption(paused ? PAUSED_CAPTION : CAPTION);
    showPauseMark(paused);
}

// F2 and F3 say which budgets they have put in force, in the caption and on screen.
void sayBudgets(const PassEvent* event) {
    if (event == nullptr || event->type != EVENT_KEYDOWN) {
        return;
    }
    const KeyRow* row = keyRowOf(event->sym, 0);
    if (row != nullptr && row->action == ACTION_FAST_BUDGETS) {
        showMessage("fast budgets");
    } else if (row != nullptr && row->action == ACTION_NORMAL_BUDGETS) {
        showMessage("normal budgets");
    }
}

// A pause or fast-forward ends: the next pass starts a fresh schedule, with no catching up.
void restartPacing() {
    playState.pacer.running = false;
}

// A pad that came or went is said on standard error and on screen.
void lookForPad(int64_t now) {
    const std::string news = lookForGamepad(now);
    if (!news.empty()) {
        std::fprintf(stderr, "pelmora: %s\n", news.c_str());
        showMessage(news);
    }
}

// What the screen says while fast-forwarding: "fast-forward 4x", or "fast-forward" with no limit.
std::string fastForwardMessage() {
    return playState.fastForwardSpeed > 0 ? "fast-forward " + std::to_string(playState.fastForwardSpeed) + "x"
                                          : "fast-forward";
}

// Fast-forward ends: the message goes, and the next pass starts a fresh schedule.
void endFastForward() {
    windowState.fastForward = false;
    if (messageText() == fastForwardMessage()) {
        clearMessage();
    }
    restartPacing();
}

// The window hidden (minimised) or shown again: true for such an event, with shown set.
bool isMinimiseEvent(const SDL_Event& event, bool& shown) {
    if (event.type != SDL_ACTIVEEVENT || (event.active.state & SDL_APPACTIVE) == 0) {
        return false;
    }
    shown = event.active.gain != 0;
    return true;
}

// Nothing runs while the window is minimised: it pauses, and resumes when shown again unless the
// player had paused it already.
void actOnMinimise(bool shown) {
    if (!shown && !playState.paused) {
        playState.pausedWhileHidden = true;
        setPaused(true);
        restartPacing();
    } else if (shown && playState.pausedWhileHidden) {
        playState.pausedWhileHidden = false;
        setPaused(false);
        restartPacing();
    }
}

enum PausedOutcome { STAY_PAUSED, RESUME_WITH_EVENT, QUIT };

// One event while paused. Nothing runs: game key-downs are dropped (a key-up still releases its
// group, so no key stays held), F2/F3 switch the budgets, F1 resumes and opens the chooser in the
// pass that follows, F12 and the close request end the program, and the window keys work.
PausedOutcome actWhilePaused(const SDL_Event& event) {
    const WindowKey windowKey = windowKeyOf(event);
    if (windowKey != WINDOW_KEY_NONE) {
        actOnWindowKey(windowKey);
        return playState.paused ? STAY_PAUSED : RESUME_WITH_EVENT;
    }
    if (event.type == SDL_QUIT) {
        return QUIT;
    }
    if (event.type == SDL_VIDEOEXPOSE) {
        redrawShown();
        return STAY_PAUSED;
    }
    if (event.type == SDL_VIDEORESIZE) {
        resizeWindow(event.resize.w, event.resize.h);
        return STAY_PAUSED;
    }
    bool shown = false;
    if (isMinimiseEvent(event, shown)) {
        actOnMinimise(shown);
        return playState.paused ? STAY_PAUSED : RESUME_WITH_EVENT;
    }
    const PassEvent passEvent = translateEvent(event);
    if (passEvent.type == EVENT_KEYUP) {
        keyUp(passEvent.sym);
    } else if (passEvent.type == EVENT_KEYDOWN && !isGameKey(passEvent.sym)) {
        const KeyRow* row = keyRowOf(passEvent.sym, 0);
        if (row != nullptr && row->action == ACTION_RELOAD_ROM) {
            clearMessage();
            setPaused(false);
            restartPacing();
            return RESUME_WITH_EVENT;
        }
        if (row != nullptr && row->action == ACTION_QUIT) {
            return QUIT;
        }
        keyDown(passEvent.sym);  // F2, F3; other keys do nothing
        sayBudgets(&passEvent);
    }
    return STAY_PAUSED;
}

}  // namespace

void ignoreUnusedEvents() {
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEBUTTONDOWN, SDL_IGNORE);
    SDL_EventState(SDL_MOUSEBUTTONUP, SDL_IGNORE);
    SDL_EventState(SDL_JOYBALLMOTION, SDL_IGNORE);
    SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
}

bool isActedOn(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_QUIT:
        case SDL_VIDEOEXPOSE:
        case SDL_VIDEORESIZE: return true;
        // Only being minimised or shown again matters; the pointer or the keyboard focus coming
        // and going (the pointer crossing the window's edge) does not.
        case SDL_ACTIVEEVENT: return (event.active.state & SDL_APPACTIVE) != 0;
        default: return false;
    }
}

int pollInputEvent(SDL_Event& event) {
    while (SDL_PollEvent(&event) != 0) {
        if (isPadEvent(event)) {
            SDL_Event keyEvent;
            if (translatePadEvent(event, keyEvent)) {
                event = keyEvent;
                return 1;
            }
        } else if (takeDebugKey(event)) {
            continue;  // F9: the debugger stops the game before its next instruction
        } else if (isActedOn(event)) {
            return 1;
        }
    }
    return 0;
}

PassEvent translateEvent(const SDL_Event& event) {
    PassEvent passEvent{event.type, 0};
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        passEvent.sym = event.key.keysym.sym;  // modifiers play no part
    }
    return passEvent;
}

WindowKey windowKeyOf(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) {
        return WINDOW_KEY_NONE;
    }
    const KeyRow* row = keyRowOf(event.key.keysym.sym, event.key.keysym.mod);
    if (row == nullptr || row->group != KEY_GROUP_WINDOW) {
        return WINDOW_KEY_NONE;
    }
    // Only fast-forward lasts while its key is held: its key-up ends it.
    if (event.type == SDL_KEYUP) {
        return row->action == ACTION_FAST_FORWARD ? WINDOW_KEY_FAST_FORWARD_OFF
               : row->action == ACTION_REWIND     ? WINDOW_KEY_REWIND_OFF
                                                  : WINDOW_KEY_NONE;
    }
    switch (row->action) {
        case ACTION_PAUSE: return WINDOW_KEY_PAUSE;
        case ACTION_FAST_FORWARD: return WINDOW_KEY_FAST_FORWARD_ON;
        case ACTION_FULLSCREEN: return WINDOW_KEY_FULLSCREEN;
        case ACTION_SCREENSHOT: return WINDOW_KEY_SCREENSHOT;
        case ACTION_LEAVE_FULLSCREEN: return WINDOW_KEY_LEAVE_FULLSCREEN;
        case ACTION_REWIND: return WINDOW_KEY_REWIND_ON;
        case ACTION_MUTE: return WINDOW_KEY_MUTE;
        case ACTION_SAVE_STATE: return WINDOW_KEY_SAVE_STATE;
        case ACTION_LOAD_STATE: return WINDOW_KEY_LOAD_STATE;
        case ACTION_RESET: return WINDOW_KEY_RESET;
        case ACTION_CHOOSE_SLOT: return static_cast<WindowKey>(WINDOW_KEY_SLOT_1 + (row->sym - KEY_1));
        default: return WINDOW_KEY_NONE;
    }
}

void actOnWindowKey(WindowKey key) {
    switch (key) {
        case WINDOW_KEY_NONE: break;
        case WINDOW_KEY_PAUSE:
            // The caption says "(paused)" meanwhile; the screen says it too, for fullscreen.
            if (!playState.paused) {
                showScreenMessage("paused");
            } else {
                clearMessage();
            }
            setPaused(!playState.paused);
            restartPacing();
            break;
        case WINDOW_KEY_FAST_FORWARD_ON:
            if (playState.fastForwardToggle && windowState.fastForward) {
                endFastForward();  // toggled off
                break;
            }
            windowState.fastForward = true;
            playState.fastPacer.running = false;
            showScreenMessage(fastForwardMessage());
            break;
        case WINDOW_KEY_FAST_FORWARD_OFF:
            if (!playState.fastForwardToggle) {
                endFastForward();
            }
            break;
        case WINDOW_KEY_FULLSCREEN: toggleFullscreen(); break;
        case WINDOW_KEY_SCREENSHOT: takeScreenshot(); break;
        case WINDOW_KEY_LEAVE_FULLSCREEN:
            if (windowState.fullscreen) {
                toggleFullscreen();
            }
            break;
        case WINDOW_KEY_REWIND_ON:
            playState.rewinding = true;
            showScreenMessage("rewind");
            break;
        case WINDOW_KEY_REWIND_OFF:
            playState.rewinding = false;
            if (messageText() == "rewind" || messageText() == REWIND_EXHAUSTED_MESSAGE) {
                clearMessage();
            }
            restartPacing();
            break;
        case WINDOW_KEY_MUTE: showScreenMessage(toggleMute()); break;
        case WINDOW_KEY_SAVE_STATE: saveSlot(); break;
        case WINDOW_KEY_LOAD_STATE: loadSlot(); break;
        case WINDOW_KEY_RESET:
            resetRom();
            restartPacing();
            break;
        default: chooseSlot(static_cast<int>(key - WINDOW_KEY_SLOT_1) + 1); break;
    }
}

int runMainLoop(const PassHost& passHost) {
    SDL_Event event;
    for (;;) {
        PassEvent passEvent{0, 0};
        const PassEvent* pending = nullptr;
        expireMessage(monotonicNow());
        lookForPad(monotonicNow());
        if (playState.paused) {
            if (messageChanged()) {
                redrawShown();
            }
            if (pollInputEvent(event) == 0) {
                sleepUntil(monotonicNow() + PAUSED_POLL_NS);
                continue;
            }
            switch (actWhilePaused(event)) {
                case STAY_PAUSED: continue;
                case QUIT: return 0;
                case RESUME_WITH_EVENT: break;
            }
            // Resumed by P (the pass runs with no event) or by F1 (the pass opens the chooser).
            if (windowKeyOf(event) == WINDOW_KEY_NONE) {
                passEvent = translateEvent(event);
                pending = &passEvent;
            }
        } else {
            const int64_t now = monotonicNow();
            const int64_t wait = windowState.fastForward
                                     ? paceFastForward(playState.fastPacer, now, playState.fastForwardSpeed)
                                     : paceNextPass(playState.pacer, now);
            if (wait > 0) {
                sleepUntil(now + wait);
            }
            // One event per pass, whichever it is: a window key takes the pass's event, and that
            // pass runs its frame with none, so game keys keep their order and their one-per-frame pace.
            if (pollInputEvent(event) != 0) {
                bool shown = false;
                const WindowKey windowKey = windowKeyOf(event);
                if (isMinimiseEvent(event, shown)) {
                    actOnMinimise(shown);  // the event of this pass, as any other event is
                } else if (event.type == SDL_VIDEORESIZE) {
                    resizeWindow(event.resize.w, event.resize.h);  // likewise
                } else if (windowKey == WINDOW_KEY_NONE) {
                    passEvent = translateEvent(event);
                    pending = &passEvent;
                } else {
                    actOnWindowKey(windowKey);
                }
                if (playState.paused) {
                    continue;  // paused now: this pass runs no frame
                }
            }
        }
        if (playState.rewinding && !playState.paused) {
            // Backwards: a game key pressed meanwhile is dropped (its release still releases it);
            // F1, F2, F3, F12 and the close request end the rewind and are acted on as always.
            if (pending == nullptr || (pending->type == EVENT_KEYDOWN && isGameKey(pending->sym))) {
                if (stepBackRewind(playState.history)) {
                    drawMachinePicture(passHost);
                } else if (messageText() != REWIND_EXHAUSTED_MESSAGE) {
                    showMessage(REWIND_EXHAUSTED_MESSAGE);  // stays while the key is held
                }
                if (messageChanged()) {
                    redrawShown();
                }
                // Silent backwards (no frame gives samples); the step back put the sound unit back
                // too, so letting go plays on with the sound of that frame.
                continue;
            }
            if (pending->type == EVENT_KEYUP) {
                keyUp(pending->sym);
                continue;
            }
            playState.rewinding = false;
        }
        sayBudgets(pending);
        const PassResult passed =
            desktopDebugging() ? runDebuggedPass(pending, passHost) : runPass(pending, passHost);
        if (passed == PASS_QUIT) {
            return 0;
        }
        if (desktopDebugging()) {
            restartPacing();  // a stop takes no time from the game: the next pass is due a frame on
        }
        feedAudio(windowState.fastForward);
        recordRewind(playState.history);
        watchBatteryRam(monotonicNow());
        if (messageChanged() && !playState.paused) {
            redrawShown();  // no picture was shown (LCD off, or dropped while fast-forwarding)
        }
    }
}
