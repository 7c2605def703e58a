// The command line of pelmora-headless and its input script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One key event of an input script: taken by the first pass whose index reaches frame.
struct ScriptEvent {
    int32_t frame;
    int32_t type;  // EVENT_KEYDOWN or EVENT_KEYUP
    int32_t sym;   // key symbol, as the desktop program receives it
};

struct HeadlessOptions {
    std::string romPath;
    int32_t frames = 60;
    bool fastPreset = false;
    std::vector<ScriptEvent> input;
    // Empty when not asked for.
    std::string screenshotPath;
    std::string framebufferPath;
    std::string statePath;
    std::string memoryPath;
    bool help = false;
};

constexpr const char* HEADLESS_USAGE =
    "usage: pelmora-headless ROM [--frames N] [--preset normal|fast] [--input SCRIPT]\n"
    "                        [--screenshot FILE.png] [--framebuffer FILE.pgm] [--state FILE.json]\n"
    "                        [--memory FILE.bin]\n"
    "  --frames N          passes of the main loop to run, 0 to 2147483647 (default 60)\n"
    "  --preset P          starting cycle budgets: normal (465/206/78/172, default) or fast (114/45/15/35)\n"
    "  --input SCRIPT      key events, comma-separated FRAME:down|up:KEY with KEY one of\n"
    "                      x z a s right left up down f2 f3; pass P takes at most one event whose\n"
    "                      FRAME <= P, the first in script order\n"
    "  --screenshot FILE   the last presented frame as PNG\n"
    "  --framebuffer FILE  the same frame as raw pixel values, binary PGM\n"
    "  --state FILE        registers, flags, latches, budgets and frames presented as JSON\n"
    "  --memory FILE       the 65,536-byte address-space image\n";

// Parses a whole decimal number from 0 to 2147483647: digits only, no sign, no spaces.
bool parseCount(const std::string& text, int32_t& value);

// Parses an input script. On failure error says what is wrong.
bool parseInputScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error);

// Parses argv. On failure error says what is wrong (without the program name).
bool parseHeadlessOptions(int argc, const char* const* argv, HeadlessOptions& options, std::string& error);

// Takes the first event of the queue whose frame has come, or returns false.
bool takeScriptEvent(std::vector<ScriptEvent>& queue, int32_t pass, ScriptEvent& event);
