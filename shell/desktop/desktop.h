// The SDL desktop program: window, main loop, ROM selection flow and shutdown.
#pragma once

#include <SDL.h>

#include "shell/pass.h"

// The 160 x 144 x 8 window surface, owned by SDL; null until initVideo succeeds.
extern SDL_Surface* screen;

// The hooks through which the shared pass reaches the window.
extern const PassHost desktopHost;

// Opens the 160 x 144 x 8 surface, clears it to 0 and sets the caption. Returns 1 when the
// surface is open, 0 when the video mode cannot be set.
int initVideo();

// Exit handler: shuts SDL down, then releases the image and the bank buffers 1-15.
void shutdownHandler();

// The ROM selection flow: chooser, header report, load, reset. Ends the process on a cancelled
// chooser (status 0), a failed chooser or an unreadable file (status 1).
void openRom();

// An SDL event as the shared pass sees it: the type, and the key symbol of key events.
PassEvent translateEvent(const SDL_Event& event);

// Start-up and the main loop; returns the exit status.
int programEntry();
