// The SDL desktop program: window, main loop, ROM selection flow and shutdown.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/run/pass.h"

// The hooks through which the shared pass reaches the window.
extern const PassHost desktopHost;

// Exit handler: shuts SDL down, then releases the image and the bank buffers 1-15.
void shutdownHandler();

// The folder of the last ROM loaded, where the chooser opens next; empty before the first.
extern std::string lastRomFolder;

// The ROM selection flow: chooser, header report, load, reset. Ends the process on a cancelled
// chooser (status 0), a failed chooser or an unreadable file (status 1).
void openRom();

// The same flow for a ROM named on the command line, in place of the chooser: a path longer than
// the chooser's 255 characters or a file that cannot be opened ends the process with status 1;
// the second after the chooser's line, the reason on standard error and the "Error loading rom"
// notice.
void openRomPath(const char* path);

// What the command line asks for: pelmora [--help | --version | [--scale N] [--no-battery] [--] ROM].
enum CommandAction { COMMAND_RUN, COMMAND_HELP, COMMAND_VERSION, COMMAND_BAD_USAGE };
// --scale: the window's whole-number scale, from 1 to MAX_COMMAND_SCALE.
constexpr int32_t MAX_COMMAND_SCALE = 16;
struct CommandLine {
    CommandAction action;
    const char* romPath;     // COMMAND_RUN: the ROM to load, or null for the chooser
    std::string error;       // COMMAND_BAD_USAGE: what is wrong
    int32_t scale = 0;       // --scale N, or 0: chosen from the screen (or the user's variable)
    bool noBattery = false;  // --no-battery: a battery cartridge's RAM is neither read nor written
    bool messages = false;   // --messages: the ROM's debug messages on standard error
    bool debug = false;      // --debug: the debugger, from the terminal (messages too)
    std::string symbols = std::string();  // --symbols FILE: names for the debugger's addresses
    bool mute = false;                    // --mute: no sound device is opened
};
CommandLine parseCommandLine(int argc, char** argv);

// What pelmora says when there is no display: that, and the pelmora-headless command to run the
// ROM (the one named on the command line, or game.gb) without one.
std::string noDisplayMessage(const char* romPath);

// Start-up and the main loop; returns the exit status (2 for bad usage).
int programEntry(int argc, char** argv);
