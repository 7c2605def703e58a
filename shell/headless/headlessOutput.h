// What pelmora-headless writes besides the PNG (shell/files/pngFile.h): the presented frame as PGM, the
// machine state as JSON and the address-space image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/files/pngFile.h"

// frame is SCREEN_WIDTH x SCREEN_HEIGHT pixel values, rows packed. Each returns false when
// writing failed.
bool writePgm(FILE* file, const uint8_t* frame);
// framesRun, when not negative, is written after framesPresented as "framesRun" (the passes run,
// given only with --until).
bool writeStateJson(FILE* file, int64_t framesPresented, int64_t framesRun = -1);
bool writeMemoryImage(FILE* file);

// --report: what a run ended with, for CI to collect.
struct RunReport {
    bool running = false;  // written at the start: status "running" until the run ends
    int status = 0;
    std::string reason;
    int64_t passes = 0;
    std::string stoppedBy;                // "--until", "--fail-if" or empty: the run went to --frames
    std::vector<std::string> conditions;  // the conditions that ended it
    int64_t differingPixels = -1;         // -1: no --expect
    std::vector<std::pair<std::string, std::string>> outputs;  // option and path of each output written
    std::vector<std::string> warnings;                         // as standard error gave them
    // Each output that could not be written: option, path and why ("notWritten").
    struct NotWritten {
        std::string option, path, why;
    };
    std::vector<NotWritten> notWritten;
    int64_t messages = -1;  // debug messages found; -1: not looked for (left out of the report)
    // A watched instruction that ended the run mid-frame: the pass it was in (0: none, the run ended
    // between passes) and its address.
    int64_t stopPass = 0;
    int32_t stopInstruction = 0;
    // What ran and how long: the ROM's path and SHA-256 (of the whole file; empty when it could not
    // be read), the program's version, the serial bytes sent (the first REPORT_SERIAL_MAX, with
    // serialBytes counting them all) and the run's wall-clock seconds (-1: not measured).
    std::string romPath;
    std::string romSha256;
    std::string version;
    std::string serial;
    int64_t serialBytes = 0;
    double seconds = -1;
};
constexpr size_t REPORT_SERIAL_MAX = 4096;

// The report as one line of JSON: {"status": 0, "reason": "...", "passes": 6, "stoppedBy":
// "--until", "conditions": ["ldbb"], "differingPixels": null, "outputs": [{"option": "--state",
// "path": "s.json"}], "warnings": []}, then "messages": N with --messages, then "stoppedAt": {"pass":
// 7, "instruction": "0x0150"} (or null), "rom": {"path": ..., "sha256": ...}, "version", "serial",
// "serialBytes" and "seconds". status is "running" in the report written at the start.
// stoppedBy and differingPixels are null when there is none; bytes that are not UTF-8 in a text
// are written as U+FFFD, and an output's path that has such bytes gets "pathBytes" too, the path
// with each of them as \xHH (a backslash as \\), so that the file can be found.
bool writeRunReport(FILE* file, const RunReport& report);

// The run as JUnit XML, as CI services read it: one testsuite "pelmora-headless" holding one
// testcase named after the ROM's file, with a <failure> for statuses 3 to 5 or an <error> for 1
// and 2 (message: the reason), the serial text as <system-out> and the warnings as <system-err>.
// Text that XML cannot hold (control bytes, bytes that are not UTF-8) is written as \xHH.
bool writeJunitReport(FILE* file, const RunReport& report);

// text as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// text with each byte that is not part of UTF-8 written as \xHH and each backslash as \\, or
// empty when text is all UTF-8.
std::string escapedBytes(const std::string& text);
