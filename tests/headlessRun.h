// Running pelmora-headless from a test: one runner (fork and exec with an argument vector, no
// shell), and readers for the files it writes. PELMORA_HEADLESS names the program.
#pragma once

#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/shellTestFiles.h"

#ifndef PELMORA_HEADLESS
#error "PELMORA_HEADLESS must name the pelmora-headless program"
#endif

struct HeadlessResult {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct HeadlessLimits {
    rlim_t fileSizeLimit = 0;              // when not 0, caps the size of every file the program writes
    bool asNobody = false;                 // run as the unprivileged user nobody (the test must run as root)
    bool closeStandard = false;            // start with standard output and error closed (nothing captured)
    bool outputToPipe = false;             // standard output is a pipe, read to its end
    const char* standardOutput = nullptr;  // standard output goes to this file instead (not captured)
    bool outputToTerminal = false;         // standard output is a pseudo-terminal (raw), read to its end
    unsigned killAfterSeconds = 0;         // when not 0, the run is killed (status -1) if it lasts longer
    bool closeOutput = false;              // start with standard output closed (error still captured)
    const char* preload = nullptr;         // a library preloaded into the program (LD_PRELOAD)
    const char* standardInput = nullptr;   // standard input comes from this file instead (else the test's)
};

// The runner's status when the switch to nobody was refused (the test may skip then).
constexpr int EXIT_NOT_NOBODY = 126;

// Runs pelmora-headless with args and returns its status and everything it printed.
inline HeadlessResult runHeadless(const std::vector<std::string>& args, const HeadlessLimits& limits = {}) {
    TempFolder capture;
    std::string outPath = capture.file("stdout");
    std::string errPath = capture.file("stderr");
    // nobody runs a copy of the program from a folder it may enter: the build folder may be closed
    // to it (a checkout under /root, or in any home folder, lies in a folder of mode 0700).
    std::string program = PELMORA_HEADLESS;
    if (limits.asNobody) {
        program = capture.file("pelmora-headless");
        std::error_code error;
        std::filesystem::copy_file(PELMORA_HEADLESS, program, error);
        EXPECT_FALSE(error) << "cannot copy " PELMORA_HEADLESS ": " << error.message();
        chmod(capture.path().c_str(), 0755);
        chmod(program.c_str(), 0755);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (limits.outputToPipe && pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "no pipe";
        return HeadlessResult{-1, "", ""};
    }
    int terminal = -1;  // the pseudo-terminal's master end, read here
    int terminalSide = -1;
    if (limits.outputToTerminal) {
        if (openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return HeadlessResult{-1, "", ""};
        }
        struct termios raw;
        tcgetattr(terminalSide, &raw);
        cfmakeraw(&raw);  // the bytes as written: no line feed turned into CR LF
        tcsetattr(terminalSide, TCSANOW, &raw);
    }
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(outPath.c_str(), "wb", stdout) || !freopen(errPath.c_str(), "wb", stderr)) {
            _exit(127);
        }
        if (limits.standardOutput != nullptr && !freopen(limits.standardOutput, "wb", stdout)) {
            _exit(127);
        }
        if (limits.standardInput != nullptr && !freopen(limits.standardInput, "rb", stdin)) {
            _exit(127);
        }
        if (limits.outputToPipe) {
            dup2(pipeEnds[1], 1);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        }
        if (limits.outputToTerminal) {
            dup2(terminalSide, 1);
            close(terminal);
            close(terminalSide);
        }
        if (limits.closeOutput) {
            close(1);
        }
        if (limits.preload != nullptr) {
            // After any library preloaded already (fakeroot's in a package build).
            const char* preloaded = getenv("LD_PRELOAD");
            std::string libraries = preloaded != nullptr && preloaded[0] != '\0'
                                        ? std::string(preloaded) + ":" + limits.preload
                                        : std::string(limits.preload);
            setenv("LD_PRELOAD", libraries.c_str(), 1);
            // A sanitizer's runtime then comes second, which it accepts when told.
            const char* sanitizer = getenv("ASAN_OPTIONS");
            std::string options =
                std::string(sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        if (limits.closeStandard) {
            close(1);
            close(2);
        }
        if (limits.fileSizeLimit != 0) {
            struct rlimit limit = {limits.fileSizeLimit, limits.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(EXIT_NOT_NOBODY);
        }
        if (limits.killAfterSeconds != 0) {
            alarm(limits.killAfterSeconds);  // kept across exec: SIGALRM ends a run that hangs
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string piped;
    if (limits.outputToPipe) {
        close(pipeEnds[1]);
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
            piped.append(buffer, static_cast<size_t>(got));
        }
        close(pipeEnds[0]);
    }
    if (limits.outputToTerminal) {
        close(terminalSide);
        char buffer[4096];
        ssize_t got;
        // Read until the program's end closes the terminal (EIO).
        while ((got = read(terminal, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0) {
                piped.append(buffer, static_cast<size_t>(got));
            }
        }
        close(terminal);
    }
    int wstatus = 0;
    if (child < 0 || waitpid(child, &wstatus, 0) != child) {
        ADD_FAILURE() << "could not run " << PELMORA_HEADLESS;
        return HeadlessResult{-1, "", ""};
    }
    std::vector<uint8_t> out = readFile(outPath);
    out.insert(out.end(), piped.begin(), piped.end());
    std::vector<uint8_t> err = readFile(errPath);
    return HeadlessResult{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, std::string(out.begin(), out.end()),
                          std::string(err.begin(), err.end())};
}

// The fields of the one-level JSON object written by --state, each a whole number.
inline std::map<std::string, long long> readState(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    std::string text(bytes.begin(), bytes.end());
    std::map<std::string, long long> fields;
    size_t at = 0;
    while ((at = text.find('"', at)) != std::string::npos) {
        size_t end = text.find('"', at + 1);
        size_t colon = text.find(':', end);
        if (end == std::string::npos || colon == std::string::npos) {
            ADD_FAILURE() << path << " is not the state's JSON: " << text;
            break;
        }
        fields[text.substr(at + 1, end - at - 1)] = std::stoll(text.substr(colon + 1));
        at = text.find_first_of(",}", colon);
    }
    return fields;
}

// The pixels of a --framebuffer file: exactly "P5\n160 144\n255\n" and 160 x 144 values. Empty
// (and a test failure) when the file is anything else.
inline std::vector<uint8_t> readPgmPixels(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    const std::string header = "P5\n160 144\n255\n";
    if (bytes.size() != header.size() + 160 * 144 ||
        std::string(bytes.begin(), bytes.begin() + 15) != header) {
        ADD_FAILURE() << path << " is not a 160 x 144 binary PGM (" << bytes.size() << " bytes)";
        return {};
    }
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(header.size()), bytes.end());
}
