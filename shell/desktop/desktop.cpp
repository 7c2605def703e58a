// The SDL desktop program: start-up, the window, the main loop, the ROM selection flow and the
// exit handler. The pass itself (keys, frame, drawing order) is shared with pelmora-headless.
#include "shell/desktop/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "shell/desktop/platform.h"
#include "shell/desktop/play.h"
#include "shell/desktop/windowScale.h"
#include "shell/romLoad.h"
#include "video/video.h"

// The pass speaks SDL 1.2's numbers; the events go through without a mapping table.
static_assert(SDL_KEYDOWN == EVENT_KEYDOWN && SDL_KEYUP == EVENT_KEYUP && SDL_QUIT == EVENT_QUIT,
              "event types");
static_assert(SDLK_a == KEY_A && SDLK_s == KEY_S && SDLK_x == KEY_X && SDLK_z == KEY_Z, "letter keys");
static_assert(SDLK_UP == KEY_UP && SDLK_DOWN == KEY_DOWN && SDLK_RIGHT == KEY_RIGHT && SDLK_LEFT == KEY_LEFT,
              "arrow keys");
static_assert(SDLK_F1 == KEY_F1 && SDLK_F2 == KEY_F2 && SDLK_F3 == KEY_F3 && SDLK_F12 == KEY_F12,
              "function keys");

SDL_Surface* screen = nullptr;

namespace {

// SDL with no display silently picks a driver that shows nothing; a window nobody can see is
// no use, so that counts as a failure unless the user chose the driver.
bool invisibleDriverChosen() {
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (requested != nullptr && *requested != '\0') {
        return false;
    }
    char name[64] = {0};
    if (SDL_VideoDriverName(name, sizeof name) == nullptr) {
        return false;  // no driver at all: opening the surface fails and says so
    }
    return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0;
}

// The "Error loading rom" notice; where none can be shown the user would never learn why the
// window stays empty, so the program ends.
void noticeOrExit(const char* text) {
    std::fflush(stdout);
    if (showNotice(text) == 0) {
        std::exit(1);
    }
}

}  // namespace

// Windowed, the pass draws straight into the surface; fullscreen, into a frame shown scaled.
const PassHost desktopHost = {openRom, lockPicture, unlockPicture, presentPicture, clearPicture};

int initVideo() {
    screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, 8, SDL_HWSURFACE | SDL_DOUBLEBUF);
    if (screen == nullptr) {
        return 0;
    }
    // The surface may arrive holding leftover memory; the first frame is drawn over black.
    SDL_FillRect(screen, nullptr, 0);
    SDL_WM_SetCaption("Pelmora SDL", nullptr);
    return 1;
}

void shutdownHandler() {
    SDL_Quit();
    screen = nullptr;
    releaseMachineMemory();
}

void openRom() {
    char* path = static_cast<char*>(allocateZeroed(PATH_BUFFER_SIZE));
    if (path == nullptr) {
        std::fprintf(stderr, "pelmora: out of memory\n");
        std::exit(1);
    }
    switch (chooseRomFile(path)) {
        case CHOOSER_CHOSEN: break;
        case CHOOSER_CANCELLED:
            // Nothing chosen ends the program, as an unopenable file does, but is no failure.
            releaseBlock(path);
            std::printf("%s", CANNOT_OPEN_MESSAGE);
            std::exit(0);
        case CHOOSER_FAILED: releaseBlock(path); std::exit(1);
    }
    loadRomFromPath(path, noticeOrExit);
    releaseBlock(path);
}

PassEvent translateEvent(const SDL_Event& event) {
    PassEvent passEvent{event.type, 0};
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        passEvent.sym = event.key.keysym.sym;  // modifiers play no part
    }
    return passEvent;
}

int programEntry() {
    machine.memory = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    if (machine.memory == nullptr) {
        std::fprintf(stderr, "pelmora: cannot allocate the 64 KiB machine image\n");
        return 1;
    }
    std::atexit(shutdownHandler);

    // Flip waits for the vertical retrace only when asked; the user's own setting wins.
    setenv("SDL12COMPAT_SYNC_TO_VBLANK", "1", 0);
    setScaleMethod();
    SDL_Init(SDL_INIT_VIDEO);
    SDL_InitSubSystem(SDL_INIT_TIMER);
    if (invisibleDriverChosen()) {
        std::fprintf(stderr,
                     "pelmora: no display to open the window on ($DISPLAY and $WAYLAND_DISPLAY are empty).\n"
                     "pelmora: Start it on a desktop, or use pelmora-headless without a display.\n");
        return 1;
    }
    setWindowScaling();
    if (initVideo() == 0) {
        std::fprintf(stderr, "pelmora: cannot open the 160x144 8-bit window: %s\n", SDL_GetError());
        return 1;
    }

    openRom();

    return runMainLoop();
}
