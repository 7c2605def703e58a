// The SDL desktop program: start-up, the window, the main loop, the ROM selection flow and the
// exit handler. The pass itself (keys, frame, drawing order) is shared with pelmora-headless.
#include "shell/desktop/desktop.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/machine.h"
#include "shell/desktop/audio.h"
#include "shell/desktop/desktopDebug.h"
#include "shell/desktop/gamepad.h"
#include "shell/desktop/pacing.h"
#include "shell/desktop/platform.h"
#include "shell/desktop/play.h"
#include "shell/desktop/playerKeys.h"
#include "shell/desktop/saves.h"
#include "shell/desktop/window.h"
#include "shell/desktop/windowScale.h"
#include "shell/run/keys.h"
#include "shell/run/romCheck.h"
#include "shell/run/romLoad.h"
#include "video/video.h"

std::string lastRomFolder;

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// SDL with no display silently picks a driver that shows nothing; a window nobody can see is
// no use, so that counts as a failure unless the user chose the driver.
bool invisibleDriverChosen() {
    if (isSet("SDL_VIDEODRIVER")) {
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

// The full path of the folder holding path (resolved from the current folder when relative).
std::string folderOf(const char* path) {
    std::string folder = path;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return folder[0] == '/' ? folder : std::string();  // the chooser then opens in the current one
}

// A ROM named on the command line that cannot be opened: after the chooser's line, the reason on
// standard error, and since nobody chose the file in a window, the "Error loading rom" notice.
void commandLineRomCannotOpen(const char* path, const char* why) {
    std::fprintf(stderr, "pelmora: cannot open '%s': %s\n", path, why != nullptr ? why : "unknown reason");
    showNotice(LOAD_ERROR_MESSAGE);
}

// Header report, load and reset of a chosen path; the chooser opens in its folder from now on.
// The load, and a warning on standard error and on screen when the file does not look like a ROM
// for this machine: it runs all the same, and the player learns why the screen may stay white.
void loadChosenRom(const char* path, CannotOpenHook cannotOpen = nullptr) {
    loadRomFromPath(path, noticeOrExit, cannotOpen);
    powerOnImage.assign(machine.memory, machine.memory + IMAGE_SIZE);
    lastRomFolder = folderOf(path);
    startRomSaves(path);
    std::string onScreen;
    for (const std::string& warning : romFileWarnings(path)) {
        std::fflush(stdout);  // after the header report
        std::fprintf(stderr, "pelmora: warning: '%s': %s\n", path, warning.c_str());
        onScreen += (onScreen.empty() ? "odd ROM: " : "; ") + warning;
    }
    if (!onScreen.empty()) {
        showMessage(onScreen);
    }
}

// A --scale value: a whole decimal number from 1 to MAX_COMMAND_SCALE, or 0 when it is not one.
int32_t parseScale(const char* text) {
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || c - text >= 2) {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    return value <= MAX_COMMAND_SCALE ? value : 0;
}

// The gamepad's default buttons by action, in the order the defaults list them: "A button 1 and
// 3, B button 0 and 2, Select 6, Start 7".
// Words joined by spaces, broken into lines of at most width characters.
std::string wrapWords(const std::vector<std::string>& words, size_t width) {
    std::string text;
    size_t lineLength = 0;
    for (const std::string& word : words) {
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            text += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            text += ' ';
            ++lineLength;
        }
        text += word;
        lineLength += word.size();
    }
    return text;
}

// The key file's paragraph, its actions named from the key file's table.
std::string keyFileHelp() {
    std::vector<std::string> words;
    for (const char* word :
         {"Your", "own", "keys", "and", "pad", "buttons:", "$XDG_CONFIG_HOME/pelmora/keys.conf,", "else"}) {
        words.push_back(word);
    }
    std::string text = wrapWords(words, 86) + "\n";
    words.clear();
    for (const char* word : {"~/.config/pelmora/keys.conf,", "lines", "of", "ACTION", "=", "KEY,", "KEY...",
                             "(#", "comments).", "ACTION:"}) {
        words.push_back(word);
    }
    for (const KeyFileAction& entry : KEY_FILE_ACTIONS) {
        words.push_back(entry.name);
    }
    words.back() += ";";
    for (const char* word : {"KEY:", "a", "key's", "name", "(x,", "f6,", "space,", "kp-4,", "left-shift...)",
                             "or", "pad-0", "to", "pad-31."}) {
        words.push_back(word);
    }
    return text + wrapWords(words, 86) + "\n";
}

std::string padButtonHelp() {
    std::string help;
    std::vector<KeyAction> done;
    for (const PadButtonDefault& entry : PAD_DEFAULT_BUTTONS) {
        if (std::find(done.begin(), done.end(), entry.action) != done.end()) {
            continue;
        }
        done.push_back(entry.action);
        std::vector<int32_t> buttons;
        for (const PadButtonDefault& same : PAD_DEFAULT_BUTTONS) {
            if (same.action == entry.action) {
                buttons.push_back(same.button);
            }
        }
        std::sort(buttons.begin(), buttons.end());
        help += (help.empty() ? "" : ", ") + std::string(keyRowFor(entry.action).does);
        for (size_t i = 0; i < buttons.size(); ++i) {
            help += (i == 0 ? " " : i + 1 == buttons.size() ? " and " : ", ") + std::to_string(buttons[i]);
        }
    }
    return help;
}

std::string usage() {
    return std::string(
               "Usage: pelmora [--scale N] [--no-battery] [--mute] [--messages] [--debug [--symbols FILE]] "
               "[ROM]\n"
               "Plays a Game Boy ROM image in a window. Without ROM, a file chooser asks for one;\n"
               "F1 opens it again to load another ROM.\n"
               "\n"
               "  --scale N     show the picture N times larger (1-16) instead of the size chosen\n"
               "                from the screen\n"
               "  --no-battery  keep no battery-backed cartridge RAM: neither read nor written\n"
               "  --mute        no sound: no sound device is opened (M mutes while playing)\n"
               "  --messages    print the ROM's debug messages (LD D,D) on standard error\n"
               "  --debug       start stopped before the first instruction, with the debugger's\n"
               "                commands read from the terminal (help lists them); F9 stops the game\n"
               "  --symbols FILE  with --debug: names for addresses (SDCC .noi or RGBDS .sym)\n"
               "  --help        print this help and exit\n"
               "  --version     print the version and exit\n"
               "  --            end of options (for a ROM whose name begins with '-')\n"
               "\n") +
           desktopKeyHelp() +
           "\n"
           "Gamepad: the first one connected plays. Its default buttons, as SDL numbers them\n"
           "(pad-N below): " +
           padButtonHelp() +
           ";\n"
           "its hat (or d-pad) and its left stick are the direction pad.\n"
           "\n" +
           keyFileHelp() +
           "fast-forward-speed = N (2-64) or unlimited (default 4); fast-forward-mode = hold (while\n"
           "its key is held, the default) or toggle (its key switches it on and off);\n"
           "volume = N (0-100, default 100): the sound's volume.\n";
}

}  // namespace

// Windowed, the pass draws straight into the surface; fullscreen, into a frame shown scaled.
const PassHost desktopHost = {openRom, lockPicture, unlockPicture, presentPicture, clearPicture, nullptr};

void shutdownHandler() {
    leaveRomSaves();
    stopAudio();
    SDL_Quit();
    screen = nullptr;
    releaseMachineMemory();
}

void openRom() {
    leaveRomSaves();  // the ROM being left keeps its battery RAM, whatever is chosen next
    char* path = static_cast<char*>(allocateZeroed(PATH_BUFFER_SIZE));
    if (path == nullptr) {
        std::fprintf(stderr, "pelmora: out of memory\n");
        std::exit(1);
    }
    switch (chooseRomFile(path, lastRomFolder.c_str())) {
        case CHOOSER_CHOSEN: break;
        case CHOOSER_CANCELLED:
            // Nothing chosen ends the program, as an unopenable file does, but is no failure.
            releaseBlock(path);
            std::printf("%s", CANNOT_OPEN_MESSAGE);
            std::exit(0);
        case CHOOSER_FAILED: releaseBlock(path); std::exit(1);
    }
    loadChosenRom(path);
    releaseBlock(path);
}

void openRomPath(const char* commandLinePath) {
    size_t length = std::strlen(commandLinePath);
    if (length > PATH_BUFFER_SIZE - 1) {
        std::fprintf(stderr, "pelmora: the ROM path is %zu characters long; at most %zu are supported\n",
                     length, PATH_BUFFER_SIZE - 1);
        std::exit(1);
    }
    char* path = static_cast<char*>(allocateZeroed(PATH_BUFFER_SIZE));
    if (path == nullptr) {
        std::fprintf(stderr, "pelmora: out of memory\n");
        std::exit(1);
    }
    std::memcpy(path, commandLinePath, length);
    loadChosenRom(path, commandLineRomCannotOpen);
    releaseBlock(path);
}

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine commandLine{COMMAND_RUN, nullptr, std::string()};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {  // "-" alone is a file name
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
            } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                return CommandLine{COMMAND_HELP, nullptr, std::string()};
            } else if (std::strcmp(arg, "--no-battery") == 0) {
                commandLine.noBattery = true;
            } else if (std::strcmp(arg, "--messages") == 0) {
                commandLine.messages = true;
            } else if (std::strcmp(arg, "--debug") == 0) {
                commandLine.debug = true;
            } else if (std::strcmp(arg, "--symbols") == 0 || std::strncmp(arg, "--symbols=", 10) == 0) {
                const char* value = arg[9] == '=' ? arg + 10 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr || *value == '\0') {
                    return CommandLine{COMMAND_BAD_USAGE, nullptr, "--symbols needs a file"};
                }
                commandLine.symbols = value;
            } else if (std::strcmp(arg, "--mute") == 0) {
                commandLine.mute = true;
            } else if (std::strcmp(arg, "--version") == 0) {
                return CommandLine{COMMAND_VERSION, nullptr, std::string()};
            } else if (std::strcmp(arg, "--scale") == 0 || std::strncmp(arg, "--scale=", 8) == 0) {
                const char* value = arg[7] == '=' ? arg + 8 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    return CommandLine{COMMAND_BAD_USAGE, nullptr, "--scale needs a value"};
                }
                if (commandLine.scale != 0) {
                    return CommandLine{COMMAND_BAD_USAGE, nullptr, "--scale is given twice"};
                }
                commandLine.scale = parseScale(value);
                if (commandLine.scale == 0) {
                    return CommandLine{COMMAND_BAD_USAGE, nullptr,
                                       std::string("--scale must be a whole number from 1 to ") +
                                           std::to_string(MAX_COMMAND_SCALE) + ", not '" + value + "'"};
                }
            } else {
                return CommandLine{COMMAND_BAD_USAGE, nullptr, std::string("unknown option '") + arg + "'"};
            }
        } else if (commandLine.romPath != nullptr) {
            return CommandLine{COMMAND_BAD_USAGE, nullptr,
                               std::string("only one ROM can be opened; '") + arg + "' is one too many"};
        } else {
            commandLine.romPath = arg;
        }
    }
    return commandLine;
}

std::string noDisplayMessage(const char* romPath) {
    const std::string rom =
        romPath != nullptr && *romPath != '\0' ? std::string("'") + romPath + "'" : "game.gb";
    return "pelmora: no display to open the window on ($DISPLAY and $WAYLAND_DISPLAY are empty).\n"
           "pelmora: without a display, run the ROM with pelmora-headless instead, for example:\n"
           "  pelmora-headless " +
           rom + " --frames 600 --screenshot shot.png\n";
}

int programEntry(int argc, char** argv) {
    CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.action) {
        case COMMAND_RUN: break;
        case COMMAND_HELP: std::printf("%s", usage().c_str()); return 0;
        case COMMAND_VERSION: std::printf("pelmora %s\n", PELMORA_VERSION); return 0;
        case COMMAND_BAD_USAGE:
            std::fprintf(stderr, "pelmora: %s\nTry 'pelmora --help'.\n", commandLine.error.c_str());
            return 2;
    }
    // A termination signal waits until SDL's handlers (or the chooser's) can act on it.
    holdTerminationSignals();
    machine.memory = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    if (machine.memory == nullptr) {
        std::fprintf(stderr, "pelmora: cannot allocate the 64 KiB machine image\n");
        return 1;
    }
    std::atexit(shutdownHandler);

    // Flip waits for the vertical retrace only when asked; the user's own setting wins.
    setenv("SDL12COMPAT_SYNC_TO_VBLANK", "1", 0);
    // The picture is scaled here, into a surface of the window's size, so the library has only to
    // copy it to the screen: through its plain software path, not OpenGL, which where there is no
    // graphics card (a virtual machine, a remote desktop) is a software rasteriser costing a
    // large share of a core. The user's own choice of either wins.
    if (!isSet("SDL_RENDER_DRIVER") && !isSet("SDL_FRAMEBUFFER_ACCELERATION")) {
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
    setScaleMethod();
    // Said before SDL starts, whose probes would only add lines of their own.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER")) {
        std::fprintf(stderr, "%s", noDisplayMessage(commandLine.romPath).c_str());
        return 1;
    }
    SDL_Init(SDL_INIT_VIDEO);
    SDL_InitSubSystem(SDL_INIT_TIMER);
    ignoreUnusedEvents();
    if (invisibleDriverChosen()) {
        std::fprintf(stderr, "%s", noDisplayMessage(commandLine.romPath).c_str());
        return 1;
    }
    if (commandLine.scale != 0) {
        // Before the first video mode is set, SDL reports the desktop's own size.
        const SDL_VideoInfo* info = SDL_GetVideoInfo();
        const int32_t largest =
            info != nullptr ? std::min(info->current_w / SCREEN_WIDTH, info->current_h / SCREEN_HEIGHT) : 0;
        if (largest >= 1 && commandLine.scale > largest) {
            std::fprintf(stderr,
                         "pelmora: --scale %d does not fit the screen of %dx%d: the largest that fits is %d\n"
                         "Try 'pelmora --help'.\n",
                         static_cast<int>(commandLine.scale), info->current_w, info->current_h,
                         static_cast<int>(largest));
            return 2;
        }
        // The same as the user setting the variable: it overrides the choice from the screen.
        setenv("SDL12COMPAT_WINDOW_SCALING", std::to_string(commandLine.scale).c_str(), 1);
    }
    setWindowScaling();
    savesState.batteryOff = commandLine.noBattery;
    if (initVideo() == 0) {
        std::fprintf(stderr, "pelmora: cannot open the 160x144 8-bit window: %s\n", SDL_GetError());
        return 1;
    }
    watchDisplayConnection(leaveRomSaves);
    redrawWhileWaiting(redrawShown);

    if (commandLine.romPath != nullptr) {
        openRomPath(commandLine.romPath);
    } else {
        openRom();
    }
    releaseTerminationSignals();
    if (commandLine.debug || commandLine.messages || !commandLine.symbols.empty()) {
        std::string error;
        if (!commandLine.symbols.empty() && !commandLine.debug) {
            std::fprintf(stderr, "pelmora: --symbols needs --debug (the debugger that names addresses)\n");
            return 2;
        }
        if (!startDesktopDebugging(commandLine.debug, commandLine.messages, commandLine.symbols, error)) {
            std::fprintf(stderr, "pelmora: %s\n", error.c_str());
            return 2;
        }
    }
    // The player's keys (after the ROM's warnings, which go first on screen), then the first pad.
    loadPlayerKeys();
    // Sound after the key file (its volume), before the first frame; none with --mute.
    if (!commandLine.mute) {
        startAudio();
    }
    startGamepads(monotonicNow());
    if (gamepadState.pad != nullptr) {
        std::fprintf(stderr, "pelmora: gamepad: %s\n", gamepadState.name.c_str());
    }

    return runMainLoop(desktopHost);
}
