// pelmora-headless: runs a ROM for a number of passes of the main loop without a window and writes
// the presented frame, the machine state and the image. Exit status: 0 success, 1 the ROM could
// not be opened or loaded, 2 bad usage or an output that cannot be written, 3 the picture differs
// from --expect, 4 --until was not met.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "shell/bufferFrame.h"
#include "shell/headless/headlessCompare.h"
#include "shell/headless/headlessOptions.h"
#include "shell/headless/headlessOutput.h"
#include "shell/headless/headlessRecord.h"
#include "shell/pass.h"
#include "shell/romLoad.h"
#include "video/video.h"

namespace {

constexpr int EXIT_ROM_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_PICTURE_DIFFERS = 3;
constexpr int EXIT_UNTIL_NOT_MET = 4;

// An output is written into a temporary file beside it and renamed over it once complete, so a
// failed run never leaves a half-written file. The temporary files are created before the run,
// which also proves the folder writable before any frame runs.
struct Output {
    OutputKind kind;
    const char* option;
    std::string path;
    std::string tempPath;  // empty once renamed or removed
    FILE* file;
};

// Program state of the headless host (not machine state; the frames live in bufferFrame).
std::vector<Output> outputs;
std::string romPath;
bool loadFailed = false;
GifRecording recording;

// Runs at every exit, also the one inside the header report when the ROM cannot be opened.
void exitHandler() {
    if (recording.gif != nullptr) {
        finishGifRecording(recording);
    }
    for (Output& output : outputs) {
        if (output.file != nullptr) {
            std::fclose(output.file);
            output.file = nullptr;
        }
        if (!output.tempPath.empty()) {
            unlink(output.tempPath.c_str());
            output.tempPath.clear();
        }
    }
    releaseMachineMemory();
}

// An interrupted run (Ctrl-C, kill) leaves no temporary file behind either. Only unlink, which
// is safe in a signal handler, is used; the list no longer changes once the run has started.
void interruptHandler(int signalNumber) {
    for (const Output& output : outputs) {
        if (!output.tempPath.empty()) {
            unlink(output.tempPath.c_str());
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

[[noreturn]] void failOutput(const Output& output, const std::string& why) {
    std::fprintf(stderr, "pelmora-headless: cannot write %s '%s': %s\n", output.option, output.path.c_str(),
                 why.c_str());
    std::exit(EXIT_USAGE);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void prepareOutputs(const HeadlessOptions& options) {
    struct stat romInfo;
    bool romExists = stat(options.romPath.c_str(), &romInfo) == 0;
    for (int kind = 0; kind < OUTPUT_KINDS; ++kind) {
        const std::string& path = options.outputPath[kind];
        if (path.empty()) {
            continue;
        }
        Output output = {static_cast<OutputKind>(kind), OUTPUT_OPTIONS[kind], path, std::string(), nullptr};
        struct stat info;
        if (stat(output.path.c_str(), &info) == 0) {
            if (!S_ISREG(info.st_mode)) {
                failOutput(output, "not a regular file");
            }
            if (access(output.path.c_str(), W_OK) != 0) {
                failOutput(output, std::strerror(errno));
            }
            if (romExists && sameFile(info, romInfo)) {
                failOutput(output, "that is the ROM");
            }
            for (const Output& other : outputs) {
                struct stat otherInfo;
                if (stat(other.path.c_str(), &otherInfo) == 0 && sameFile(info, otherInfo)) {
                    failOutput(output, std::string("also given to ") + other.option);
                }
            }
        }
        for (const Output& other : outputs) {
            if (other.path == output.path) {
                failOutput(output, std::string("also given to ") + other.option);
            }
        }
        std::vector<char> name(output.path.begin(), output.path.end());
        const char suffix[] = ".tmp-XXXXXX";
        name.insert(name.end(), suffix, suffix + sizeof suffix);
        int fd = mkstemp(name.data());
        if (fd < 0) {
            failOutput(output, std::strerror(errno));
        }
        output.tempPath = name.data();
        output.file = fdopen(fd, "wb");
        outputs.push_back(output);
        if (output.file == nullptr) {
            close(fd);
            failOutput(output, std::strerror(errno));
        }
    }
}

// What the run ended with, for the outputs written after it.
struct RunResult {
    int scale;
    int64_t framesRun;      // -1 unless --until was given
    const uint8_t* marked;  // the differing pixels for --diff
};

bool writeOutput(Output& output, const RunResult& run) {
    FILE* file = output.file;
    const uint8_t* presented = bufferFrame.presented;
    bool written = false;
    switch (output.kind) {
        case OUTPUT_SCREENSHOT: written = writePng(file, presented, SCREEN_WIDTH, run.scale); break;
        case OUTPUT_FRAMEBUFFER: written = writePgm(file, presented); break;
        case OUTPUT_STATE: written = writeStateJson(file, bufferFrame.framesPresented, run.framesRun); break;
        case OUTPUT_MEMORY: written = writeMemoryImage(file); break;
        case OUTPUT_DIFF: written = writePng(file, presented, SCREEN_WIDTH, run.scale, run.marked); break;
        case OUTPUT_RECORD: written = finishGifRecording(recording); break;
        case OUTPUT_KINDS: break;
    }
    // A new file gets the permissions any new file of the user gets, not mkstemp's 0600.
    mode_t mask = umask(0);
    umask(mask);
    written = written && fchmod(fileno(file), 0666 & ~mask) == 0;
    written = (std::fclose(file) == 0) && written;
    output.file = nullptr;
    return written && rename(output.tempPath.c_str(), output.path.c_str()) == 0;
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
    FILE* file = std::fopen(path.c_str(), "rb");
    struct stat info;
    std::string error;
    if (file == nullptr) {
        error = std::strerror(errno);
    } else if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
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

bool untilMet(const UntilCondition& until, int64_t stillPasses) {
    switch (until.kind) {
        case UNTIL_NONE: return false;
        case UNTIL_BYTES:
            return std::memcmp(machine.memory + until.address, until.bytes.data(), until.bytes.size()) == 0;
        case UNTIL_STILL: return stillPasses >= until.stillFrames;
    }
    return false;
}

void recordFrame(int64_t passes) {
    errno = 0;
    if (!addGifFrame(recording, bufferFrame.presented, passes)) {
        failOutput(*findOutput(OUTPUT_RECORD), errno != 0 ? std::strerror(errno) : "write failed");
    }
}

void showNotice(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    loadFailed = true;
}

void reloadRom() {
    if (loadRomFromPath(romPath.c_str(), showNotice) == 0) {
        loadFailed = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    HeadlessOptions options;
    std::string error;
    if (!parseHeadlessOptions(argc, argv, options, error)) {
        failUsage(error);
    }
    if (options.help) {
        std::fputs(headlessUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("pelmora-headless %s\n", PELMORA_VERSION);
        return 0;
    }
    ExpectedPicture expected;
    if (!options.expectPath.empty()) {
        readExpected(options.expectPath, expected);
    }
    std::atexit(exitHandler);
    prepareOutputs(options);
    std::signal(SIGINT, interruptHandler);
    std::signal(SIGTERM, interruptHandler);
    std::signal(SIGHUP, interruptHandler);
    // A file-size limit then shows as a failed write, reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);

    // The same load as the desktop program's: the header report on standard output, the banks,
    // the reset. It ends the program with status 1 when the ROM cannot be opened; the reason goes
    // to standard error first.
    romPath = options.romPath;
    const char* whyNot = whyRomCannotOpen(romPath.c_str());
    if (whyNot != nullptr) {
        std::fprintf(stderr, "pelmora-headless: cannot open ROM '%s': %s\n", romPath.c_str(), whyNot);
    }
    reloadRom();
    if (options.fastPreset) {
        keyDown(KEY_F2);  // the fast preset, loaded as the F2 key loads it
    }

    Output* record = findOutput(OUTPUT_RECORD);
    if (record != nullptr) {
        errno = 0;
        if (!startGifRecording(record->file, options.scale, recording)) {
            failOutput(*record, errno != 0 ? std::strerror(errno) : "write failed");
        }
    }

    // The surface and the presented frame start all 0, as SDL hands a new surface over. --until is
    // looked at only between passes, so a run it ends equals a run of that many passes.
    const UntilCondition& until = options.until;
    bufferFrame.watchChanges = until.kind == UNTIL_STILL;
    const PassHost host = bufferFrameHost(reloadRom);
    std::vector<ScriptEvent> queue = options.input;
    int64_t passes = 0;
    int64_t stillPasses = 0;
    bool met = false;
    for (int32_t pass = 0; pass < options.frames && !met; ++pass) {
        ScriptEvent next;
        PassEvent event;
        const PassEvent* taken = nullptr;
        if (takeScriptEvent(queue, pass, next)) {
            event = PassEvent{next.type, next.sym};
            taken = &event;
        }
        if (runPass(taken, host) == PASS_QUIT) {
            break;
        }
        ++passes;
        stillPasses = bufferFrame.presentedChanged ? 0 : stillPasses + 1;
        bufferFrame.presentedChanged = false;
        if (record != nullptr && passes % options.recordEvery == 0) {
            recordFrame(passes);
        }
        met = untilMet(until, stillPasses);
    }
    // The end of the run is in the recording even when it falls between every Nth pass; a run of
    // no pass records the picture it starts with, as --screenshot writes it.
    if (record != nullptr && (passes > recording.lastPass || passes == 0)) {
        recordFrame(passes);
    }

    for (const ScriptEvent& left : queue) {
        std::fprintf(stderr, "pelmora-headless: warning: input event '%s' was never taken: %s\n",
                     scriptEventText(left).c_str(),
                     left.frame >= passes
                         ? ("the run ended after " + std::to_string(passes) + " passes").c_str()
                         : "each pass takes one event and the run ended first");
    }
    if (until.kind != UNTIL_NONE && !met) {
        std::fprintf(stderr, "pelmora-headless: --until condition not met within %lld passes\n",
                     static_cast<long long>(passes));
    }
    RunResult run = {options.scale, until.kind != UNTIL_NONE ? passes : -1, nullptr};
    PictureDifference difference;
    if (!options.expectPath.empty()) {
        difference = comparePicture(bufferFrame.presented, expected);
        run.marked = difference.marked.data();
        if (difference.count > 0) {
            std::fprintf(
                stderr,
                "pelmora-headless: the last presented frame differs from '%s' in %d of %d pixels, the "
                "first at x %d, y %d\n",
                options.expectPath.c_str(), difference.count, SCREEN_WIDTH * SCREEN_HEIGHT, difference.firstX,
                difference.firstY);
        }
    }

    for (Output& output : outputs) {
        errno = 0;
        if (!writeOutput(output, run)) {
            failOutput(output, errno != 0 ? std::strerror(errno) : "write failed");
        }
        output.tempPath.clear();
    }
    if (loadFailed) {
        return EXIT_ROM_FAILED;
    }
    if (until.kind != UNTIL_NONE && !met) {
        return EXIT_UNTIL_NOT_MET;
    }
    return difference.count > 0 ? EXIT_PICTURE_DIFFERS : 0;
}
