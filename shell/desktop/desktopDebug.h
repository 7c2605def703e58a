// pelmora's debugging: --messages prints the ROM's debug messages on standard error; --debug adds
// the debugger, read from the terminal, which F9 (or Ctrl+C in the terminal) breaks into while the
// game runs. While stopped the
// picture stays and the caption says where ("Pelmora SDL - stopped at 0x0150 (main+3)").
#pragma once

#include <SDL.h>

#include <string>

#include "shell/run/pass.h"

// Turns the tools on before the first pass (symbolsPath may be empty). False with error when the
// symbol file cannot be read.
bool startDesktopDebugging(bool debug, bool messages, const std::string& symbolsPath, std::string& error);

// Whether the debugger is on.
bool desktopDebugging();

// F9 while the game runs: the debugger stops it before its next instruction. True when the event
// was that key (taken: the game never sees it).
bool takeDebugKey(const SDL_Event& event);

// A pass under the debugger, in runPass's place: the event and the frame, and where the debugger
// stops the frame, its commands until one resumes it; the picture is drawn once the frame is whole.
// PASS_QUIT when the debugger's quit (or the window's close request while stopped) ends the program.
PassResult runDebuggedPass(const PassEvent* event, const PassHost& passHost);
