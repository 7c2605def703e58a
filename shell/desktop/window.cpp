// The window: its surface, fullscreen, the captions and messages, and the pictures drawn, shown
// and cleared.
#include "shell/desktop/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/desktop/icon.h"
#include "shell/desktop/message.h"
#include "shell/desktop/pacing.h"
#include "shell/desktop/screenshot.h"
#include "shell/desktop/windowScale.h"

SDL_Surface* screen = nullptr;
WindowState windowState = {};
MessageState messageState = {};

namespace {

constexpr size_t PICTURE_SIZE = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;

// The surface (the window, or the whole screen) shows the picture scaled by windowState.scale in
// its centre, with the message over it; what lies around it stays black.
void drawScaled(const uint8_t* picture) {
    const int32_t scale = windowState.scale;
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

// Shows windowState.shown again with the message over it (after a change of surface or of the
// message, or an expose while paused) and leaves the drawing target holding `under`, what the
// next frame is drawn over.
void showAgain(const uint8_t* under) {
    drawScaled(windowState.shown);
    SDL_Flip(screen);
    std::memcpy(windowState.frame, under, PICTURE_SIZE);
}

// What the next frame will be drawn over: the cleared frame (or the black one before the first
// frame), carried across a change of surface.
void saveUnder(uint8_t* under) {
    std::memcpy(under, windowState.frame, PICTURE_SIZE);
}

// Opens the surface at width x height (the window resizable, or fullscreen), black, with the
// picture's scale the largest whole number that fits. Null when SDL cannot open it.
SDL_Surface* openSurface(int32_t width, int32_t height, bool fullscreen) {
    const Uint32 flags = SDL_HWSURFACE | SDL_DOUBLEBUF | (fullscreen ? SDL_FULLSCREEN : SDL_RESIZABLE);
    SDL_Surface* surface = SDL_SetVideoMode(width, height, 8, flags);
    if (surface != nullptr) {
        windowState.scale = std::max(1, std::min(surface->w / SCREEN_WIDTH, surface->h / SCREEN_HEIGHT));
        // The surface may arrive holding leftover memory: black around the picture.
        SDL_FillRect(surface, nullptr, 0);
    }
    return surface;
}

// The pause mark, in the picture's own pixels (drawn scaled): a black square of PAUSE_MARK_SIZE
// PAUSE_MARK_MARGIN from the top right corner, with two white bars in it.
constexpr int32_t PAUSE_MARK_SIZE = 9;
constexpr int32_t PAUSE_MARK_MARGIN = 2;

void drawPauseMark(uint8_t* pixels, int32_t pitch, int32_t scale) {
    const int32_t left = SCREEN_WIDTH - PAUSE_MARK_MARGIN - PAUSE_MARK_SIZE;
    for (int32_t y = 0; y < PAUSE_MARK_SIZE; ++y) {
        for (int32_t x = 0; x < PAUSE_MARK_SIZE; ++x) {
            // Bars two pixels wide at columns 2-3 and 5-6, rows 2-6.
            const bool bar = y >= 2 && y <= 6 && (x == 2 || x == 3 || x == 5 || x == 6);
            const uint8_t value = bar ? PIXEL_CLEAR : 0;
            for (int32_t row = 0; row < scale; ++row) {
                uint8_t* at = pixels + ((PAUSE_MARK_MARGIN + y) * scale + row) * pitch + (left + x) * scale;
                std::memset(at, value, static_cast<size_t>(scale));
            }
        }
    }
}

void setMessage(const std::string& text, bool inCaption) {
    messageState.text = text;
    messageState.inCaption = inCaption;
    messageState.until = monotonicNow() + MESSAGE_NS;
    messageState.changed = true;
    applyCaption();
}

}  // namespace

int initVideo() {
    setWindowIcon();
    // The window is the picture's size times its scale, and the picture is scaled here by whole
    // pixels: the library only copies the surface to the screen. Its own scaling stays off.
    const int32_t scale = windowScale();
    unsetenv("SDL12COMPAT_WINDOW_SCALING");
    screen = openSurface(SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale, false);
    if (screen == nullptr) {
        return 0;
    }
    windowState.windowWidth = screen->w;
    windowState.windowHeight = screen->h;
    // The first frame is drawn over black.
    std::memset(windowState.frame, 0, PICTURE_SIZE);
    setCaption(CAPTION);
    return 1;
}

void resizeWindow(int32_t width, int32_t height) {
    if (windowState.fullscreen) {
        return;  // the window's size comes back with it
    }
    uint8_t under[PICTURE_SIZE];
    saveUnder(under);
    // Never smaller than the picture itself.
    SDL_Surface* surface = openSurface(std::max(width, SCREEN_WIDTH), std::max(height, SCREEN_HEIGHT), false);
    if (surface == nullptr) {
        surface = openSurface(windowState.windowWidth, windowState.windowHeight, false);
        if (surface == nullptr) {
            std::fprintf(stderr, "pelmora: cannot open the window again: %s\n", SDL_GetError());
            std::exit(1);
        }
    }
    screen = surface;
    windowState.windowWidth = screen->w;
    windowState.windowHeight = screen->h;
    applyCaption();
    showAgain(under);
}

void setCaption(const char* caption) {
    windowState.caption = caption;
    applyCaption();
}

FrameTarget lockPicture() {
    return FrameTarget{windowState.frame, SCREEN_WIDTH};
}

void unlockPicture() {}

void presentPicture() {
    if (windowState.fastForward) {
        const int64_t now = monotonicNow();
        if (now - windowState.lastShown < FAST_FORWARD_SHOW_NS) {
            return;  // drawn and dropped: the window keeps the last picture shown
        }
        windowState.lastShown = now;
    }
    std::memcpy(windowState.shown, windowState.frame, PICTURE_SIZE);
    drawScaled(windowState.shown);
    SDL_Flip(screen);
}

void clearPicture() {
    std::memset(windowState.frame, PIXEL_CLEAR, PICTURE_SIZE);
}

void redrawShown() {
    uint8_t under[PICTURE_SIZE];
    saveUnder(under);
    showAgain(under);
}

uint8_t pictureUnderFill() {
    uint8_t under[PICTURE_SIZE];
    saveUnder(under);
    return under[0];
}

void showLoadedPicture(const uint8_t* picture, uint8_t fill) {
    std::memcpy(windowState.shown, picture, PICTURE_SIZE);
    uint8_t under[PICTURE_SIZE];
    std::memset(under, fill, PICTURE_SIZE);
    showAgain(under);
}

void toggleFullscreen() {
    uint8_t under[PICTURE_SIZE];
    saveUnder(under);
    SDL_Surface* surface = nullptr;
    if (!windowState.fullscreen) {
        // Before any mode is set, and between modes, SDL reports the desktop's size.
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        const int32_t width = info != nullptr ? info->current_w : 0;
        const int32_t height = info != nullptr ? info->current_h : 0;
        if (width < SCREEN_WIDTH || height < SCREEN_HEIGHT) {
            std::fprintf(stderr, "pelmora: fullscreen: the screen size is unknown\n");
            showMessage("fullscreen: the screen size is unknown");
            return;
        }
        surface = openSurface(width, height, true);
        if (surface != nullptr) {
            windowState.fullscreen = true;
        } else {
            std::fprintf(stderr, "pelmora: fullscreen: %s\n", SDL_GetError());
            showMessage(std::string("fullscreen: ") + SDL_GetError());
        }
    }
    if (surface == nullptr) {
        // Back to the window at its size, also when fullscreen could not be had.
        windowState.fullscreen = false;
        surface = openSurface(windowState.windowWidth, windowState.windowHeight, false);
        if (surface == nullptr) {
            std::fprintf(stderr, "pelmora: cannot open the window again: %s\n", SDL_GetError());
            std::exit(1);
        }
    }
    screen = surface;
    if (!windowState.fullscreen) {
        // Fullscreen grabs the pointer and keyboard, and the library keeps that grab after the
        // switch back: released here, or the pointer stays trapped in the window until the end.
        SDL_WM_GrabInput(SDL_GRAB_OFF);
    }
    applyCaption();
    SDL_ShowCursor(windowState.fullscreen ? SDL_DISABLE : SDL_ENABLE);  // no pointer over the picture
    showAgain(under);
}

void takeScreenshot() {
    const std::string path = saveScreenshot(windowState.shown, SCREEN_WIDTH, windowState.scale);
    if (path.empty()) {
        showMessage("screenshot not saved");  // why is on standard error
    } else {
        showMessage("screenshot " + path.substr(path.rfind('/') + 1));
    }
}

void showMessage(const std::string& text) {
    setMessage(text, true);
}

void showScreenMessage(const std::string& text) {
    setMessage(text, false);
}

void clearMessage() {
    if (messageState.text.empty()) {
        return;
    }
    messageState.text.clear();
    messageState.inCaption = false;
    messageState.changed = true;
    applyCaption();
}

std::string currentCaption() {
    if (!messageState.text.empty() && messageState.inCaption) {
        return std::string(CAPTION) + " - " + messageState.text;
    }
    return windowState.caption;
}

void applyCaption() {
    if (screen != nullptr) {
        SDL_WM_SetCaption(currentCaption().c_str(), nullptr);
    }
}

void expireMessage(int64_t now) {
    if (!messageState.text.empty() && now >= messageState.until) {
        clearMessage();
    }
}

const std::string& messageText() {
    return messageState.text;
}

bool messageChanged() {
    return messageState.changed;
}

void showPauseMark(bool shown) {
    if (windowState.pauseMark != shown) {
        windowState.pauseMark = shown;
        messageState.changed = true;
    }
}

void drawCurrentMessage(uint8_t* pixels, int32_t pitch, int32_t scale) {
    messageState.changed = false;
    if (windowState.pauseMark) {
        drawPauseMark(pixels, pitch, scale);
    }
    if (!messageState.text.empty()) {
        drawMessageLines(pixels, pitch, scale, messageLines(messageState.text));
    }
}
