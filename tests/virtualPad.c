/* The virtual gamepad of the tests, through SDL 2's virtual joysticks (SDL 2.24 or later). */
#include "virtualPad.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Drives a simulated joystick inside SDL 2 so tests can press buttons and move hats and axes
   without hardware. SDL 2 functions are looked up by name at run time through one library handle,
   opened on the first lookup and then kept. Attaching must come first, because it opens the
   joystick that the setters and the detach call act on. Failed lookups and failed attach steps
   leave their text in one shared buffer. */
static void* sdl2;
static SDL_Joystick* pad;
static int padIndex = -1;
static char error[256];

static int failed(const char* what) {
    /* Copying through "%s" keeps a percent sign in SDL's text from being read as a format, and
       text beyond 255 characters is cut. */
    snprintf(error, sizeof error, "%s", what);
    return -1;
}

/* The SDL 2 function name, or null (error set). The library is the one sdl12-compat loads. */
static void* function(const char* name) {
    if (sdl2 == NULL) {
        /* If this library is already loaded in the process, dlopen returns that same copy, so the
           pad appears in the joystick list the program sees. RTLD_LOCAL keeps its symbols from
           resolving references in libraries loaded later. */
        sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (sdl2 == NULL) {
            snprintf(error, sizeof error, "cannot load SDL 2: %s", dlerror());
            return NULL;
        }
    }
    void* found = dlsym(sdl2, name);
    if (found == NULL) {
        snprintf(error, sizeof error, "SDL 2 has no %s", name);
    }
    return found;
}

int virtualPadAttach(const char* name, int buttons, int hats, int axes) {
    int (*initSubSystem)(Uint32) = (int (*)(Uint32))function("SDL_InitSubSystem");
    int (*attach)(const SDL_VirtualJoystickDesc*) =
        (int (*)(const SDL_VirtualJoystickDesc*))function("SDL_JoystickAttachVirtualEx");
    SDL_Joystick* (*open)(int) = (SDL_Joystick * (*)(int)) function("SDL_JoystickOpen");
    const char* (*getError)(void) = (const char* (*)(void))function("SDL_GetError");
    /* All four lookups run before this check, so if several fail the buffer names the last one. */
    if (initSubSystem == NULL || attach == NULL || open == NULL || getError == NULL) {
        return -1;
    }
    if (initSubSystem(SDL_INIT_JOYSTICK) != 0) {
        return failed(getError());
    }
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.nhats = (Uint16)hats;
    desc.name = name;
    padIndex = attach(&desc);
    if (padIndex < 0) {
        return failed(getError());
    }
    pad = open(padIndex);
    return pad != NULL ? 0 : failed(getError());
}

int virtualPadDetach(void) {
    void (*close)(SDL_Joystick*) = (void (*)(SDL_Joystick*))function("SDL_JoystickClose");
    int (*detach)(int) = (int (*)(int))function("SDL_JoystickDetachVirtual");
    if (close == NULL || detach == NULL || pad == NULL) {
        return -1;
    }
    close(pad);
    /* With the pointer cleared, later setter calls and a second detach return -1 instead of using
       the closed joystick. */
    pad = NULL;
    return detach(padIndex);
}

int virtualPadButton(int button, int down) {
    int (*set)(SDL_Joystick*, int, Uint8) =
        (int (*)(SDL_Joystick*, int, Uint8))function("SDL_JoystickSetVirtualButton");
    return set != NULL && pad != NULL ? set(pad, button, (Uint8)down) : -1;
}

int virtualPadHat(int hat, int value) {
    int (*set)(SDL_Joystick*, int, Uint8) =
        (int (*)(SDL_Joystick*, int, Uint8))function("SDL_JoystickSetVirtualHat");
    return set != NULL && pad != NULL ? set(pad, hat, (Uint8)value) : -1;
}

int virtualPadAxis(int axis, int value) {
    int (*set)(SDL_Joystick*, int, Sint16) =
        (int (*)(SDL_Joystick*, int, Sint16))function("SDL_JoystickSetVirtualAxis");
    /* The cast does not clamp, so callers must keep value within -32768 to 32767. */
    return set != NULL && pad != NULL ? set(pad, axis, (Sint16)value) : -1;
}

const char* virtualPadError(void) {
    return error;
}
