// Playing in the window: pacing, pause, fast-forward, fullscreen and screenshots around the pass.
#include "shell/desktop/play.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/desktop/desktop.h"
#include "shell/desktop/message.h"
#include "shell/desktop/screenshot.h"
#include "shell/desktop/windowScale.h"

PlayState playState = {};

namespace {

constexpr size_t PICTURE_SIZE = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
// While paused, events are polled this often: no spinning, and a key is answered at once.
constexpr int64_t PAUSED_POLL_NS = 10000000;

// Copies a 160 x 144 picture between a packed buffer and a surface with its own pitch.
void copyFromSurface(uint8_t* to, const SDL_Surface* surface) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        std::memcpy(to + y * SCREEN_WIDTH, static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch,
                    SCREEN_WIDTH);
    }
}

void copyToSurface(SDL_Surface* surface, const uint8_t* from) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, from + y * SCREEN_WIDTH,
                    SCREEN_WIDTH);
    }
}

// The whole-screen surface shows the picture scaled by fullscreenScale in its centre, with the
// message over it.
void drawScaled(const uint8_t* picture) {
    const int32_t scale = playState.fullscreenScale;
    const int32_t left = (screen->w - SCREEN_WIDTH * scale) / 2;
    const int32_t top = (screen->h - SCREEN_HEIGHT * scale) / 2;
    SDL_LockSurface(screen);
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        uint8_t* row = static_cast<uint8_t*>(screen->pixels) + (top + y * scale) * screen->pitch + left;
        for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
            std::memset(row + x * scale, picture[y * SCREEN_WIDTH + x], static_cast<size_t>(scale));
        }
        for (int32_t copy = 1; copy < scale; ++copy) {
            std::memcpy(row + copy * screen->pitch, row, static_cast<size_t>(SCREEN_WIDTH * scale));
        }
    }
    drawCurrentMessage(static_cast<uint8_t*>(screen->pixels) + top * screen->pitch + left, screen->pitch,
                       scale);
    SDL_UnlockSurface(screen);
}

// Shows playState.shown again with the message over it (after a change of surface or of the
// message, or an expose while paused) and leaves the drawing target holding `under`, what the
// next frame is drawn over.
void showAgain(const uint8_t* under) {
    if (playState.fullscreen) {
        drawScaled(playState.shown);
        SDL_Flip(screen);
        std::memcpy(playState.frame, under, PICTURE_SIZE);
        return;
    }
    SDL_LockSurface(screen);
    copyToSurface(screen, playState.shown);
    drawCurrentMessage(static_cast<uint8_t*>(screen->pixels), screen->pitch, 1);
    SDL_UnlockSurface(screen);
    SDL_Flip(screen);
    SDL_LockSurface(screen);
    copyToSurface(screen, under);
    SDL_UnlockSurface(screen);
}

// What the next frame will be drawn over: the cleared surface (or the black one before the first
// frame), carried across a change of surface.
void saveUnder(uint8_t* under) {
    if (playState.fullscreen) {
        std::memcpy(under, playState.frame, PICTURE_SIZE);
        return;
    }
    SDL_LockSurface(screen);
    copyFromSurface(under, screen);
    SDL_UnlockSurface(screen);
}

// The picture on show drawn again, with the message as it now is.
void redrawShown() {
    uint8_t under[PICTURE_SIZE];
    saveUnder(under);
    showAgain(under);
}

// A pause or fast-forward ends: the next pass starts a fresh schedule, with no catching up.
void restartPacing() {
    playState.pacer.running = false;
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
    const PassEvent passEvent = translateEvent(event);
    if (passEvent.type == EVENT_KEYUP) {
        keyUp(passEvent.sym);
    } else if (passEvent.type == EVENT_KEYDOWN && !isGameKey(passEvent.sym)) {
        switch (passEvent.sym) {
            case KEY_F1:
                playState.paused = false;
                clearMessage();
                restartPacing();
                return RESUME_WITH_EVENT;
            case KEY_F12: return QUIT;
            default: keyDown(passEvent.sym); break;  // F2, F3; other keys do nothing
        }
    }
    return STAY_PAUSED;
}

}  // namespace

WindowKey windowKeyOf(const SDL_Event& event) {
    if (event.type == SDL_KEYUP && event.key.keysym.sym == SDLK_TAB) {
        return WINDOW_KEY_FAST_FORWARD_OFF;
    }
    if (event.type != SDL_KEYDOWN) {
        return WINDOW_KEY_NONE;
    }
    switch (event.key.keysym.sym) {
        case SDLK_p: return WINDOW_KEY_PAUSE;
        case SDLK_TAB: return WINDOW_KEY_FAST_FORWARD_ON;
        case SDLK_F11: return WINDOW_KEY_FULLSCREEN;
        case SDLK_F10: return WINDOW_KEY_SCREENSHOT;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return (event.key.keysym.mod & KMOD_ALT) != 0 ? WINDOW_KEY_FULLSCREEN : WINDOW_KEY_NONE;
        default: return WINDOW_KEY_NONE;
    }
}

FrameTarget lockPicture() {
    if (playState.fullscreen) {
        return FrameTarget{playState.frame, SCREEN_WIDTH};
    }
    SDL_LockSurface(screen);
    return FrameTarget{static_cast<uint8_t*>(screen->pixels), static_cast<int32_t>(screen->pitch)};
}

void unlockPicture() {
    if (!playState.fullscreen) {
        SDL_UnlockSurface(screen);
    }
}

void presentPicture() {
    if (playState.fastForward) {
        const int64_t now = monotonicNow();
        if (now - playState.lastShown < FAST_FORWARD_SHOW_NS) {
            return;  // drawn and dropped: the window keeps the last picture shown
        }
        playState.lastShown = now;
    }
    if (playState.fullscreen) {
        std::memcpy(playState.shown, playState.frame, PICTURE_SIZE);
        drawScaled(playState.shown);
    } else {
        // The message goes over the surface after the picture is taken from it; the clear that
        // follows the flip wipes it.
        SDL_LockSurface(screen);
        copyFromSurface(playState.shown, screen);
        drawCurrentMessage(static_cast<uint8_t*>(screen->pixels), screen->pitch, 1);
        SDL_UnlockSurface(screen);
    }
    SDL_Flip(screen);
}

void clearPicture() {
    if (playState.fullscreen) {
        std::memset(playState.frame, PIXEL_CLEAR, PICTURE_SIZE);
    } else {
        SDL_FillRect(screen, nullptr, PIXEL_CLEAR);
    }
}

void toggleFullscreen() {
    uint8_t under[PICTURE_SIZE];
    saveUnder(under);
    SDL_Surface* surface = nullptr;
    if (!playState.fullscreen) {
        // Before any mode is set, and between modes, SDL reports the desktop's size.
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        const int32_t width = info != nullptr ? info->current_w : 0;
        const int32_t height = info != nullptr ? info->current_h : 0;
        if (width < SCREEN_WIDTH || height < SCREEN_HEIGHT) {
            std::fprintf(stderr, "pelmora: fullscreen: the screen size is unknown\n");
            showMessage("fullscreen: the screen size is unknown");
            return;
        }
        surface = SDL_SetVideoMode(width, height, 8, SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN);
        if (surface != nullptr) {
            playState.fullscreen = true;
            playState.fullscreenScale = std::min(width / SCREEN_WIDTH, height / SCREEN_HEIGHT);
            SDL_FillRect(surface, nullptr, 0);  // black around the picture
        } else {
            std::fprintf(stderr, "pelmora: fullscreen: %s\n", SDL_GetError());
            showMessage(std::string("fullscreen: ") + SDL_GetError());
        }
    }
    if (surface == nullptr) {
        // Back to the window, also when fullscreen could not be had.
        playState.fullscreen = false;
        surface = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, 8, SDL_HWSURFACE | SDL_DOUBLEBUF);
        if (surface == nullptr) {
            std::fprintf(stderr, "pelmora: cannot open the 160x144 8-bit window again: %s\n", SDL_GetError());
            std::exit(1);
        }
    }
    screen = surface;
    if (!playState.fullscreen) {
        // Fullscreen grabs the pointer and keyboard, and the library keeps that grab after the
        // switch back: released here, or the pointer stays trapped in the window until the end.
        SDL_WM_GrabInput(SDL_GRAB_OFF);
    }
    applyCaption();
    SDL_ShowCursor(playState.fullscreen ? SDL_DISABLE : SDL_ENABLE);  // no pointer over the picture
    showAgain(under);
}

void takeScreenshot() {
    const std::string path = saveScreenshot(playState.shown, SCREEN_WIDTH,
                                            playState.fullscreen ? playState.fullscreenScale : windowScale());
    if (path.empty()) {
        showMessage("screenshot not saved");  // why is on standard error
    } else {
        showMessage("screenshot " + path.substr(path.rfind('/') + 1));
    }
}

void actOnWindowKey(WindowKey key) {
    switch (key) {
        case WINDOW_KEY_NONE: break;
        case WINDOW_KEY_PAUSE:
            // The caption says "(paused)" meanwhile; the screen says it too, for fullscreen.
            playState.paused = !playState.paused;
            if (playState.paused) {
                showScreenMessage("paused");
            } else {
                clearMessage();
            }
            applyCaption();
            restartPacing();
            break;
        case WINDOW_KEY_FAST_FORWARD_ON:
            playState.fastForward = true;
            showScreenMessage("fast-forward");
            break;
        case WINDOW_KEY_FAST_FORWARD_OFF:
            playState.fastForward = false;
            if (messageText() == "fast-forward") {
                clearMessage();
            }
            restartPacing();
            break;
        case WINDOW_KEY_FULLSCREEN: toggleFullscreen(); break;
        case WINDOW_KEY_SCREENSHOT: takeScreenshot(); break;
    }
}

int runMainLoop() {
    SDL_Event event;
    for (;;) {
        PassEvent passEvent{0, 0};
        const PassEvent* pending = nullptr;
        expireMessage(monotonicNow());
        if (playState.paused) {
            if (messageChanged()) {
                redrawShown();
            }
            if (SDL_PollEvent(&event) == 0) {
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
            if (!playState.fastForward) {
                const int64_t now = monotonicNow();
                const int64_t wait = paceNextPass(playState.pacer, now);
                if (wait > 0) {
                    sleepUntil(now + wait);
                }
            }
            // One event per pass, whichever it is: a window key takes the pass's event, and that
            // pass runs its frame with none, so game keys keep their order and their one-per-frame pace.
            if (SDL_PollEvent(&event) != 0) {
                const WindowKey windowKey = windowKeyOf(event);
                if (windowKey == WINDOW_KEY_NONE) {
                    passEvent = translateEvent(event);
                    pending = &passEvent;
                } else {
                    actOnWindowKey(windowKey);
                    if (playState.paused) {
                        continue;  // paused now: this pass runs no frame
                    }
                }
            }
        }
        if (runPass(pending, desktopHost) == PASS_QUIT) {
            return 0;
        }
        if (messageChanged() && !playState.paused) {
            redrawShown();  // no picture was shown (LCD off, or dropped while fast-forwarding)
        }
    }
}
