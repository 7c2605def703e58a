// The command line of pelmora-headless, its input script and its run-until conditions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/condition/condition.h"
#include "shell/condition/numberText.h"
#include "shell/files/outputFile.h"

// One key event of an input script: taken by the first pass whose index reaches frame.
struct ScriptEvent {
    int32_t frame;
    int32_t type;  // EVENT_KEYDOWN or EVENT_KEYUP
    int32_t sym;   // key symbol, as the desktop program receives it
};

// The files pelmora-headless writes, in the order they are prepared and written.
enum OutputKind {
    OUTPUT_SCREENSHOT,
    OUTPUT_FRAMEBUFFER,
    OUTPUT_STATE,
    OUTPUT_MEMORY,
    OUTPUT_DIFF,
    OUTPUT_RECORD,
    OUTPUT_AUDIO,   // written as the run goes
    OUTPUT_SERIAL,  // "-": standard output, after the report
    OUTPUT_SAVE_STATE,
    OUTPUT_BATTERY,    // read before the run as well
    OUTPUT_MESSAGES,   // debug messages, as the run goes
    OUTPUT_TRACE,      // as the run goes, or its last lines after it (--trace-last)
    OUTPUT_PROFILE,    // the profile as a text table
    OUTPUT_CALLGRIND,  // the profile in the callgrind format
    OUTPUT_COVERAGE,
    OUTPUT_JUNIT,   // written last, with the run's status, before the report
    OUTPUT_REPORT,  // written last, with the run's status
    OUTPUT_KINDS
};
// Each output's option, indexed by OutputKind (a kind left without one fails the check below).
constexpr const char* OUTPUT_OPTIONS[OUTPUT_KINDS] = {
    "--screenshot", "--framebuffer", "--state",      "--memory",  "--diff",     "--record",
    "--audio",      "--serial",      "--save-state", "--battery", "--messages", "--trace",
    "--profile",    "--callgrind",   "--coverage",   "--junit",   "--report"};
static_assert(OUTPUT_OPTIONS[OUTPUT_KINDS - 1] != nullptr, "an output kind without its option");

// --serial's name for standard output.
constexpr const char* SERIAL_TO_STANDARD_OUTPUT = "-";

struct HeadlessOptions {
    std::string romPath;
    int32_t frames = 60;
    bool framesGiven = false;  // --frames given (under --debug the run has no end of its own otherwise)
    bool fastPreset = false;
    std::vector<ScriptEvent> input;
    std::vector<Condition> until;   // all must hold to end the run (--until, repeatable)
    std::vector<Condition> failIf;  // any that holds ends the run with a failure (--fail-if)
    std::string symbolsPath;        // --symbols: names for the conditions' addresses
    std::string expectPath;         // empty when not asked for
    std::string loadStatePath;      // the state the run starts from; empty: power-on
    int32_t scale = 1;              // 1 to PICTURE_MAX_SCALE (shell/files/pngFile.h)
    int32_t recordEvery = 1;
    int32_t audioRate = 48000;             // --audio-rate: samples a second of --audio
    std::string outputPath[OUTPUT_KINDS];  // empty when not asked for
    bool help = false;
    bool version = false;
    bool quiet = false;  // no header report on standard output

    // The debugging tools (the outputs above name their files)
    bool traceDisassembly = false;     // --trace-format disassembly
    std::vector<Condition> traceFrom;  // --trace-from: none, or the one that starts the trace
    int32_t traceLast = 0;             // --trace-last N: 0, or the lines kept
    bool debug = false;                // --debug: commands from standard input
    std::vector<std::string> breaks;   // --break, as the break command takes them
    std::vector<std::string> watches;  // --watch, as the watch command takes them
};

// The most lines --trace-last keeps.
constexpr int32_t MAX_TRACE_LAST = 10000000;

// Every file the command line names, the ROM first, with whether the run reads or writes it: what
// the check that no output is also an input, or another output, goes over.
std::vector<NamedFile> namedFiles(const HeadlessOptions& options);

// The text --help prints, with every key name of the input script.
std::string headlessUsage();

// Parses an input script. On failure error says what is wrong.
bool parseInputScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error);

// Parses argv. On failure error says what is wrong (without the program name). Never prints.
bool parseHeadlessOptions(int argc, const char* const* argv, HeadlessOptions& options, std::string& error);

// Takes the first event of the queue whose frame has come, or returns false.
bool takeScriptEvent(std::vector<ScriptEvent>& queue, int32_t pass, ScriptEvent& event);

// The script text of one event, as it would be written in --input ("12:down:x").
std::string scriptEventText(const ScriptEvent& event);
