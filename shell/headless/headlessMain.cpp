// pelmora-headless: runs a ROM for a number of passes of the main loop without a window and writes
// the presented frame, the machine state and the image. Exit status: 0 success, 1 the ROM could
// not be opened or loaded, 2 bad usage or an output that cannot be written.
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
#include "shell/headless/headlessOptions.h"
#include "shell/headless/headlessOutput.h"
#include "shell/pass.h"
#include "shell/romLoad.h"
#include "video/video.h"

namespace {

constexpr int EXIT_ROM_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// An output is written into a temporary file beside it and renamed over it once complete, so a
// failed run never leaves a half-written file. The temporary files are created before the run,
// which also proves the folder writable before any frame runs.
struct Output {
    const char* option;
    std::string path;
    std::string tempPath;  // empty once renamed or removed
    FILE* file;
};

// Program state of the headless host (not machine state).
std::vector<Output> outputs;
std::string romPath;
uint8_t surface[SCREEN_HEIGHT * SCREEN_WIDTH];    // what the renderers draw into
uint8_t presented[SCREEN_HEIGHT * SCREEN_WIDTH];  // the last presented frame
int64_t framesPresented = 0;
bool loadFailed = false;

// Runs at every exit, also the one inside the header report when the ROM cannot be opened.
void exitHandler() {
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
    const std::pair<const char*, const std::string*> wanted[] = {
        {"--screenshot", &options.screenshotPath},
        {"--framebuffer", &options.framebufferPath},
        {"--state", &options.statePath},
        {"--memory", &options.memoryPath},
    };
    struct stat romInfo;
    bool romExists = stat(options.romPath.c_str(), &romInfo) == 0;
    for (const auto& w : wanted) {
        if (w.second->empty()) {
            continue;
        }
        Output output = {w.first, *w.second, std::string(), nullptr};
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

bool writeOutput(Output& output) {
    FILE* file = output.file;
    const std::string option = output.option;
    bool written = option == "--screenshot"    ? writePng(file, presented, SCREEN_WIDTH, 1)
                   : option == "--framebuffer" ? writePgm(file, presented)
                   : option == "--state"       ? writeStateJson(file, framesPresented)
                                               : writeMemoryImage(file);
    // A new file gets the permissions any new file of the user gets, not mkstemp's 0600.
    mode_t mask = umask(0);
    umask(mask);
    written = written && fchmod(fileno(file), 0666 & ~mask) == 0;
    written = (std::fclose(file) == 0) && written;
    output.file = nullptr;
    return written && rename(output.tempPath.c_str(), output.path.c_str()) == 0;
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

FrameTarget lockFrame() {
    return FrameTarget{surface, SCREEN_WIDTH};
}

void unlockFrame() {}

void presentFrame() {
    std::memcpy(presented, surface, sizeof presented);
    ++framesPresented;
}

void clearFrame() {
    std::memset(surface, PIXEL_CLEAR, sizeof surface);
}

}  // namespace

int main(int argc, char** argv) {
    HeadlessOptions options;
    std::string error;
    if (!parseHeadlessOptions(argc, argv, options, error)) {
        failUsage(error);
    }
    if (options.help) {
        std::fputs(HEADLESS_USAGE, stdout);
        return 0;
    }
    std::atexit(exitHandler);
    prepareOutputs(options);
    std::signal(SIGINT, interruptHandler);
    std::signal(SIGTERM, interruptHandler);
    std::signal(SIGHUP, interruptHandler);
    // A file-size limit then shows as a failed write, reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);

    // The same load as the desktop program's: the header report on standard output, the banks,
    // the reset. It ends the program with status 1 when the ROM cannot be opened.
    romPath = options.romPath;
    reloadRom();
    if (options.fastPreset) {
        keyDown(KEY_F2);  // the fast preset, loaded as the F2 key loads it
    }

    // The surface and the presented frame start all 0, as SDL hands a new surface over.
    const PassHost host = {reloadRom, lockFrame, unlockFrame, presentFrame, clearFrame};
    std::vector<ScriptEvent> queue = options.input;
    for (int32_t pass = 0; pass < options.frames; ++pass) {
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
    }

    for (Output& output : outputs) {
        errno = 0;
        if (!writeOutput(output)) {
            failOutput(output, errno != 0 ? std::strerror(errno) : "write failed");
        }
        output.tempPath.clear();
    }
    return loadFailed ? EXIT_ROM_FAILED : 0;
}
