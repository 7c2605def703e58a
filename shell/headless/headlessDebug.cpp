// pelmora-headless's debugging tools, kept apart from its main loop: what each option turns on and
// what each output holds at the end.
#include "shell/headless/headlessDebug.h"

#include <editline/readline.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "machine/host.h"
#include "machine/machine.h"
#include "shell/debug/debugHooks.h"
#include "shell/debug/debugger.h"
#include "shell/debug/debuggerFiles.h"
#include "shell/files/outputFile.h"
#include "sound/sound.h"
#include "sound/soundListen.h"
#include "video/video.h"

namespace {

// Connects the headless options to the shared debugTools hooks and runs the interactive debugger
// on top of them. startDebugTools comes first and creates the trace and the profile, kept at file
// scope because debugTools holds plain pointers to them. startDebugger then adds its own hook and
// shares that profile, or makes one of its own when there is none. runDebugSession alternates
// between reading a command and running passes until something stops them. After the run,
// writeDebugOutput completes what was collected and writes it.
FILE* messagesFile = nullptr;
AddressNames names;
bool named = false;
std::unique_ptr<Trace> trace;
std::unique_ptr<Profile> profile;
// Several outputs may come from the one profile, which must be finished just once, before the
// first is written.
bool profileFinished = false;

void sendMessage(const std::string& text) {
    std::fprintf(stderr, "pelmora: message: %s\n", text.c_str());
    if (messagesFile != nullptr) {
        std::fprintf(messagesFile, "%s\n", text.c_str());
    }
}

// Null means that no symbol table was given; a table without names still gives a pointer.
const AddressNames* namesOrNull() {
    return named ? &names : nullptr;
}

}  // namespace

void startDebugTools(const HeadlessOptions& options, FILE* messages, FILE* traceFile,
                     const SymbolTable* symbols) {
    // Done before the trace is set up, since namesOrNull depends on it.
    if (symbols != nullptr) {
        names = addressNames(symbols->address);
        named = true;
    }
    if (messages != nullptr) {
        messagesFile = messages;
        debugTools.messageSent = sendMessage;
    }
    if (traceFile != nullptr) {
        trace = std::make_unique<Trace>();
        trace->file = traceFile;
        trace->disassembly = options.traceDisassembly;
        trace->names = namesOrNull();
        trace->keepLast = static_cast<size_t>(options.traceLast);
        debugTools.trace = trace.get();
        // Points into options, so options must outlive the run and traceFrom must not change
        // meanwhile.
        debugTools.traceFrom = options.traceFrom.empty() ? nullptr : &options.traceFrom.front();
    }
    // Coverage alone needs a Profile but not its counting.
    const bool counting =
        !options.outputPath[OUTPUT_PROFILE].empty() || !options.outputPath[OUTPUT_CALLGRIND].empty();
    if (counting || !options.outputPath[OUTPUT_COVERAGE].empty()) {
        profile = std::make_unique<Profile>();
        profile->counting = counting;
        debugTools.profile = profile.get();
    }
    installDebugTools();
}

bool writeDebugOutput(OutputKind kind, FILE* file, const std::string& romPath) {
    if (profile != nullptr && !profileFinished) {
        finishProfile(*profile);
        profileFinished = true;
    }
    switch (kind) {
        // The text was written as the run went; a write that failed then still shows in ferror
        // here.
        case OUTPUT_MESSAGES: return std::fflush(file) == 0 && std::ferror(file) == 0;
        // Needs the trace that startDebugTools creates when it is given a trace file.
        case OUTPUT_TRACE: return finishTrace(*trace);
        case OUTPUT_PROFILE: return writeProfileText(file, *profile, machine.memory, namesOrNull());
        case OUTPUT_CALLGRIND: {
            const size_t slash = romPath.find_last_of('/');
            // Only the file name is passed on: "roms/test.gb" becomes "test.gb", and a path
            // without a slash stays whole.
            return writeCallgrind(file, *profile, namesOrNull(),
                                  slash == std::string::npos ? romPath : romPath.substr(slash + 1));
        }
        case OUTPUT_COVERAGE: return writeCoverage(file, *profile, machine.memory, namesOrNull());
        default: return false;
    }
}

namespace {

// startDebugger hands out its address before runDebugSession fills it in.
std::string debuggedRom;
std::unique_ptr<Profile> calls;  // the calls seen, when no profile is asked for
// The type a signal handler may write while the main code reads it.
volatile sig_atomic_t breakIn = 0;

void interrupt(int) {
    breakIn = 1;
}

// The debugger's look before each instruction, and Ctrl+C: stops before the instruction at pc.
void beforeDebugged(uint32_t pc) {
    if (breakIn != 0) {
        // Cleared at once, so that one Ctrl+C makes one stop.
        breakIn = 0;
        debugger.stopped = true;
        debugger.stopReason = "interrupted";
        host.stopRequested = true;
        return;
    }
    debuggerBefore(pc);
}

// A command line from standard input: with line editing and history on a terminal. False at the
// end of the input.
bool readCommand(std::string& line) {
    if (isatty(STDIN_FILENO)) {
        char* read = readline("(pelmora) ");
        if (read == nullptr) {
            return false;
        }
        line = read;
        // An empty line is still returned as a command but stays out of the history.
        if (!line.empty()) {
            add_history(read);
        }
        // readline allocates the text with malloc and leaves it to the caller to free; line holds
        // its own copy.
        std::free(read);
        return true;
    }
    std::fputs("(pelmora) ", stdout);
    std::fflush(stdout);
    char buffer[4096];
    if (std::fgets(buffer, sizeof buffer, stdin) == nullptr) {
        // Ends the line the prompt is on, as no command follows it.
        std::fputs("\n", stdout);
        return false;
    }
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    std::fputs((line + "\n").c_str(), stdout);  // the command shown where it was read, as a terminal shows it
    return true;
}

}  // namespace

bool startDebugger(const HeadlessOptions& options, const SymbolTable* symbols, std::string& error) {
    Debugger& d = debugger;
    d.symbols = symbols;
    if (symbols != nullptr) {
        d.names = addressNames(symbols->address);
    }
    for (const std::string& point : options.breaks) {
        if (!addBreakpoint(point, false, error)) {
            // The right side is built before error is overwritten, so the reason from
            // addBreakpoint is kept at the end.
            error = "--break '" + point + "': " + error;
            return false;
        }
    }
    for (const std::string& point : options.watches) {
        if (!addBreakpoint(point, true, error)) {
            error = "--watch '" + point + "': " + error;
            return false;
        }
    }
    useDebuggerFiles(&debuggedRom);
    if (debugTools.profile == nullptr) {
        // Kept apart from profile, which stays null, so writeDebugOutput and debugToolsPassEnded
        // do not touch it.
        calls = std::make_unique<Profile>();
        calls->counting = true;
        debugTools.profileForCalls = true;
        debugTools.profile = calls.get();
    }
    debugTools.profile->counting = true;  // coverage alone follows the calls too, for the debugger
    d.calls = debugTools.profile;
    debugTools.debuggerBefore = beforeDebugged;
    installDebugTools();
    return true;
}

int64_t runDebugSession(const HeadlessOptions& options, const PassHost& passHost,
                        std::vector<ScriptEvent>& queue, const std::string& romPath) {
    debuggedRom = romPath;
    // During the session Ctrl+C breaks into the debugger; the handler in force before is put back
    // at the end.
    void (*const previous)(int) = std::signal(SIGINT, interrupt);
    int64_t passes = 0;
    // True while a frame is stopped partway: the next run must resume it instead of beginning a
    // pass.
    bool midFrame = false;
    std::string out =
        "stopped at " + placeText(static_cast<uint32_t>(machine.PC)) + " before the first instruction\n";
    std::fputs(out.c_str(), stdout);
    std::string line;
    while (readCommand(line)) {
        out.clear();
        const DebugAction action = debuggerCommand(line, out);
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        if (action == DEBUG_QUIT) {
            break;
        }
        if (action == DEBUG_STAY) {
            continue;
        }
        if (debugger.loaded) {
            // The command may have replaced the machine's state, so what this loop remembered is
            // taken from the machine again.
            midFrame = machine.frameStopped;
            debugger.loaded = false;
        }
        bool ended = false;
        breakIn = 0;  // a Ctrl+C at the prompt breaks into nothing
        chooseDebugWay();
        for (;;) {
            host.stopRequested = false;
            // Looked at only between passes, so a frame stopped partway is completed first. With
            // --frames 3 the passes numbered 0, 1 and 2 run.
            if (!midFrame && options.framesGiven && passes >= options.frames) {
                std::printf("the run ended after %lld passes (--frames)\n", static_cast<long long>(passes));
                ended = true;
                break;
            }
            if (midFrame) {
                // Resuming takes no script event, as the pass had its chance at one when it began.
                runFrame();
                if (sound.on) {
                    soundFrameEnded();  // the resumed frame's sound, once it has ended
                }
            } else {
                ScriptEvent next;
                PassEvent event;
                const PassEvent* taken = nullptr;
                if (takeScriptEvent(queue, static_cast<int32_t>(passes), next)) {
                    event = PassEvent{next.type, next.sym};
                    // event is declared outside this block because taken must stay valid until
                    // runPassUndrawn returns.
                    taken = &event;
                }
                if (runPassUndrawn(taken, passHost) == PASS_QUIT) {
                    ended = true;
                    break;
                }
            }
            midFrame = machine.frameStopped;
            if (midFrame) {
                if (debuggerStopsHere()) {
                    break;  // stopped by the debugger
                }
                continue;  // a breakpoint whose condition does not hold: the frame goes on
            }
            drawMachinePicture(passHost);
            // Counted only once the frame is complete: a pass stopped twice and resumed still adds
            // one.
            ++passes;
            // framesLeft goes down only in RUN_FRAMES mode. From 2, the first pass leaves 1 and
            // goes on, the second reaches 0 and stops.
            if (debugger.mode == RUN_FRAMES && --debugger.framesLeft == 0) {
                debugger.stopReason = "after pass " + std::to_string(passes);
                break;
            }
            if (debugger.quick && breakIn != 0) {
                // Ctrl+C on the quick way, where nothing looks before each instruction: at the end
                // of the pass.
                breakIn = 0;
                debugger.stopReason = "interrupted";
                break;
            }
        }
        host.stopRequested = false;
        // The end of the run leaves the command loop too, without the stop text.
        if (ended) {
            break;
        }
        std::fputs(stopText().c_str(), stdout);
        std::fflush(stdout);
    }
    std::signal(SIGINT, previous);
    return passes;
}

void debugToolsPassEnded() {
    if (profile != nullptr) {
        coveragePassEnded(*profile);
    }
}

int64_t debugMessageCount() {
    // Tells "none found", 0, from "not looked for", -1: the hook is set only when a messages file
    // was given.
    return debugTools.messageSent != nullptr ? debugTools.messages : -1;
}
