// Option and input-script parsing of pelmora-headless. Everything is checked before the ROM is
// touched, so a bad command line never runs a frame or writes a file.
#include "shell/headless/headlessOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/machine.h"
#include "shell/condition/numberText.h"
#include "shell/files/pngFile.h"
#include "shell/run/frameRate.h"
#include "shell/run/pass.h"
#include "sound/sound.h"

namespace {

// Turns one FRAME:down|up:KEY item into an event, checking the three fields from left to right so
// the message names the first bad one. Each message quotes the whole item, because a script can
// hold many. On failure event may be partly filled in, so a caller keeps it only when the result
// is true.
bool parseEvent(const std::string& item, ScriptEvent& event, std::string& error) {
    // An item such as 12:down:KEY gives three fields. Both fewer and more are refused here, which
    // is what makes the fields[0] to fields[2] accesses below valid.
    std::vector<std::string> fields = splitAt(item, ':');
    if (fields.size() != 3) {
        error = "input event '" + item + "' is not FRAME:down|up:KEY";
        return false;
    }
    if (!parseCount(fields[0], event.frame)) {
        error = "input event '" + item + "': frame '" + fields[0] +
                "' is not a whole number from 0 to 2147483647";
        return false;
    }
    if (fields[1] == "down") {
        event.type = EVENT_KEYDOWN;
    } else if (fields[1] == "up") {
        event.type = EVENT_KEYUP;
    } else {
        error = "input event '" + item + "': '" + fields[1] + "' is neither down nor up";
        return false;
    }
    // The event keeps only the key's sym, not the name it was typed with; scriptEventText has to
    // look the name up again from the sym.
    const KeyRow* key = scriptKeyNamed(fields[2]);
    if (key != nullptr) {
        event.sym = key->sym;
        return true;
    }
    // The accepted names come from scriptKeyNames(), so the message needs no edit when the key
    // table changes.
    error = "input event '" + item + "': unknown key '" + fields[2] + "' (keys:" + scriptKeyNames() + ")";
    return false;
}

// The four budgets of a preset as the help shows them: VBlank line, HBlank, OAM scan, transfer.
std::string budgetText(const BudgetPreset& preset) {
    // The order matters: the help prints these four numbers bare, separated by slashes, with
    // nothing to say which is which.
    return std::to_string(preset.vblankLineBudget) + "/" + std::to_string(preset.hblankBudget) + "/" +
           std::to_string(preset.oamScanBudget) + "/" + std::to_string(preset.transferBudget);
}

}  // namespace

// Builds the help as one string from fixed text and live values: the frame rate, the key table,
// both presets' budgets, the condition terms and the limits for scale and audio rate. It only
// returns the text; printing it is left to the caller.
std::string headlessUsage() {
    char frameRate[16];
    // snprintf is given the buffer's size, so a longer number would be cut short but still
    // terminated.
    std::snprintf(frameRate, sizeof frameRate, "%.2f", FRAME_RATE);
    std::string keys;
    // One help line per script key, built before the main text because it lands in the middle of
    // it, under --input.
    for (size_t n = 0; n < scriptKeyCount(); ++n) {
        const KeyRow& key = scriptKey(n);
        std::string names = key.name;
        if (key.alias != nullptr) {
            names += " or " + std::string(key.alias);
        }
        // Pads the names to a 24-character column but leaves at least two spaces before the
        // description. A 10-character name gets 14 spaces; a 23-character one is widened to 25,
        // pushing its description one column right instead of running into it.
        names.resize(std::max<size_t>(names.size() + 2, 24), ' ');
        // Keys outside the button and direction groups are accepted in scripts too, so they are
        // marked to show that they do not press anything on the Game Boy itself.
        const bool gameKey = key.group == KEY_GROUP_BUTTON || key.group == KEY_GROUP_DIRECTION;
        keys += "      " + names + key.does + (gameKey ? "" : " (not a Game Boy button)") + "\n";
    }
    // The --scale and --audio-rate ranges are taken from the same constants takeValue checks, so
    // they follow a change by themselves. The --trace-last and --frames ranges are typed into the
    // text, so a change to MAX_TRACE_LAST has to be repeated here. A new option needs a line in
    // the synopsis as well as its own entry further down.
    return "usage: pelmora-headless ROM [--quiet] [--frames N] [--preset normal|fast] [--input SCRIPT]\n"
           "                        [--screenshot FILE.png] [--framebuffer FILE.pgm] [--state FILE.json]\n"
           "                        [--memory FILE.bin] [--until CONDITION]... [--fail-if CONDITION]...\n"
           "                        [--symbols FILE] [--expect FILE [--diff FILE.png]]\n"
           "                        [--record FILE.gif [--record-every N]] [--scale K] [--serial FILE|-]\n"
           "                        [--audio FILE.wav [--audio-rate N]]\n"
           "                        [--load-state FILE.png] [--save-state FILE.png] [--battery FILE.sav]\n"
           "                        [--report FILE.json] [--junit FILE.xml] [--messages FILE]\n"
           "                        [--trace FILE]\n"
           "                        [--trace-format F] [--trace-from CONDITION] [--trace-last N]\n"
           "                        [--profile FILE] [--callgrind FILE] [--coverage FILE] [--debug]\n"
           "                        [--break B]... [--watch W]...\n"
           "  --frames N          passes of the main loop to run, 0 to 2147483647 (default 60); with\n"
           "                      --until, the most passes to run\n"
           "  --preset P          starting cycle budgets: normal (" +
           budgetText(NORMAL_PRESET) + ", default) or fast (" + budgetText(FAST_PRESET) +
           ")\n"
           "  --input SCRIPT      key events, comma-separated FRAME:down|up:KEY; pass P takes at most one\n"
           "                      event whose FRAME <= P, the first in script order. KEY is one of:\n" +
           keys +
           "  --until CONDITION   end the run after the first pass after which CONDITION holds, or\n"
           "                      right after the instruction at which it does when it watches\n"
           "                      (repeatable: all must hold); not met within --frames: status 4\n"
           "                      (outputs still written). A condition is a comma-separated list of\n"
           "                      terms, all of which must hold, each one of:\n" +
           conditionHelpText("                        ") +
           "  --fail-if CONDITION  end the run with status 5 when CONDITION holds, as --until looks at\n"
           "                       it (repeatable: any one), saying what it found\n"
           "  --symbols FILE      names for addresses: an SDCC .noi or RGBDS .sym symbol file\n"
           "  --expect FILE       compare the last presented frame with FILE, a PNG as --screenshot\n"
           "                      writes it (any --scale) or a PGM as --framebuffer writes it;\n"
           "                      different: status 3 and the differing pixels on standard error\n"
           "  --diff FILE         with --expect: the frame as PNG, differing pixels in green\n"
           "  --record FILE       every presented picture, one per pass, as an animated GIF at the\n"
           "                      Game Boy's " +
           frameRate +
           " frames per second\n"
           "  --record-every N    record only the picture of every Nth pass (default 1)\n"
           "  --scale K           --screenshot, --diff and --record pictures K times larger, 1 to " +
           std::to_string(PICTURE_MAX_SCALE) +
           "\n"
           "  --audio FILE        the run's sound as a 16-bit stereo WAV, written as the run goes\n"
           "  --audio-rate N      --audio's samples a second, " +
           std::to_string(SOUND_RATE_MIN) + " to " + std::to_string(SOUND_RATE_MAX) + " (default " +
           std::to_string(SOUND_RATE_DEFAULT) +
           ")\n"
           "  --screenshot FILE   the last presented frame as PNG\n"
           "  --framebuffer FILE  the same frame as raw pixel values, binary PGM\n"
           "  --state FILE        registers, flags, latches, budgets and frames presented as JSON\n"
           "  --memory FILE       the 65,536-byte address-space image\n"
           "  --serial FILE       every byte the ROM sends through the link port (SB when SC is written\n"
           "                      with bit 7 set), as the run goes; - for standard output\n"
           "  --load-state FILE   start from a save state of this ROM (as pelmora's F5 writes it)\n"
           "                      instead of power-on; not with --preset\n"
           "  --save-state FILE   after the last pass, the machine as a save state (a PNG of the\n"
           "                      picture that pelmora's F8 and --load-state read)\n"
           "  --battery FILE      a cartridge with a battery keeps its RAM (0xA000-0xBFFF) in FILE:\n"
           "                      read before the first pass when it exists, written after the last\n"
           "  --report FILE       the run's result as one line of JSON: status, reason, passes run,\n"
           "                      the conditions that ended it and where, differing pixels, outputs\n"
           "                      written and not, warnings, the ROM's path and SHA-256, the version,\n"
           "                      the serial text and the run's time\n"
           "  --junit FILE        the run's result as JUnit XML for CI services: one test case named\n"
           "                      after the ROM, failed (status 3 to 5) or in error (1, 2) with the\n"
           "                      reason, the serial text as its output\n"
           "  --messages FILE     the ROM's debug messages (LD D,D, then a JR over 0x6464, a type word and\n"
           "                      the text or a pointer to it), one a line, as the run goes; each also\n"
           "                      on standard error after 'pelmora: message: '\n"
           "  --trace FILE        a line for each instruction run, before it runs: the registers (F as\n"
           "                      PUSH AF packs it) and the four bytes from PC\n"
           "  --trace-format F    registers (default) or disassembly: the line ends with the instruction\n"
           "  --trace-from CONDITION  start the trace before the first instruction at which CONDITION\n"
           "                      (as --until takes it) holds\n"
           "  --trace-last N      keep only the last N lines, 1 to 10000000, and write them after the run\n"
           "  --profile FILE      instructions and cycles per function (from the calls seen) and per\n"
           "                      address, as a text table sorted by cost\n"
           "  --callgrind FILE    the same profile in the callgrind format (callgrind_annotate, "
           "KCachegrind)\n"
           "  --coverage FILE     the ROM addresses run, and per --symbols name the share of its bytes run\n"
           "  --debug             stop before the first instruction and read debugger commands from\n"
           "                      standard input (help lists them); the run ends with quit, at the end\n"
           "                      of standard input or, when --frames is given, after that many passes\n"
           "  --break B           with --debug: a breakpoint, ADDRESS or SYMBOL [if CONDITION] (repeatable)\n"
           "  --watch W           with --debug: a watchpoint, [read|write|access] ADDRESS[-ADDRESS]\n"
           "                      [if CONDITION] (repeatable)\n"
           "  --quiet             leave out the cartridge header report on standard output\n"
           "  --help              print this help and exit\n"
           "  --version           print the version and exit\n"
           "Exit status: 0 success, 1 the ROM could not be opened or loaded or is shorter than a\n"
           "cartridge header (336 bytes), 2 bad usage or an output that cannot be written (standard\n"
           "output too), 3 the picture differs from --expect, 4 --until not met, 5 a --fail-if\n"
           "condition was met.\n";
}

// Splits the script at commas and parses the items in turn, stopping at the first bad one. Events
// stay in script order, unsorted by frame, and takeScriptEvent depends on that order. After a
// failure events still holds the items before the bad one, so the result is to be used only when
// true is returned.
bool parseInputScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error) {
    events.clear();
    for (const std::string& item : splitAt(text, ',')) {
        ScriptEvent event = {0, 0, 0};
        // Checked before parseEvent so that the message can quote the whole script; an empty item
        // quoted alone would give the user nothing to search for.
        if (item.empty()) {
            error = "input script '" + text + "' has an empty event";
            return false;
        }
        if (!parseEvent(item, event, error)) {
            return false;
        }
        events.push_back(event);
    }
    return true;
}

namespace {

// What an option's value is. Every option but a switch takes exactly one value.
enum OptionValue {
    // takeValue answers this value by setting options.quiet, so it cannot be shared: another
    // switch needs an enumerator of its own, as --debug has, and a place in the check in
    // parseHeadlessOptions that refuses values for switches.
    VALUE_SWITCH,  // no value: --quiet
    VALUE_FRAMES,
    VALUE_PRESET,
    VALUE_INPUT,
    VALUE_UNTIL,
    VALUE_FAIL_IF,
    VALUE_SYMBOLS,
    VALUE_EXPECT,
    VALUE_LOAD_STATE,
    VALUE_SCALE,
    VALUE_RECORD_EVERY,
    VALUE_TRACE_FORMAT,
    VALUE_TRACE_FROM,
    VALUE_TRACE_LAST,
    VALUE_DEBUG,  // a switch
    VALUE_BREAK,
    VALUE_WATCH,
    VALUE_AUDIO_RATE,
    // Shared by the options that name an output file. The row's OutputKind tells takeValue which
    // slot of options.outputPath to fill, so a new output needs a table row but no new case.
    VALUE_OUTPUT
};

// One row of the option table: the name as typed, how takeValue treats its value and, for outputs,
// which path it sets.
struct OptionName {
    const char* name;
    OptionValue value;
    // Other rows carry OUTPUT_KINDS, the count of kinds and so not a valid index. takeValue reads
    // this field only for VALUE_OUTPUT.
    OutputKind output;  // for VALUE_OUTPUT
};

// An option missing from this table is reported as unknown, whatever the help says. Output names
// come from OUTPUT_OPTIONS, which namedFiles also uses as labels, so both show the same spelling.
const OptionName optionNames[] = {
    {"--quiet", VALUE_SWITCH, OUTPUT_KINDS},
    {"--frames", VALUE_FRAMES, OUTPUT_KINDS},
    {"--preset", VALUE_PRESET, OUTPUT_KINDS},
    {"--input", VALUE_INPUT, OUTPUT_KINDS},
    {"--until", VALUE_UNTIL, OUTPUT_KINDS},
    {"--fail-if", VALUE_FAIL_IF, OUTPUT_KINDS},
    {"--symbols", VALUE_SYMBOLS, OUTPUT_KINDS},
    {"--expect", VALUE_EXPECT, OUTPUT_KINDS},
    {"--load-state", VALUE_LOAD_STATE, OUTPUT_KINDS},
    {"--scale", VALUE_SCALE, OUTPUT_KINDS},
    {"--record-every", VALUE_RECORD_EVERY, OUTPUT_KINDS},
    {"--trace-format", VALUE_TRACE_FORMAT, OUTPUT_KINDS},
    {"--trace-from", VALUE_TRACE_FROM, OUTPUT_KINDS},
    {"--trace-last", VALUE_TRACE_LAST, OUTPUT_KINDS},
    {"--debug", VALUE_DEBUG, OUTPUT_KINDS},
    {"--break", VALUE_BREAK, OUTPUT_KINDS},
    {"--watch", VALUE_WATCH, OUTPUT_KINDS},
    {"--audio-rate", VALUE_AUDIO_RATE, OUTPUT_KINDS},
    {OUTPUT_OPTIONS[OUTPUT_SCREENSHOT], VALUE_OUTPUT, OUTPUT_SCREENSHOT},
    {OUTPUT_OPTIONS[OUTPUT_FRAMEBUFFER], VALUE_OUTPUT, OUTPUT_FRAMEBUFFER},
    {OUTPUT_OPTIONS[OUTPUT_STATE], VALUE_OUTPUT, OUTPUT_STATE},
    {OUTPUT_OPTIONS[OUTPUT_MEMORY], VALUE_OUTPUT, OUTPUT_MEMORY},
    {OUTPUT_OPTIONS[OUTPUT_DIFF], VALUE_OUTPUT, OUTPUT_DIFF},
    {OUTPUT_OPTIONS[OUTPUT_RECORD], VALUE_OUTPUT, OUTPUT_RECORD},
    {OUTPUT_OPTIONS[OUTPUT_AUDIO], VALUE_OUTPUT, OUTPUT_AUDIO},
    {OUTPUT_OPTIONS[OUTPUT_SERIAL], VALUE_OUTPUT, OUTPUT_SERIAL},
    {OUTPUT_OPTIONS[OUTPUT_SAVE_STATE], VALUE_OUTPUT, OUTPUT_SAVE_STATE},
    {OUTPUT_OPTIONS[OUTPUT_BATTERY], VALUE_OUTPUT, OUTPUT_BATTERY},
    {OUTPUT_OPTIONS[OUTPUT_MESSAGES], VALUE_OUTPUT, OUTPUT_MESSAGES},
    {OUTPUT_OPTIONS[OUTPUT_TRACE], VALUE_OUTPUT, OUTPUT_TRACE},
    {OUTPUT_OPTIONS[OUTPUT_PROFILE], VALUE_OUTPUT, OUTPUT_PROFILE},
    {OUTPUT_OPTIONS[OUTPUT_CALLGRIND], VALUE_OUTPUT, OUTPUT_CALLGRIND},
    {OUTPUT_OPTIONS[OUTPUT_COVERAGE], VALUE_OUTPUT, OUTPUT_COVERAGE},
    {OUTPUT_OPTIONS[OUTPUT_JUNIT], VALUE_OUTPUT, OUTPUT_JUNIT},
    {OUTPUT_OPTIONS[OUTPUT_REPORT], VALUE_OUTPUT, OUTPUT_REPORT},
};

// Checks one value and stores it in options; for the two switches value is ignored. On false,
// error holds a message that names the option. Numbers are parsed straight into their field before
// the range check, so a refused value may already be stored there, and options must not be used
// after a failure.
bool takeValue(const OptionName& option, const std::string& value, HeadlessOptions& options,
               std::string& error) {
    const std::string name = option.name;
    switch (option.value) {
        case VALUE_SWITCH: options.quiet = true; return true;
        case VALUE_DEBUG: options.debug = true; return true;
        case VALUE_TRACE_FORMAT:
            if (value != "registers" && value != "disassembly") {
                error = "--trace-format: unknown format '" + value + "' (registers or disassembly)";
                return false;
            }
            // The value is known to be one of the two formats by now, so "registers" stores false.
            options.traceDisassembly = value == "disassembly";
            return true;
        case VALUE_TRACE_FROM: {
            Condition condition;
            if (!parseCondition(value, condition, error)) {
                // parseCondition leaves its own message in error. The option's name is put in
                // front because several options take conditions and the message alone would not
                // tell which one was wrong.
                error = name + ": " + error;
                return false;
            }
            // A list, although parseHeadlessOptions refuses a second --trace-from, so the command
            // line puts at most one condition in it.
            options.traceFrom.push_back(condition);
            return true;
        }
        case VALUE_TRACE_LAST:
            // parseCount runs first and the range tests read the number it stored. Zero passes
            // parseCount, as it does for --frames, and so has to be refused separately here.
            if (!parseCount(value, options.traceLast) || options.traceLast == 0 ||
                options.traceLast > MAX_TRACE_LAST) {
                error = "--trace-last: '" + value + "' is not a whole number from 1 to " +
                        std::to_string(MAX_TRACE_LAST);
                return false;
            }
            return true;
        case VALUE_BREAK:
        case VALUE_WATCH:
            // Only emptiness is checked here. Breakpoints and watchpoints are kept as the text
            // that was typed, so any other mistake in them is not reported by this function.
            if (value.empty()) {
                error = name + ": empty " + (option.value == VALUE_BREAK ? "breakpoint" : "watchpoint");
                return false;
            }
            (option.value == VALUE_BREAK ? options.breaks : options.watches).push_back(value);
            return true;
        case VALUE_FRAMES:
            // Zero is a valid count here, unlike for --trace-last and --record-every: it asks for
            // a run of no passes.
            if (!parseCount(value, options.frames)) {
                error = "--frames: '" + value + "' is not a whole number from 0 to 2147483647";
                return false;
            }
            return true;
        case VALUE_PRESET:
            if (value != "normal" && value != "fast") {
                error = "--preset: unknown preset '" + value + "' (normal or fast)";
                return false;
            }
            options.fastPreset = value == "fast";
            return true;
        case VALUE_INPUT:
            // parseInputScript clears options.input before filling it, so the events are those of
            // this one script.
            if (!parseInputScript(value, options.input, error)) {
                error = "--input: " + error;
                return false;
            }
            return true;
        case VALUE_UNTIL:
        case VALUE_FAIL_IF: {
            // Each --until or --fail-if adds one condition to its own list. The lists are kept
            // apart because they combine differently: all of --until must hold, but any one of
            // --fail-if is enough.
            Condition condition;
            if (!parseCondition(value, condition, error)) {
                error = name + ": " + error;
                return false;
            }
            (option.value == VALUE_UNTIL ? options.until : options.failIf).push_back(condition);
            return true;
        }
        case VALUE_SCALE:
            if (!parseCount(value, options.scale) || options.scale < 1 || options.scale > PICTURE_MAX_SCALE) {
                error = "--scale: '" + value + "' is not a whole number from 1 to " +
                        std::to_string(PICTURE_MAX_SCALE);
                return false;
            }
            return true;
        case VALUE_RECORD_EVERY:
            // Zero is refused because the option means every Nth pass, and there is no zeroth one.
            if (!parseCount(value, options.recordEvery) || options.recordEvery == 0) {
                error = "--record-every: '" + value + "' is not a whole number from 1 to 2147483647";
                return false;
            }
            return true;
        case VALUE_AUDIO_RATE:
            if (!parseCount(value, options.audioRate) || options.audioRate < SOUND_RATE_MIN ||
                options.audioRate > SOUND_RATE_MAX) {
                error = "--audio-rate: '" + value + "' is not a whole number from " +
                        std::to_string(SOUND_RATE_MIN) + " to " + std::to_string(SOUND_RATE_MAX);
                return false;
            }
            return true;
        case VALUE_EXPECT:
        case VALUE_LOAD_STATE:
        case VALUE_SYMBOLS:
        case VALUE_OUTPUT:
            // These four kinds differ only in where the path goes, which the chained choice below
            // decides. Refusing an empty name here lets the rest of the file read an empty path as
            // "option not given", as the checks after the argument loop and namedFiles do.
            if (value.empty()) {
                error = name + ": empty file name";
                return false;
            }
            (option.value == VALUE_EXPECT       ? options.expectPath
             : option.value == VALUE_LOAD_STATE ? options.loadStatePath
             : option.value == VALUE_SYMBOLS    ? options.symbolsPath
                                                : options.outputPath[option.output]) = value;
            return true;
    }
    // Each enumerator has a case that returns, so control does not normally get here. A new
    // enumerator without a case would end up here and fail the parse without setting a message.
    return false;
}

}  // namespace

// Reads the arguments from left to right: each is the ROM, a marker or an option, options are
// looked up in optionNames and their values handed to takeValue. Rules between options are checked
// only after the loop, so their order on the command line does not matter: --diff may come before
// --expect. The first problem ends the parse with its message in error, and options then holds
// just what was read so far.
bool parseHeadlessOptions(int argc, const char* const* argv, HeadlessOptions& options, std::string& error) {
    // Back to the defaults first, so nothing from an earlier use of the same object survives and
    // an option not given keeps its default.
    options = HeadlessOptions{};
    bool romGiven = false;
    bool optionsEnded = false;
    // Names of the options met so far, without their values. It serves both the duplicate check in
    // the loop and the given() checks after it.
    std::vector<std::string> seen;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is too short to be an option and counts as the ROM, as does anything after
        // "--". A ROM whose name starts with a dash is therefore written as: -- -game.gb
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (romGiven) {
                error = "more than one ROM given ('" + options.romPath + "' and '" + arg + "')";
                return false;
            }
            options.romPath = arg;
            romGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help and version return at once, so they work without a ROM and the arguments after them
        // are not looked at. A mistake in an earlier argument is still reported instead, since the
        // loop reaches it first.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return true;
        }
        if (arg == "--version") {
            options.version = true;
            return true;
        }

        // --name value or --name=value
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, so a value may contain more of them: --state=a=b.json gives
        // the name --state and the value a=b.json. Arguments with a single dash are not split.
        size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            // Kept apart from value because --state= does carry a value, an empty one. Without the
            // flag it would swallow the next argument, and --quiet= would pass as a plain switch.
            hasValue = true;
        }
        const OptionName* option = nullptr;
        for (const OptionName& candidate : optionNames) {
            if (name == candidate.name) {
                option = &candidate;
            }
        }
        // Quotes the argument as typed, including any =value part.
        if (option == nullptr) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        // Conditions, breakpoints and watchpoints add up; every other option is given once.
        const bool adds = option->value == VALUE_UNTIL || option->value == VALUE_FAIL_IF ||
                          option->value == VALUE_BREAK || option->value == VALUE_WATCH;
        // Compares bare names, so --frames=5 followed by --frames 9 is caught although the two are
        // spelt differently. It runs before takeValue, so the second value does not replace the
        // first.
        for (const std::string& s : seen) {
            if (s == name && !adds) {
                error = "option " + name + " given twice";
                return false;
            }
        }
        seen.push_back(name);
        if (option->value == VALUE_SWITCH || option->value == VALUE_DEBUG) {
            if (hasValue) {
                error = "option " + name + " takes no value";
                return false;
            }
        } else if (!hasValue) {
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            // Takes the next argument whatever it looks like, which is how --serial - gets its
            // "-". Advancing i keeps the loop from reading the value again as an option or as the
            // ROM.
            value = argv[++i];
        }
        if (!takeValue(*option, value, options, error)) {
            return false;
        }
    }
    // Tested only once all arguments are read, since the ROM may stand anywhere among the options.
    if (!romGiven) {
        error = "no ROM given";
        return false;
    }
    // Options that only mean something beside another.
    auto given = [&](const char* name) {
        for (const std::string& s : seen) {
            if (s == name) {
                return true;
            }
        }
        return false;
    };
    if (given("--diff") && options.expectPath.empty()) {
        error = "--diff needs --expect (the picture to compare with)";
        return false;
    }
    if (given("--record-every") && options.outputPath[OUTPUT_RECORD].empty()) {
        error = "--record-every needs --record";
        return false;
    }
    if (given("--audio-rate") && options.outputPath[OUTPUT_AUDIO].empty()) {
        error = "--audio-rate needs --audio";
        return false;
    }
    // Any one of the three picture outputs is enough. --framebuffer does not count, because
    // --scale does not enlarge the PGM.
    if (given("--scale") && options.outputPath[OUTPUT_SCREENSHOT].empty() &&
        options.outputPath[OUTPUT_DIFF].empty() && options.outputPath[OUTPUT_RECORD].empty()) {
        error = "--scale needs --screenshot, --diff or --record (the pictures it enlarges)";
        return false;
    }
    // The loop reports the first of the three that lacks --trace, in this order and not in
    // command-line order.
    for (const char* traceOption : {"--trace-format", "--trace-from", "--trace-last"}) {
        if (given(traceOption) && options.outputPath[OUTPUT_TRACE].empty()) {
            error = std::string(traceOption) + " needs --trace (the file the trace goes to)";
            return false;
        }
    }
    // Recorded separately because --frames 60 and the default of 60 look the same in
    // options.frames, yet with --debug the number limits the run only when it was typed.
    options.framesGiven = given("--frames");
    // --frames is not in this list because it may be combined with --debug, where it caps the
    // passes.
    for (const char* alone : {"--until", "--fail-if", "--record", "--expect"}) {
        if (options.debug && given(alone)) {
            error = std::string(alone) +
                    " cannot be given with --debug (the debugger decides how far the run goes)";
            return false;
        }
    }
    // When both were typed, the message names --break only.
    if ((given("--break") || given("--watch")) && !options.debug) {
        error = std::string(given("--break") ? "--break" : "--watch") +
                " needs --debug (the debugger that stops there)";
        return false;
    }
    // Uses given() and not fastPreset, so that --preset normal is refused beside a save state just
    // as --preset fast is.
    if (given("--preset") && !options.loadStatePath.empty()) {
        error = "--preset cannot be given with --load-state (the state holds its cycle budgets)";
        return false;
    }
    return true;
}

namespace {

// The files the command line names besides the outputs of OutputKind: a new file option joins
// here with one line.
struct FileOption {
    // A label for messages and not always an option: the ROM has no option name, so its row says
    // "the ROM".
    const char* option;
    std::string HeadlessOptions::*path;
    bool read;
    bool written;
};
const FileOption fileOptions[] = {
    {"the ROM", &HeadlessOptions::romPath, true, false},
    {"--expect", &HeadlessOptions::expectPath, true, false},
    {"--load-state", &HeadlessOptions::loadStatePath, true, false},
    {"--symbols", &HeadlessOptions::symbolsPath, true, false},
};

}  // namespace

// Lists the files the command line names, each with its label and whether it is read or written:
// first those in fileOptions, then the outputs in OutputKind order. Options left out have an empty
// path and are skipped. It looks only at the text of the paths and opens nothing.
std::vector<NamedFile> namedFiles(const HeadlessOptions& options) {
    std::vector<NamedFile> files;
    for (const FileOption& file : fileOptions) {
        // The member access binds first, so this reads as options.*(file.path): the string in
        // options that the row points at.
        if (!(options.*file.path).empty()) {
            files.push_back(NamedFile{file.option, options.*file.path, file.read, file.written});
        }
    }
    for (int kind = 0; kind < OUTPUT_KINDS; ++kind) {
        // Only --serial has this special value. For another output the same text is an ordinary
        // file name and is listed.
        if (kind == OUTPUT_SERIAL && options.outputPath[kind] == SERIAL_TO_STANDARD_OUTPUT) {
            continue;  // not a file
        }
        if (!options.outputPath[kind].empty()) {
            files.push_back(NamedFile{OUTPUT_OPTIONS[kind], options.outputPath[kind], false, true});
        }
    }
    return files;
}

// Removes and returns the first event in script order that is due by this pass, at most one per
// call. With frames 5, 3, 5 in the queue, pass 3 takes the second event, pass 5 the first and pass
// 6 the last, so events sharing a frame spread over later passes instead of being lost. When none
// is due it returns false and leaves event and queue alone.
bool takeScriptEvent(std::vector<ScriptEvent>& queue, int32_t pass, ScriptEvent& event) {
    // The search cannot stop at the first event that is not due, because the script need not be
    // sorted by frame.
    for (size_t i = 0; i < queue.size(); ++i) {
        if (queue[i].frame <= pass) {
            // Copied before the erase, which moves the following events down and puts another one
            // at index i.
            event = queue[i];
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Writes an event back in the FRAME:down|up:KEY form that parseEvent reads. The key appears under
// its table name, which may differ from the one typed, or as the decimal sym when the table has no
// name for it.
std::string scriptEventText(const ScriptEvent& event) {
    std::string key = std::to_string(event.sym);
    const KeyRow* row = keyRowOf(event.sym, 0);
    if (row != nullptr && row->name != nullptr) {
        key = row->name;
    }
    return std::to_string(event.frame) + (event.type == EVENT_KEYDOWN ? ":down:" : ":up:") + key;
}
