// pelmora's debugger: the commands of the debugger core (shell/debug/debugger.h) read from the
// terminal while the window keeps its last picture and answers expose and close requests.
#include "shell/desktop/desktopDebug.h"

#include <editline/readline.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "machine/host.h"
#include "machine/machine.h"
#include "shell/condition/symbols.h"
#include "shell/debug/debugHooks.h"
#include "shell/debug/debugger.h"
#include "shell/debug/debuggerFiles.h"
#include "shell/desktop/play.h"
#include "shell/desktop/saves.h"
#include "shell/desktop/window.h"
#include "shell/run/keys.h"
#include "sound/sound.h"
#include "sound/soundListen.h"
#include "video/video.h"

namespace {

constexpr int POLL_MS = 30;  // how often the window is looked after while a command is awaited

struct DesktopDebug {
    bool on = false;
    bool stopAtStart = true;  // the first pass stops before the first instruction
    bool stopAtPass = false;  // frame N has run its passes
    bool breakIn = false;     // F9 was pressed
    bool inputEnded = false;  // the terminal's input ended: the game goes on, undebugged
    SymbolTable symbols;
    std::unique_ptr<Profile> calls;
    // The terminal's line being edited (libedit's callback interface) and the line it gave.
    bool lineReady = false;
    bool lineEnded = false;
    std::string line;
};
DesktopDebug desk;
volatile sig_atomic_t interrupted = 0;  // Ctrl+C in the terminal

void interrupt(int) {
    interrupted = 1;
}

void printMessage(const std::string& text) {
    std::fprintf(stderr, "pelmora: message: %s\n", text.c_str());
}

void beforeDebugged(uint32_t pc) {
    if (desk.breakIn || interrupted != 0) {
        debugger.stopped = true;
        debugger.stopReason = desk.breakIn ? "interrupted (F9)" : "interrupted (Ctrl+C)";
        desk.breakIn = false;
        interrupted = 0;
        host.stopRequested = true;
        return;
    }
    debuggerBefore(pc);
}

void lineRead(char* text) {
    desk.lineReady = true;
    desk.lineEnded = text == nullptr;
    desk.line = text != nullptr ? text : "";
    if (text != nullptr && *text != '\0') {
        add_history(text);
    }
    std::free(text);
    rl_callback_handler_remove();
}

enum StoppedKey { STOPPED_OTHER, STOPPED_CONTINUE, STOPPED_QUIT };

// The window's keys while the debugger holds the game: F9 continues it (as the command), the quit
// key (F12) ends the program as the close request does, and the keys that only change the window
// work as when the game runs (the screenshot key, fullscreen and back); the game's keys and the
// rest do nothing, but a key let go is let go (none stays held).
StoppedKey stoppedKeyOf(const SDL_Event& event) {
    if (event.type == SDL_VIDEORESIZE) {
        resizeWindow(event.resize.w, event.resize.h);
        return STOPPED_OTHER;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F9) {
        return STOPPED_CONTINUE;
    }
    const WindowKey windowKey = windowKeyOf(event);
    if (windowKey == WINDOW_KEY_SCREENSHOT || windowKey == WINDOW_KEY_FULLSCREEN ||
        windowKey == WINDOW_KEY_LEAVE_FULLSCREEN) {
        actOnWindowKey(windowKey);
        return STOPPED_OTHER;
    }
    const PassEvent passEvent = translateEvent(event);
    if (passEvent.type == EVENT_KEYUP) {
        keyUp(passEvent.sym);
    } else if (passEvent.type == EVENT_KEYDOWN && !isGameKey(passEvent.sym)) {
        const KeyRow* row = keyRowOf(passEvent.sym, 0);
        if (row != nullptr && row->action == ACTION_QUIT) {
            return STOPPED_QUIT;
        }
    }
    return STOPPED_OTHER;
}

// The next command line, the window looked after meanwhile. False at the end of the input or on
// the window's close request (quit set then).
bool readCommand(std::string& line, bool& quit) {
    const bool terminal = isatty(STDIN_FILENO);
    desk.lineReady = false;
    std::string partial;
    if (terminal) {
        rl_callback_handler_install("(pelmora) ", lineRead);
    } else {
        std::fputs("(pelmora) ", stdout);
        std::fflush(stdout);
    }
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            if (event.type == SDL_QUIT) {
                if (terminal) {
                    rl_callback_handler_remove();
                }
                quit = true;
                return false;
            }
            if (event.type == SDL_VIDEOEXPOSE) {
                redrawShown();
            }
            const StoppedKey key = stoppedKeyOf(event);
            if (key == STOPPED_CONTINUE) {
                // As if typed: whatever was being typed is dropped.
                if (terminal) {
                    rl_callback_handler_remove();
                }
                std::fputs(terminal ? "\ncontinue\n" : "continue\n", stdout);
                line = "continue";
                return true;
            }
            if (key == STOPPED_QUIT) {
                if (terminal) {
                    rl_callback_handler_remove();
                    std::fputs("\n", stdout);
                }
                quit = true;
                return false;
            }
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, POLL_MS) <= 0) {
            continue;
        }
        if (terminal) {
            rl_callback_read_char();
            if (desk.lineReady) {
                line = desk.line;
                return !desk.lineEnded;
            }
            continue;
        }
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) {
            return false;
        }
        if (c == '\n') {
            line = partial;
            std::fputs((line + "\n").c_str(), stdout);
            return true;
        }
        partial += c;
    }
}

// The debugger's commands while the machine is stopped. False when the program is to end.
bool commandsWhileStopped(bool& quit) {
    const std::string kept = currentCaption();
    std::fputs(stopText().c_str(), stdout);
    std::fflush(stdout);
    clearMessage();
    setCaption(("Pelmora SDL - stopped at " + placeText(static_cast<uint32_t>(machine.PC))).c_str());
    std::string line;
    for (;;) {
        if (!readCommand(line, quit)) {
            if (!quit) {
                std::fputs("pelmora: the debugger's input ended: the game goes on\n", stderr);
                desk.inputEnded = true;
                std::string ignored;
                debuggerCommand("delete", ignored);  // every point, and the data observers with them
                debugger.mode = RUN_CONTINUE;
            }
            break;
        }
        std::string out;
        const DebugAction action = debuggerCommand(line, out);
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        if (action == DEBUG_QUIT) {
            quit = true;
            break;
        }
        if (action == DEBUG_RESUME) {
            break;
        }
    }
    setCaption(kept == CAPTION || kept.rfind("Pelmora SDL - ", 0) == 0 ? CAPTION : kept.c_str());
    desk.breakIn = false;
    interrupted = 0;  // pressed at the prompt: it breaks into nothing
    return !quit;
}

// Whether a command loaded a state since the last look (debugger.loaded, then cleared).
bool takeLoaded() {
    const bool loaded = debugger.loaded;
    debugger.loaded = false;
    return loaded;
}

}  // namespace

bool startDesktopDebugging(bool debug, bool messages, const std::string& symbolsPath, std::string& error) {
    if (!symbolsPath.empty() && !readSymbolFile(symbolsPath, desk.symbols, error)) {
        error = "--symbols '" + symbolsPath + "': " + error;
        return false;
    }
    if (messages || debug) {
        debugTools.messageSent = printMessage;
    }
    if (debug) {
        desk.on = true;
        debugger.symbols = symbolsPath.empty() ? nullptr : &desk.symbols;
        debugger.names = addressNames(desk.symbols.address);
        desk.calls = std::make_unique<Profile>();
        desk.calls->counting = true;
        debugTools.profile = desk.calls.get();
        debugger.calls = desk.calls.get();
        debugTools.profileForCalls = true;
        useDebuggerFiles(&savesState.romPath);
        debugTools.debuggerBefore = beforeDebugged;
        // Ctrl+C in the terminal breaks in, as F9 does, instead of closing the window.
        std::signal(SIGINT, interrupt);
    }
    installDebugTools();
    return true;
}

bool desktopDebugging() {
    return desk.on && !desk.inputEnded;
}

bool takeDebugKey(const SDL_Event& event) {
    if (!desktopDebugging() || event.type != SDL_KEYDOWN || event.key.keysym.sym != SDLK_F9) {
        return false;
    }
    desk.breakIn = true;
    return true;
}

PassResult runDebuggedPass(const PassEvent* event, const PassHost& passHost) {
    bool quit = false;
    // On the quick way nothing looks before each instruction: F9 and Ctrl+C break in between two
    // passes.
    const bool breakingIn = debugger.quick && desktopDebugging() && (desk.breakIn || interrupted != 0);
    if (breakingIn) {
        debugger.stopReason = desk.breakIn ? "interrupted (F9)" : "interrupted (Ctrl+C)";
    }
    if (desk.stopAtStart || desk.stopAtPass || breakingIn) {
        desk.stopAtStart = false;
        desk.stopAtPass = false;
        if (!commandsWhileStopped(quit)) {
            return PASS_QUIT;
        }
        chooseDebugWay();
    }
    host.stopRequested = false;
    if (takeLoaded() && machine.frameStopped) {
        runFrame();  // a state saved mid-frame goes on from there: its pass has taken its event
    } else if (runPassUndrawn(event, passHost) == PASS_QUIT) {
        return PASS_QUIT;
    }
    const bool stopped = machine.frameStopped;
    while (machine.frameStopped) {
        host.stopRequested = false;
        if (debuggerStopsHere()) {
            host.stopRequested = false;
            if (!commandsWhileStopped(quit)) {
                return PASS_QUIT;
            }
            chooseDebugWay();
            if (takeLoaded() && !machine.frameStopped) {
                break;  // a state saved between passes: this pass ends with its picture
            }
        }
        runFrame();
    }
    if (stopped && sound.on) {
        soundFrameEnded();  // the resumed frame's sound, now that it has ended
    }
    host.stopRequested = false;
    drawMachinePicture(passHost);
    if (desktopDebugging() && debugger.mode == RUN_FRAMES && --debugger.framesLeft == 0) {
        debugger.stopReason = "after the pass";
        debugger.mode = RUN_CONTINUE;
        desk.stopAtPass = true;
    }
    return PASS_CONTINUE;
}
