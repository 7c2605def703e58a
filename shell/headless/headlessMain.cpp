// pelmora-headless: runs a ROM for a number of passes of the main loop without a window and writes
// the presented frame, the machine state and the image. Exit status: 0 success, 1 the ROM could
// not be opened or loaded, 2 bad usage or an output that cannot be written, 3 the picture differs
// from --expect, 4 --until was not met, 5 a --fail-if condition was met.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cartridge.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/romSize.h"
#include "shell/files/inputFile.h"
#include "shell/files/outputFile.h"
#include "shell/files/wavFile.h"
#include "shell/headless/headlessCompare.h"
#include "shell/headless/headlessDebug.h"
#include "shell/headless/headlessOptions.h"
#include "shell/headless/headlessOutput.h"
#include "shell/headless/headlessRecord.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/keyQueue.h"
#include "shell/run/pass.h"
#include "shell/run/romCheck.h"
#include "shell/run/romLoad.h"
#include "shell/state/battery.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/romIdentity.h"
#include "shell/state/saveState.h"
#include "shell/state/sha256.h"
#include "sound/sound.h"
#include "sound/soundListen.h"
#include "video/video.h"

namespace {

constexpr int EXIT_ROM_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_PICTURE_DIFFERS = 3;
constexpr int EXIT_UNTIL_NOT_MET = 4;
constexpr int EXIT_FAIL_IF_MET = 5;

// An output is opened before the run (a temporary file beside it, which also proves the folder
// writable before any frame runs) and finished after it (shell/files/outputFile.h).
struct Output {
    OutputKind kind;
    OutputFile file;
};

// Program state of the headless host (not machine state; the frames live in bufferFrame).
std::vector<Output> outputs;
std::string romPath;
bool loadFailed = false;
GifRecording recording;
WavWriter audio;             // --audio: its file is set once it is started
RomIdentity romIdentity;     // known when a state is loaded or saved
FILE* serialFile = nullptr;  // --serial: a file being written, or standard output

// Each byte the ROM sends goes out at once; a failed write shows when the file is finished (or
// standard output checked).
// serial~TEXT conditions and the report look at what was sent.
void sendSerial(uint8_t value) {
    if (serialFile != nullptr) {
        std::fputc(value, serialFile);
    }
    noteSerialByte(value);
}

// When the run started, for the report's seconds.
std::chrono::steady_clock::time_point runStarted = std::chrono::steady_clock::now();

// The SHA-256 of a regular file of at most 64 MiB as 64 hex digits, or empty (a pipe, which cannot
// be read again, a larger file, or one that cannot be read).
std::string fileSha256(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    struct stat info;
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= 64L * 1024 * 1024) {
        Sha256 sha;
        uint8_t buffer[65536];
        ssize_t got = 0;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) {
            addSha256(sha, buffer, static_cast<size_t>(got));
        }
        if (got == 0) {
            text = sha256Text(finishSha256(sha));
        }
    }
    close(fd);
    return text;
}

// --report: filled as the run goes, written when it ends however it ends (once the report file
// is open: bad usage found before that has no report).
RunReport runReport;

// Writes the JUnit file and the report with the run's status, when asked for and not yet written.
// Returns the status, or EXIT_USAGE when one of them cannot be written (the report then says so of
// the JUnit file).
int finishReport(int status, const std::string& reason) {
    runReport.status = status;
    runReport.reason = reason;
    runReport.messages = debugMessageCount();
    runReport.romPath = romPath;
    runReport.version = PELMORA_VERSION;
    runReport.serial = serialTranscript().substr(0, REPORT_SERIAL_MAX);
    runReport.serialBytes = static_cast<int64_t>(serialTranscript().size());
    runReport.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted).count();
    int result = status;
    for (OutputKind kind : {OUTPUT_JUNIT, OUTPUT_REPORT}) {
        for (Output& output : outputs) {
            if (output.kind != kind || output.file.file == nullptr) {
                continue;
            }
            runReport.status = result;
            std::string error;
            errno = 0;
            if (!(kind == OUTPUT_JUNIT ? writeJunitReport(output.file.file, runReport)
                                       : writeRunReport(output.file.file, runReport))) {
                error = errno != 0 ? std::strerror(errno) : "write failed";
                abandonOutputFile(output.file);
            } else if (finishOutputFile(output.file, error)) {
                if (kind == OUTPUT_JUNIT) {
                    runReport.outputs.emplace_back(OUTPUT_OPTIONS[kind], output.file.path);
                }
                continue;
            }
            std::fprintf(stderr, "pelmora-headless: cannot write %s '%s': %s\n", OUTPUT_OPTIONS[kind],
                         output.file.path.c_str(), error.c_str());
            runReport.notWritten.push_back({OUTPUT_OPTIONS[kind], output.file.path, error});
            result = EXIT_USAGE;
        }
    }
    return result;
}

// "1 pass", "6 passes".
std::string passCount(int64_t passes) {
    return std::to_string(passes) + (passes == 1 ? " pass" : " passes");
}

// A warning on standard error, kept for the report too.
void warn(const std::string& text) {
    std::fprintf(stderr, "pelmora-headless: warning: %s\n", text.c_str());
    runReport.warnings.push_back(text);
}

// Ends the run early with status, the report saying why.
[[noreturn]] void endRun(int status, const std::string& reason) {
    std::fflush(stdout);
    std::exit(finishReport(status, reason));
}

// Runs at every exit, also the one inside the header report when the ROM cannot be opened.
void exitHandler() {
    if (recording.gif != nullptr) {
        finishGifRecording(recording);
    }
    for (Output& output : outputs) {
        abandonOutputFile(output.file);
    }
    releaseMachineMemory();
}

// An interrupted run (Ctrl-C, kill) leaves no temporary file behind either. Only unlink, which
// is safe in a signal handler, is used; the list no longer changes once the run has started.
void interruptHandler(int signalNumber) {
    for (const Output& output : outputs) {
        if (!output.file.temporary.empty()) {
            unlinkat(output.file.folder, output.file.temporary.c_str(), 0);
        }
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

[[noreturn]] void failUsage(const std::string& message) {
    std::fprintf(stderr, "pelmora-headless: %s\n", message.c_str());
    std::fprintf(stderr, "Try 'pelmora-headless --help'.\n");
    std::exit(EXIT_USAGE);
}

[[noreturn]] void failOutput(const char* option, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "pelmora-headless: cannot write %s '%s': %s\n", option, path.c_str(), why.c_str());
    endRun(EXIT_USAGE, std::string("cannot write ") + option + " '" + path + "': " + why);
}

[[noreturn]] void failOutput(const Output& output, const std::string& why) {
    failOutput(OUTPUT_OPTIONS[output.kind], output.file.path, why);
}

[[noreturn]] void failRead(const char* option, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "pelmora-headless: cannot read %s '%s': %s\n", option, path.c_str(), why.c_str());
    endRun(EXIT_USAGE, std::string("cannot read ") + option + " '" + path + "': " + why);
}

// The report at the start of the run, saying "running" until the final one replaces it: a run that
// is killed leaves that, never the report of an earlier run. A report written straight (a pipe)
// gets its one final line only.
void startReport() {
    for (Output& output : outputs) {
        if (output.kind != OUTPUT_REPORT || output.file.stream) {
            continue;
        }
        RunReport running;
        running.running = true;
        running.reason = "running";
        std::string error;
        if (!writeOutputFile(
                output.file.path, [&](FILE* file) { return writeRunReport(file, running); }, error)) {
            failOutput(OUTPUT_OPTIONS[OUTPUT_REPORT], output.file.path, error);
        }
    }
}

// No written file may be read or written under another name too: refused before anything is
// opened.
void checkFiles(const HeadlessOptions& options) {
    std::string error;
    if (!checkNamedFiles(namedFiles(options), error)) {
        std::fprintf(stderr, "pelmora-headless: cannot write %s\n", error.c_str());
        std::exit(EXIT_USAGE);
    }
}

void prepareOutputs(const HeadlessOptions& options) {
    for (int kind = 0; kind < OUTPUT_KINDS; ++kind) {
        const std::string& path = options.outputPath[kind];
        if (path.empty()) {
            continue;
        }
        if (kind == OUTPUT_SERIAL && path == SERIAL_TO_STANDARD_OUTPUT) {
            if (standardDescriptorWasClosed(STDOUT_FILENO)) {
                failOutput(OUTPUT_OPTIONS[kind], path, "standard output is closed");
            }
            serialFile = stdout;
            continue;
        }
        outputs.push_back(Output{static_cast<OutputKind>(kind), OutputFile{}});
        std::string error;
        if (!beginOutputFile(path, false, outputs.back().file, error)) {
            // The battery file is read before it is written: one that cannot be read is said so.
            const char* why = nullptr;
            int fd = -1;
            if (kind == OUTPUT_BATTERY && access(path.c_str(), F_OK) == 0 &&
                (fd = openInputFile(path.c_str(), INPUT_FILES_ONLY, why)) < 0) {
                failRead("--battery", path, why);
            }
            if (fd >= 0) {
                close(fd);
            }
            failOutput(OUTPUT_OPTIONS[kind], path, error);
        }
    }
}

// What the run ended with, for the outputs written after it.
struct RunResult {
    int scale;
    int64_t framesRun;      // -1 unless --until or --fail-if was given
    const uint8_t* marked;  // the differing pixels for --diff
};

bool writeOutput(Output& output, const RunResult& run, std::string& error) {
    FILE* file = output.file.file;
    const uint8_t* presented = bufferFrame.presented;
    bool written = false;
    errno = 0;
    switch (output.kind) {
        case OUTPUT_SCREENSHOT: written = writePng(file, presented, SCREEN_WIDTH, run.scale); break;
        case OUTPUT_FRAMEBUFFER: written = writePgm(file, presented); break;
        case OUTPUT_STATE: written = writeStateJson(file, bufferFrame.framesPresented, run.framesRun); break;
        case OUTPUT_MEMORY: written = writeMemoryImage(file); break;
        case OUTPUT_DIFF: written = writePng(file, presented, SCREEN_WIDTH, run.scale, run.marked); break;
        case OUTPUT_RECORD: written = finishGifRecording(recording); break;
        case OUTPUT_AUDIO: written = finishWav(audio); break;
        case OUTPUT_SERIAL: written = true; break;  // written as the run went
        case OUTPUT_JUNIT:
        case OUTPUT_REPORT: written = true; break;  // finishReport writes them
        case OUTPUT_MESSAGES:
        case OUTPUT_TRACE:
        case OUTPUT_PROFILE:
        case OUTPUT_CALLGRIND:
        case OUTPUT_COVERAGE: written = writeDebugOutput(output.kind, file, romPath); break;
        case OUTPUT_BATTERY:
            written = std::fwrite(machine.memory + CARTRIDGE_RAM, 1, CARTRIDGE_RAM_SIZE, file) ==
                      CARTRIDGE_RAM_SIZE;
            break;
        case OUTPUT_SAVE_STATE: {
            std::vector<uint8_t> bytes = saveState(romIdentity);
            written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            break;
        }
        case OUTPUT_KINDS: break;
    }
    if (!written) {
        error = errno != 0 ? std::strerror(errno) : "write failed";
        abandonOutputFile(output.file);
        return false;
    }
    return finishOutputFile(output.file, error);
}

Output* findOutput(OutputKind kind) {
    for (Output& output : outputs) {
        if (output.kind == kind) {
            return &output;
        }
    }
    return nullptr;
}

void readExpected(const std::string& path, ExpectedPicture& picture) {
    // A reference may come through a pipe, read once to its end; a named pipe is refused at once
    // rather than waited on.
    const char* why = nullptr;
    int fd = openInputFile(path.c_str(), INPUT_PIPES_TOO, why);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
    std::string error;
    if (fd < 0) {
        error = why;
    } else if (file == nullptr) {
        error = std::strerror(errno);
        close(fd);
    } else if (!readExpectedPicture(file, picture, error)) {
        error = "it is " + error;
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    if (!error.empty()) {
        failUsage("--expect '" + path + "': " + error);
    }
}

// --symbols, read with the conditions; also names addresses for the debugging tools.
SymbolTable symbols;

// The conditions' symbol names looked up in --symbols (read here), before anything is written.
void resolveConditions(HeadlessOptions& options) {
    std::string error;
    if (!options.symbolsPath.empty() && !readSymbolFile(options.symbolsPath, symbols, error)) {
        failUsage("--symbols '" + options.symbolsPath + "': " + error);
    }
    for (const std::string& warning : symbols.warnings) {
        warn("--symbols '" + options.symbolsPath + "': " + warning);
    }
    const SymbolTable* table = options.symbolsPath.empty() ? nullptr : &symbols;
    std::vector<Condition> all;
    for (std::vector<Condition>* list : {&options.until, &options.failIf, &options.traceFrom}) {
        for (Condition& condition : *list) {
            if (!resolveConditionNames(condition, table, error)) {
                failUsage((list == &options.until    ? "--until: "
                           : list == &options.failIf ? "--fail-if: "
                                                     : "--trace-from: ") +
                          error);
            }
            all.push_back(condition);
        }
    }
    // Too many pc= addresses are refused here too; the watch is set again just before the run.
    if (!watchConditionInstructions(all, error)) {
        failUsage(error);
    }
}

// Whether every --until condition holds. After a pass (atInstruction false) a condition with a
// watch term never does: it is looked at right after the instructions it watches, where one of
// them must watch for the whole to be met.
bool allHold(const std::vector<Condition>& conditions, int64_t stillPasses, bool atInstruction) {
    bool watching = false;
    for (const Condition& condition : conditions) {
        watching = watching || conditionWatches(condition);
        if ((conditionWatches(condition) && !atInstruction) || !conditionHolds(condition, stillPasses)) {
            return false;
        }
    }
    return !conditions.empty() && watching == atInstruction;
}

// The first --fail-if condition that holds, or null: after a pass those without a watch term,
// right after a watched instruction those with one.
const Condition* failureMet(const std::vector<Condition>& conditions, int64_t stillPasses,
                            bool atInstruction) {
    for (const Condition& condition : conditions) {
        if (conditionWatches(condition) == atInstruction && conditionHolds(condition, stillPasses)) {
            return &condition;
        }
    }
    return nullptr;
}

bool looksAtThePicture(const std::vector<Condition>& conditions) {
    for (const Condition& condition : conditions) {
        for (const ConditionTerm& term : condition.terms) {
            if (term.kind == TERM_STILL) {
                return true;
            }
        }
    }
    return false;
}

// Why the recording stopped, when a frame of it could not be written: the run goes on, and the
// other outputs are still written after it.
std::string recordingError;

void recordFrame(int64_t passes) {
    Output* output = findOutput(OUTPUT_RECORD);
    if (output == nullptr || output->file.file == nullptr) {
        return;
    }
    errno = 0;
    if (!addGifFrame(recording, bufferFrame.presented, passes)) {
        recordingError = errno != 0 ? std::strerror(errno) : "write failed";
        finishGifRecording(recording);  // freed; nothing more is added to it
        abandonOutputFile(output->file);
    }
}

// The pass's samples into --audio, as the run goes.
void writeAudio() {
    errno = 0;
    if (!addWavSamples(audio, sound.samples.data(), sound.samples.size())) {
        failOutput(*findOutput(OUTPUT_AUDIO), errno != 0 ? std::strerror(errno) : "write failed");
    }
    sound.samples.clear();
}

void showNotice(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    loadFailed = true;
}

// Why standard output failed, kept from the first flush that failed (0: none yet).
int standardOutputError = 0;

void flushStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 && standardOutputError == 0) {
        standardOutputError = errno;
    }
}

// A failed write or flush of standard output (a full disk, /dev/full) is a failure of the run,
// not a silent loss.
int checkStandardOutput(int status) {
    flushStandardOutput();
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "pelmora-headless: cannot write standard output: %s\n",
                     standardOutputError != 0 ? std::strerror(standardOutputError) : "write failed");
        return EXIT_USAGE;
    }
    return status;
}

// With --quiet the loader's report goes to /dev/null: standard output points there while it runs.
bool quiet = false;

void reloadRom() {
    int savedOutput = -1;
    if (quiet) {
        flushStandardOutput();
        savedOutput = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (savedOutput >= 0 && null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    if (loadRomFromPath(romPath.c_str(), showNotice) == 0) {
        loadFailed = true;
    }
    if (savedOutput >= 0) {
        std::fflush(stdout);
        dup2(savedOutput, STDOUT_FILENO);
        close(savedOutput);
    }
}

// The size rules of shell/run/romCheck: a file shorter than a cartridge header is no ROM to test.
void checkRomSize() {
    std::string refusal;
    std::string warning;
    if (!checkRomFileSize(romPath, refusal, warning)) {
        std::fflush(stdout);
        std::fprintf(stderr, "pelmora-headless: %s\n", refusal.c_str());
        endRun(EXIT_ROM_FAILED, refusal);
    }
    if (!warning.empty()) {
        warn(warning);
    }
}

// Cartridge RAM from the --battery file, for a cartridge with a battery; a file that cannot be used
// is bad usage (it is the user's to look at, so it stays where it is). Returns false when the
// cartridge has no battery: the file is then neither read nor written.
bool readBattery(const std::string& path) {
    uint8_t type = loadedCartridgeType();
    if (!cartridgeHasBattery(type)) {
        char code[8];
        std::snprintf(code, sizeof code, "%.2X", static_cast<unsigned>(type));
        warn(std::string("the cartridge (type ") + code + ") has no battery: --battery '" + path +
             "' is neither read nor written");
        return false;
    }
    std::string error;
    if (readBatteryFile(path, error) == BATTERY_BAD) {
        failRead("--battery", path, error);
    }
    return true;
}

// The run starts from the state at path: everything is checked before the machine changes, and a
// state that does not load is bad usage, before any pass.
void loadStartState(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readStateFile(path, bytes, error) || !loadState(bytes.data(), bytes.size(), romIdentity, error)) {
        std::fprintf(stderr, "pelmora-headless: cannot load state '%s': %s\n", path.c_str(), error.c_str());
        endRun(EXIT_USAGE, "cannot load state '" + path + "': " + error);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!guardStandardDescriptors()) {
        return EXIT_USAGE;
    }
    HeadlessOptions options;
    std::string error;
    if (!parseHeadlessOptions(argc, argv, options, error)) {
        failUsage(error);
    }
    if (options.help) {
        std::fputs(headlessUsage().c_str(), stdout);
        return checkStandardOutput(0);
    }
    if (options.version) {
        std::printf("pelmora-headless %s\n", PELMORA_VERSION);
        return checkStandardOutput(0);
    }
    quiet = options.quiet;
    ExpectedPicture expected;
    if (!options.expectPath.empty()) {
        readExpected(options.expectPath, expected);
    }
    checkFiles(options);
    resolveConditions(options);
    std::atexit(exitHandler);
    prepareOutputs(options);
    startReport();
    std::signal(SIGINT, interruptHandler);
    std::signal(SIGTERM, interruptHandler);
    std::signal(SIGHUP, interruptHandler);
    // A file-size limit then shows as a failed write, reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);

    // The sound unit listens from the ROM's power-on on (or from the state loaded below), only
    // when asked: without --audio the machine runs as if it had none.
    Output* audioOutput = findOutput(OUTPUT_AUDIO);
    if (audioOutput != nullptr) {
        listenToSound(options.audioRate);
    }

    // The same load as the desktop program's: the header report on standard output, the banks,
    // the reset. It ends the program with status 1 when the ROM cannot be opened; the reason goes
    // to standard error first.
    romPath = options.romPath;
    const char* whyNot = whyRomCannotOpen(romPath.c_str());
    if (whyNot != nullptr) {
        std::fprintf(stderr, "pelmora-headless: cannot open ROM '%s': %s\n", romPath.c_str(), whyNot);
        // The loader ends the run with status 1 after its message: the report goes first.
        finishReport(EXIT_ROM_FAILED, "cannot open ROM '" + romPath + "': " + whyNot);
    }
    reloadRom();
    checkRomSize();
    runReport.romSha256 = fileSha256(romPath);
    if (options.fastPreset) {
        keyDown(KEY_F2);  // the fast preset, loaded as the F2 key loads it
    }
    if (!options.loadStatePath.empty() || !options.outputPath[OUTPUT_SAVE_STATE].empty()) {
        if (!identifyRom(romPath, romIdentity, error)) {
            std::fprintf(stderr, "pelmora-headless: %s\n", error.c_str());
            endRun(EXIT_USAGE, error);
        }
    }
    const std::string& batteryPath = options.outputPath[OUTPUT_BATTERY];
    if (!batteryPath.empty() && !readBattery(batteryPath)) {
        Output* battery = findOutput(OUTPUT_BATTERY);
        abandonOutputFile(battery->file);
        outputs.erase(outputs.begin() + (battery - outputs.data()));
    }
    if (!options.loadStatePath.empty()) {
        loadStartState(options.loadStatePath);
    }

    if (Output* serial = findOutput(OUTPUT_SERIAL)) {
        serialFile = serial->file.file;
    }
    host.serialSent = sendSerial;  // the transcript is kept for serial~TEXT and the report
    if (audioOutput != nullptr) {
        errno = 0;
        if (!startWav(audioOutput->file.file, options.audioRate, audio)) {
            failOutput(*audioOutput, errno != 0 ? std::strerror(errno) : "write failed");
        }
    }
    Output* record = findOutput(OUTPUT_RECORD);
    if (record != nullptr) {
        errno = 0;
        if (!startGifRecording(record->file.file, options.scale, recording)) {
            failOutput(*record, errno != 0 ? std::strerror(errno) : "write failed");
        }
    }

    // The surface and the presented frame start all 0, as SDL hands a new surface over. Conditions
    // without a watch term are looked at between passes, so a run they end equals a run of that
    // many passes. Those with one (pc=, ldbb, write=, read=) stop the frame right after each
    // instruction they watch and are looked at there; the run ends there, mid-frame, when one
    // holds. Instructions and data are watched only when a condition asks.
    const std::vector<Condition>& until = options.until;
    const std::vector<Condition>& failIf = options.failIf;
    const bool conditions = !until.empty() || !failIf.empty();
    std::vector<Condition> all = until;
    all.insert(all.end(), failIf.begin(), failIf.end());
    bool stopAtInstructions = false;
    for (const Condition& condition : all) {
        stopAtInstructions = stopAtInstructions || conditionWatches(condition);
    }
    all.insert(all.end(), options.traceFrom.begin(), options.traceFrom.end());
    stopAtWatchedInstructions(stopAtInstructions);
    if (!watchConditionInstructions(all, error)) {
        failUsage(error);
    }
    Output* messages = findOutput(OUTPUT_MESSAGES);
    Output* trace = findOutput(OUTPUT_TRACE);
    startDebugTools(options, messages != nullptr ? messages->file.file : nullptr,
                    trace != nullptr ? trace->file.file : nullptr,
                    options.symbolsPath.empty() ? nullptr : &symbols);
    if (options.debug && !startDebugger(options, options.symbolsPath.empty() ? nullptr : &symbols, error)) {
        failUsage(error);
    }
    bufferFrame.watchChanges = looksAtThePicture(all);
    const PassHost passHost = bufferFrameHost(reloadRom);
    std::vector<ScriptEvent> queue = options.input;
    int64_t passes = 0;
    int64_t stillPasses = 0;
    bool met = false;
    const Condition* failed = nullptr;
    if (options.debug) {
        passes = runDebugSession(options, passHost, queue, romPath);
        if (audioOutput != nullptr) {
            writeAudio();  // the session's sound, kept while the debugger ran the passes
        }
    }
    for (int32_t pass = 0; !options.debug && pass < options.frames && !met && failed == nullptr; ++pass) {
        ScriptEvent next;
        PassEvent event;
        const PassEvent* taken = nullptr;
        if (takeScriptEvent(queue, pass, next)) {
            event = PassEvent{next.type, next.sym};
            taken = &event;
        } else if (takeQueuedEvent(event)) {  // still pending in a loaded state (its "keys")
            taken = &event;
        }
        if (host.watch.active || stopAtInstructions) {
            clearWatchedInstructions();
        }
        PassResult result = runPass(taken, passHost);
        while (result == PASS_STOPPED && watchStopped()) {
            failed = failureMet(failIf, stillPasses, true);
            met = failed == nullptr && allHold(until, stillPasses, true);
            if (failed != nullptr || met) {
                runReport.stopPass = passes + 1;  // not counted in passes: it did not end
                runReport.stopInstruction = static_cast<int32_t>(watchStopInstruction());
                break;
            }
            clearWatchStop();
            host.stopRequested = false;
            result = resumePass(passHost);
        }
        if (result == PASS_QUIT || failed != nullptr || met) {
            break;  // the picture of a pass that ended the run mid-frame is the one before
        }
        debugToolsPassEnded();
        ++passes;
        countHoldsDown();
        if (audioOutput != nullptr) {
            writeAudio();
        }
        stillPasses = bufferFrame.presentedChanged ? 0 : stillPasses + 1;
        bufferFrame.presentedChanged = false;
        if (record != nullptr && passes % options.recordEvery == 0) {
            recordFrame(passes);
        }
        failed = failureMet(failIf, stillPasses, false);
        met = allHold(until, stillPasses, false);
    }
    // The end of the run is in the recording even when it falls between every Nth pass; a run of
    // no pass records the picture it starts with, as --screenshot writes it.
    if (record != nullptr && (passes > recording.lastPass || passes == 0)) {
        recordFrame(passes);
    }

    for (const ScriptEvent& left : queue) {
        warn("input event '" + scriptEventText(left) + "' was never taken: " +
             (left.frame >= passes ? "the run ended after " + passCount(passes)
                                   : std::string("each pass takes one event and the run ended first")));
    }
    runReport.passes = passes;
    std::string reason = "success";
    // Where a watched instruction ended the run: "in pass 7, right after the instruction at 0x0150".
    std::string where = "after pass " + std::to_string(passes);
    if (runReport.stopPass > 0) {
        char instruction[8];
        std::snprintf(instruction, sizeof instruction, "0x%04X",
                      static_cast<unsigned>(runReport.stopInstruction));
        where = "in pass " + std::to_string(runReport.stopPass) + ", right after the instruction at " +
                instruction;
    }
    if (failed != nullptr) {
        reason = "--fail-if condition '" + failed->text + "' met " + where + ": " +
                 conditionFindings(*failed, stillPasses);
        std::fprintf(stderr, "pelmora-headless: %s\n", reason.c_str());
        runReport.stoppedBy = "--fail-if";
        runReport.conditions = {failed->text};
    } else if (!until.empty() && !met) {
        reason = "--until condition not met within " + passCount(passes);
        std::fprintf(stderr, "pelmora-headless: %s\n", reason.c_str());
    } else if (met) {
        runReport.stoppedBy = "--until";
        for (const Condition& condition : until) {
            runReport.conditions.push_back(condition.text);
        }
    }
    RunResult run = {options.scale, conditions ? passes : -1, nullptr};
    PictureDifference difference;
    if (!options.expectPath.empty()) {
        difference = comparePicture(bufferFrame.presented, expected);
        run.marked = difference.marked.data();
        runReport.differingPixels = difference.count;
        if (difference.count > 0) {
            std::fprintf(
                stderr,
                "pelmora-headless: the last presented frame differs from '%s' in %d of %d pixels, the "
                "first at x %d, y %d\n",
                options.expectPath.c_str(), difference.count, SCREEN_WIDTH * SCREEN_HEIGHT, difference.firstX,
                difference.firstY);
        }
    }

    // What the report put on standard output comes before an output written there too.
    flushStandardOutput();
    if (serialFile == stdout) {
        runReport.outputs.emplace_back(OUTPUT_OPTIONS[OUTPUT_SERIAL], SERIAL_TO_STANDARD_OUTPUT);
    }
    // An output that cannot be written leaves the others to be written all the same (after a
    // failed run the serial text, the recording, the state and the battery RAM matter most); the
    // status then says what failed and the report lists what was and was not written.
    std::string notWritten;
    for (Output& output : outputs) {
        if (output.kind == OUTPUT_REPORT || output.kind == OUTPUT_JUNIT) {
            continue;  // written last, with the status
        }
        std::string why;
        if (output.file.file == nullptr && output.kind == OUTPUT_RECORD) {
            why = recordingError;  // it failed while the run went
        } else if (writeOutput(output, run, why)) {
            runReport.outputs.emplace_back(OUTPUT_OPTIONS[output.kind], output.file.path);
            continue;
        }
        std::fprintf(stderr, "pelmora-headless: cannot write %s '%s': %s\n", OUTPUT_OPTIONS[output.kind],
                     output.file.path.c_str(), why.c_str());
        runReport.notWritten.push_back({OUTPUT_OPTIONS[output.kind], output.file.path, why});
        if (notWritten.empty()) {
            notWritten = std::string("cannot write ") + OUTPUT_OPTIONS[output.kind] + " '" +
                         output.file.path + "': " + why;
        }
    }
    if (runReport.notWritten.size() > 1) {
        notWritten += " (and " + std::to_string(runReport.notWritten.size() - 1) + " more outputs)";
    }
    int status = 0;
    if (loadFailed) {
        status = EXIT_ROM_FAILED;
        reason = "the ROM could not be loaded";
    } else if (failed != nullptr) {
        status = EXIT_FAIL_IF_MET;
    } else if (!until.empty() && !met) {
        status = EXIT_UNTIL_NOT_MET;
    } else if (difference.count > 0) {
        status = EXIT_PICTURE_DIFFERS;
        reason = "the last presented frame differs from '" + options.expectPath + "' in " +
                 std::to_string(difference.count) + " pixels";
    }
    if (!notWritten.empty() && status == 0) {
        status = EXIT_USAGE;
        reason = notWritten;
    } else if (!notWritten.empty()) {
        reason += "; " + notWritten;
    }
    const int written = checkStandardOutput(status);
    if (written != status) {
        reason = "cannot write standard output";
    }
    return finishReport(written, reason);
}
