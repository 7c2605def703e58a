// The debugger's commands and its stops.
#include "shell/debug/debugger.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cpu/opcodes.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "shell/condition/numberText.h"
#include "shell/debug/debugMessage.h"

// Turns typed command lines into changes to the machine or into a run, and decides where that run
// ends. debuggerCommand either prints and stays, or sets the run mode in the shared debugger
// object and asks the host to go on. While the machine runs, control comes back in one of two
// ways: debuggerBefore looks at an instruction before it runs, or the host checks breakMap itself
// and debuggerStopsHere judges the stop afterwards. The data hooks add watchpoint hits to both.
// Code that changes debugger.points must call updateDataHooks next, because the break map and the
// host's observers are derived from that list.
Debugger debugger;

namespace {

constexpr int32_t DEFAULT_DUMP_BYTES = 16;
constexpr int32_t DEFAULT_LISTING = 10;
constexpr int32_t MAX_COUNT = 65536;  // bytes dumped or instructions listed at most

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    std::string word;
    while (in >> word) {
        result.push_back(word);
    }
    return result;
}

// digits is a minimum width, so hex(5, 2) gives "0x05". The longest result, 0x with eight digits
// and the ending zero, takes 11 of the 12 bytes. Callers that want bare digits cut the first two
// characters off.
std::string hex(uint32_t value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// An address: 0x and hex digits, hex digits alone, or a symbol name.
bool parseAddressText(const std::string& text, uint32_t& address, std::string& error) {
    // Hex is tried first, so a symbol whose name is itself one to four hex digits, such as FADE,
    // is read as the number.
    if (parseHex(text, 4, false, address)) {
        return true;
    }
    if (debugger.symbols != nullptr) {
        // NAME or NAME+OFFSET, the offset in decimal or 0x-hex, as places are written.
        const size_t plus = text.find('+');
        const std::string name = text.substr(0, plus);
        uint32_t offset = 0;
        bool offsetRead = true;
        if (plus != std::string::npos) {
            const std::string more = text.substr(plus + 1);
            int32_t decimal = 0;
            // The prefix decides the base: main+10 is ten bytes past main, main+0x10 sixteen. An
            // offset that can't be read leaves offsetRead false, and the text then fails as a
            // whole instead of falling back to the bare name.
            if (more.rfind("0x", 0) == 0 || more.rfind("0X", 0) == 0) {
                offsetRead = parseHex(more, 4, true, offset);
            } else {
                offsetRead = parseCount(more, decimal) && decimal <= 0xFFFF;
                offset = static_cast<uint32_t>(decimal);
            }
        }
        auto found = debugger.symbols->address.find(name);
        if (offsetRead && found != debugger.symbols->address.end()) {
            // The sum wraps inside the 16-bit address space: a symbol at 0xFFFF plus 2 gives
            // 0x0001.
            address = (found->second + offset) & 0xFFFFu;
            return true;
        }
    }
    error = "'" + text +
            "' is neither an address (0x and 1-4 hex digits) nor a symbol (NAME or NAME+OFFSET)" +
            (debugger.symbols == nullptr ? " (no --symbols given)" : "");
    return false;
}

// Zero is refused as well as anything over MAX_COUNT, so callers can loop on the result without
// checking it. what only names the number in the error message.
bool parseNumber(const std::string& text, int32_t& value, const char* what, std::string& error) {
    if (!parseCount(text, value) || value < 1 || value > MAX_COUNT) {
        error = std::string(what) + " '" + text + "' is not a whole number from 1 to " +
                std::to_string(MAX_COUNT);
        return false;
    }
    return true;
}

// The part of a breakpoint's text after " if ", parsed into point's condition.
bool takeCondition(std::string& text, Breakpoint& point, std::string& error) {
    // Splits at the first " if " with its spaces: "0x0150 if A == 1" leaves "0x0150" in text and
    // "A == 1" as the condition. Text without it is a success, and the point stays unconditional.
    const size_t at = text.find(" if ");
    if (at == std::string::npos) {
        return true;
    }
    const std::string condition = text.substr(at + 4);
    text = text.substr(0, at);
    // Names are resolved here, once, against the symbols present now, so a bad name is reported
    // when the breakpoint is made and not in the middle of a run.
    if (!parseCondition(condition, point.condition, error) ||
        !resolveConditionNames(point.condition, debugger.symbols, error)) {
        error = "condition '" + condition + "': " + error;
        return false;
    }
    point.conditional = true;
    return true;
}

// The conditional flag is tested first, so the empty Condition of an unconditional point is never
// evaluated.
bool conditionMet(const Breakpoint& point) {
    return !point.conditional || conditionHolds(point.condition, 0);
}

// Gives lines such as "2 watch  write 0xC000-0xC0FF if ..., hit 1 time". The condition is shown as
// its own stored text, not rebuilt from its parsed form.
std::string pointText(const Breakpoint& point) {
    std::string text = std::to_string(point.id) + (point.watch ? " watch" : " break") + "  ";
    if (point.watch) {
        text += std::string(point.read && point.write ? "read/write "
                            : point.read              ? "read "
                                                      : "write ") +
                placeText(point.address);
        // A single watched address has last equal to address and is printed without a range.
        if (point.last != point.address) {
            text += "-" + placeText(point.last);
        }
    } else {
        text += placeText(point.address);
    }
    if (point.conditional) {
        text += " if " + point.condition.text;
    }
    return text + ", hit " + std::to_string(point.hits) + (point.hits == 1 ? " time" : " times");
}

std::string registersText() {
    const Machine& s = machine;
    return registerLine() + " IME:" + std::to_string(s.ime) + " Z:" + std::to_string(s.flagZ) +
           " N:" + std::to_string(s.flagN) + " H:" + std::to_string(s.flagH) +
           " C:" + std::to_string(s.flagC) + "\n";
}

// Each instruction starts where the one before it ended, so a start address in the middle of an
// instruction decodes its operand bytes as opcodes.
std::string listing(uint32_t address, int32_t count) {
    std::string text;
    const uint32_t pc = static_cast<uint32_t>(machine.PC) & 0xFFFFu;
    for (int32_t i = 0; i < count; ++i) {
        // Masked on each round, because adding the length below can carry the address past 0xFFFF;
        // the listing then goes on from 0x0000.
        address &= 0xFFFFu;
        const Disassembly d = disassemble(machine.memory, address, &debugger.names);
        auto name = debugger.names.find(address);
        if (name != debugger.names.end()) {
            text += name->second + ":\n";
        }
        text += std::string(address == pc ? "=> " : "   ") + hex(address, 4) + "  ";
        std::string bytes;
        for (uint32_t b = 0; b < d.length; ++b) {
            bytes += hex(machine.memory[(address + b) & 0xFFFFu], 2).substr(2) + " ";
        }
        // Three bytes take nine characters with their spaces. Padding to ten keeps the instruction
        // texts in one column whatever the length.
        bytes.resize(10, ' ');
        text += bytes + d.text + "\n";
        address += d.length;
    }
    return text;
}

std::string dump(uint32_t address, int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t at = (address + static_cast<uint32_t>(i)) & 0xFFFFu;
        // Rows are counted from the start address, not aligned to 16: 20 bytes from 0xC005 give a
        // row at 0xC005 and a short one at 0xC015.
        if (i % 16 == 0) {
            text += (i > 0 ? "\n" : "") + hex(at, 4) + ":";
        }
        text += " " + hex(machine.memory[at], 2).substr(2);
    }
    return text + "\n";
}

// Frame 0 is the PC itself and needs no call record, so it is printed even when no calls are
// followed.
std::string backtrace() {
    std::string text = "#0  " + placeText(static_cast<uint32_t>(machine.PC)) + "\n";
    if (debugger.calls == nullptr) {
        return text;
    }
    const std::vector<CallFrame>& stack = debugger.calls->stack;
    // The innermost call is last in the stack, so it is walked backwards. With three frames, i = 3
    // prints as #1 and i = 1 as #3. i stops at 1 because an unsigned index can't go below zero.
    for (size_t i = stack.size(); i > 0; --i) {
        const CallFrame& frame = stack[i - 1];
        // The five addresses are the Game Boy's interrupt vectors, which the hardware enters
        // without a CALL; the site is then the place that was interrupted.
        text += "#" + std::to_string(stack.size() - i + 1) + "  " + placeText(frame.site) + ", " +
                (frame.function == 0x40 || frame.function == 0x48 || frame.function == 0x50 ||
                         frame.function == 0x58 || frame.function == 0x60
                     ? "interrupted by the entry to "
                     : "called ") +
                functionName(frame.function, &debugger.names) + "\n";
    }
    return text;
}

// set REG = VALUE or set ADDR = VALUE, VALUE in hex.
bool setValue(const std::vector<std::string>& w, std::string& out, std::string& error) {
    std::string target, value;
    // The words were split at spaces, so "A = 12" arrives as three words after set and "A=12" as
    // one. A form with a space on only one side of the sign matches neither branch and is refused.
    if (w.size() == 4 && w[2] == "=") {
        target = w[1];
        value = w[3];
    } else if (w.size() == 2 && w[1].find('=') != std::string::npos) {
        target = w[1].substr(0, w[1].find('='));
        value = w[1].substr(w[1].find('=') + 1);
    } else {
        error = "set needs REGISTER = VALUE or ADDRESS = VALUE";
        return false;
    }
    Machine& s = machine;
    struct Register {
        const char* name;
        uint8_t* field;
    } bytes[] = {{"A", &s.A}, {"B", &s.B}, {"C", &s.C}, {"D", &s.D}, {"E", &s.E}, {"H", &s.H}, {"L", &s.L}};
    struct Flag {
        const char* name;
        uint8_t* field;
    } flags[] = {
        {"flagZ", &s.flagZ}, {"flagN", &s.flagN}, {"flagH", &s.flagH}, {"flagC", &s.flagC}, {"ime", &s.ime}};
    uint32_t v = 0;
    // Registers are matched before addresses, since A to E, BC and DE are hex digits too: "set A =
    // 10" changes the register, to 0x10, while "set 0x0A = 10" writes memory.
    for (const Register& r : bytes) {
        if (target == r.name) {
            if (!parseHex(value, 2, false, v)) {
                error = "'" + value + "' is not a byte (1-2 hex digits)";
                return false;
            }
            *r.field = static_cast<uint8_t>(v);
            out += target + " = " + hex(v, 2) + "\n";
            return true;
        }
    }
    for (const Flag& f : flags) {
        if (target == f.name) {
            // Compared as text, so the flag fields only receive 0 or 1 from here; "01" is refused.
            if (value != "0" && value != "1") {
                error = target + " is 0 or 1";
                return false;
            }
            *f.field = static_cast<uint8_t>(value == "1");
            out += target + " = " + value + "\n";
            return true;
        }
    }
    const bool pair = target == "BC" || target == "DE" || target == "HL" || target == "SP" || target == "PC";
    if (pair) {
        if (!parseHex(value, 4, false, v)) {
            error = "'" + value + "' is not a 16-bit value (1-4 hex digits)";
            return false;
        }
        if (target == "SP") {
            s.SP = static_cast<int32_t>(v);
        } else if (target == "PC") {
            s.PC = static_cast<int32_t>(v);
        } else {
            // The pairs have no field of their own. Only BC, DE and HL get this far, so H and L
            // are the remaining case. BC = 1234 puts 0x12 in B and 0x34 in C.
            uint8_t& high = target == "BC" ? s.B : target == "DE" ? s.D : s.H;
            uint8_t& low = target == "BC" ? s.C : target == "DE" ? s.E : s.L;
            high = static_cast<uint8_t>(v >> 8);
            low = static_cast<uint8_t>(v);
        }
        out += target + " = " + hex(v, 4) + "\n";
        return true;
    }
    uint32_t address = 0;
    // The error from the address parser is replaced, because here the text could have been a
    // register name too and the message has to list those.
    if (!parseAddressText(target, address, error)) {
        error = "set: '" + target +
                "' is neither a register (A B C D E H L BC DE HL SP PC flagZ flagN flagH flagC "
                "ime) nor an address or symbol";
        return false;
    }
    if (!parseHex(value, 2, false, v)) {
        error = "'" + value + "' is not a byte (1-2 hex digits)";
        return false;
    }
    // Stored as the debugger's own poke into the image, not through the bus: no register side
    // effect, no bank switch.
    s.memory[address] = static_cast<uint8_t>(v);
    out += placeText(address) + " = " + hex(v, 2) + "\n";
    return true;
}

// The host's data observers are set only while a watchpoint needs them: without one the frame
// runs the unobserved instructions. The break map holds the breakpoints' addresses.
void updateDataHooks() {
    bool read = false, write = false;
    // Built again from nothing, because several breakpoints may share an address: clearing one
    // byte when a point is deleted would disable the others there. The fill keeps the vector's
    // buffer in place, so the pointer the host holds from debuggerSetQuick stays good.
    std::fill(debugger.breakMap.begin(), debugger.breakMap.end(), 0);
    for (const Breakpoint& point : debugger.points) {
        read = read || (point.watch && point.read);
        write = write || (point.watch && point.write);
        if (!point.watch) {
            debugger.breakMap[point.address & 0xFFFFu] = 1;
        }
    }
    // Reads and writes are judged separately, so a write watchpoint alone leaves reads unobserved.
    host.dataRead = read ? debuggerDataRead : nullptr;
    host.dataWritten = write ? debuggerDataWritten : nullptr;
}

// The calls on the quick way. An interrupt entry is taken up with the next call or return, or
// once the run stops mid-frame or resumes: where the instructions are looked at one at a time, the
// entry shows at the first instruction after it, so a run that ends its pass with an entry (the
// VBlank entry at the end of a frame) shows it only when it goes on.
struct PendingEntry {
    bool pending = false;
    uint32_t site = 0, vector = 0;
    int32_t sp = 0;
};
PendingEntry pendingEntry;

// The flag is cleared whether or not calls are followed, so an entry is reported at most once and
// a stale one can't turn up later.
void takePendingEntry() {
    if (pendingEntry.pending) {
        pendingEntry.pending = false;
        if (debugger.calls != nullptr) {
            profileCall(*debugger.calls, pendingEntry.site, pendingEntry.vector, pendingEntry.sp);
        }
    }
}

// The held entry happened before this call, so it must be recorded first; otherwise the interrupt
// would appear to be inside the function it calls.
void followCall(uint32_t site, uint32_t function, int32_t sp) {
    takePendingEntry();
    if (debugger.calls != nullptr) {
        profileCall(*debugger.calls, site, function, sp);
    }
}

void followReturn(int32_t sp) {
    // A handler may return without calling anything. Its entry has to be on record before the
    // return is, or the return would be matched against the interrupted code's calls.
    takePendingEntry();
    if (debugger.calls != nullptr) {
        profileReturn(*debugger.calls, sp);
    }
}

void followEntry(uint32_t site, uint32_t vector, int32_t sp) {
    // There is room for one entry, so an earlier one is passed on before it is overwritten. That
    // also keeps nested interrupts in order.
    takePendingEntry();
    pendingEntry = PendingEntry{true, site, vector, sp};
}

// Both flags are needed: stopped is the debugger's record, while host.stopRequested is what asks
// the frame to end. An empty reason, as after a step, makes stopText leave out the reason line.
void requestStop(const std::string& reason) {
    debugger.stopped = true;
    debugger.stopReason = reason;
    host.stopRequested = true;
}

}  // namespace

std::string placeText(uint32_t address) {
    address &= 0xFFFFu;
    const std::string name = functionName(address, &debugger.names);
    const std::string number = hex(address, 4);
    // functionName gives back the plain number when no symbol is near enough. Comparing the two
    // texts avoids printing "0x0150 (0x0150)".
    return name == number ? number : number + " (" + name + ")";
}

bool addBreakpoint(const std::string& given, bool watch, std::string& error) {
    Breakpoint point;
    point.watch = watch;
    point.text = given;
    std::string text = given;
    // The condition is cut off before the rest is split into words, because it may contain spaces
    // and words of its own.
    if (!takeCondition(text, point, error)) {
        return false;
    }
    std::vector<std::string> w = words(text);
    if (watch && !w.empty() && (w[0] == "read" || w[0] == "write" || w[0] == "access")) {
        // "read" sets only read, "write" only write and "access" both, as each test excludes just
        // the opposite word. Without such a word a watchpoint watches writes only.
        point.read = w[0] != "write";
        point.write = w[0] != "read";
        w.erase(w.begin());
    } else if (watch) {
        point.write = true;
    }
    if (w.size() != 1) {
        error = watch ? "watch needs [read|write|access] ADDRESS[-ADDRESS] [if CONDITION]"
                      : "break needs ADDRESS or SYMBOL [if CONDITION]";
        return false;
    }
    std::string first = w[0], last = w[0];
    // Only a watchpoint takes a range. For a single address first and last are the same text,
    // which gives a range of one byte.
    const size_t dash = w[0].find('-');
    if (watch && dash != std::string::npos) {
        first = w[0].substr(0, dash);
        last = w[0].substr(dash + 1);
    }
    if (!parseAddressText(first, point.address, error) || !parseAddressText(last, point.last, error)) {
        return false;
    }
    if (point.last < point.address) {
        error = "the range " + w[0] + " ends before it starts";
        return false;
    }
    // The number is taken only once everything has been accepted, so a refused line uses none up.
    // Deleting doesn't give numbers back, so an id keeps meaning the same point.
    point.id = debugger.nextId++;
    debugger.points.push_back(point);
    // Without this the new point would be listed but missing from the break map, and a first
    // watchpoint would have no observer.
    updateDataHooks();
    return true;
}

std::string stopText() {
    const uint32_t pc = static_cast<uint32_t>(machine.PC) & 0xFFFFu;
    std::string text = debugger.stopReason.empty() ? "" : debugger.stopReason + "\n";
    return text + "stopped at " + placeText(pc) + ": " +
           disassemble(machine.memory, pc, &debugger.names).text + "\n";
}

// Kept by hand beside the command tests in debuggerCommand; a command added there has to be added
// here to be listed.
std::string debuggerHelp() {
    return "break ADDR|SYMBOL [if COND]         stop before the instruction there (COND: --until's "
           "language)\n"
           "watch [read|write|access] ADDR[-ADDR] [if COND]\n"
           "                                    stop after an instruction that reads or writes there\n"
           "delete [N]                          remove breakpoint N, or all\n"
           "info breakpoints                    list them\n"
           "continue                            run until a breakpoint or watchpoint\n"
           "step [N]                            run N instructions (default 1)\n"
           "next                                run one instruction, a CALL or RST through to its return\n"
           "finish                              run until the call in progress returns\n"
           "frame [N]                           run to the end of N passes (default 1)\n"
           "regs                                the registers, ime and flags\n"
           "set REG|ADDR = VALUE                change a register, flag or byte (hex)\n"
           "x ADDR [N]                          N bytes of memory from ADDR (default 16)\n"
           "disassemble [ADDR] [N]              N instructions from ADDR (default PC, 10)\n"
           "backtrace                           the calls in progress, as seen run\n"
           "screenshot FILE                     the last presented picture as PNG\n"
           "save FILE                           the machine as a save state\n"
           "load FILE                           a save state of this ROM\n"
           "help                                this list\n"
           "quit                                end the program\n";
}

// The first word picks the command, and each branch returns on its own. Errors are printed to out
// and give DEBUG_STAY, so a mistyped line never sets the machine running.
DebugAction debuggerCommand(const std::string& line, std::string& out) {
    std::vector<std::string> w = words(line);
    if (w.empty()) {
        return DEBUG_STAY;
    }
    const std::string& command = w[0];
    // Taken from the raw line, not the words, so a condition keeps the spacing it was typed with.
    // rest still begins with the separator after the command, which the breakpoint branch drops.
    const std::string rest = line.substr(line.find(command) + command.size());
    std::string error;
    auto fail = [&out](const std::string& message) {
        out += "error: " + message + "\n";
        return DEBUG_STAY;
    };
    // Resets what the last stop left behind. A watchpoint stop accepted by debuggerStopsHere
    // leaves stopAfter set, and if it were kept, the next run would stop at once. The present call
    // depth is noted as the mark that next and finish compare with. Counts must be set before this
    // is called.
    auto resume = [](RunMode mode) {
        debugger.mode = mode;
        debugger.resuming = true;
        debugger.stopped = false;
        debugger.stopAfter = false;
        debugger.stopReason.clear();
        debugger.depth = debugger.calls != nullptr ? debugger.calls->stack.size() : 0;
        return DEBUG_RESUME;
    };
    if (command == "break" || command == "b" || command == "watch") {
        const bool watch = command == "watch";
        if (!addBreakpoint(rest.empty() ? "" : rest.substr(1), watch, error)) {
            return fail(error);
        }
        out += pointText(debugger.points.back()) + "\n";
        return DEBUG_STAY;
    }
    if (command == "delete" || command == "d") {
        if (w.size() == 1) {
            debugger.points.clear();
            updateDataHooks();
            out += "all breakpoints deleted\n";
            return DEBUG_STAY;
        }
        int32_t id = 0;
        // The number is parsed in the loop condition, so text that isn't a number ends the loop
        // before any comparison and reaches the failure below.
        for (size_t i = 0; i < debugger.points.size() && parseCount(w[1], id); ++i) {
            if (debugger.points[i].id == id) {
                // Erasing shifts the later points down, so the loop must not go on with its index;
                // the return straight after sees to that.
                debugger.points.erase(debugger.points.begin() + static_cast<std::ptrdiff_t>(i));
                updateDataHooks();
                out += "breakpoint " + w[1] + " deleted\n";
                return DEBUG_STAY;
            }
        }
        return fail("no breakpoint " + w[1]);
    }
    if (command == "info") {
        if (w.size() != 2 || (w[1] != "breakpoints" && w[1] != "b")) {
            return fail("info breakpoints is the only info");
        }
        if (debugger.points.empty()) {
            out += "no breakpoints\n";
        }
        for (const Breakpoint& point : debugger.points) {
            out += pointText(point) + "\n";
        }
        return DEBUG_STAY;
    }
    if (command == "continue" || command == "c") {
        return resume(RUN_CONTINUE);
    }
    if (command == "step" || command == "s" || command == "frame") {
        int32_t n = 1;
        if (w.size() > 2 || (w.size() == 2 && !parseNumber(w[1], n, "count", error))) {
            // An empty error means parseNumber never ran, which leaves too many words as the only
            // cause.
            return fail(error.empty() ? command + " takes at most one count" : error);
        }
        // Both counters get the value, and the mode decides which one matters.
        debugger.stepsLeft = n;
        debugger.framesLeft = n;
        return resume(command == "frame" ? RUN_FRAMES : RUN_STEP);
    }
    if (command == "next" || command == "n") {
        return resume(RUN_NEXT);
    }
    if (command == "finish") {
        // RUN_FINISH stops when the depth falls below its mark. With no call on the stack the mark
        // would be 0, and no depth is below that.
        if (debugger.calls == nullptr || debugger.calls->stack.empty()) {
            return fail("no call in progress has been seen to finish");
        }
        return resume(RUN_FINISH);
    }
    if (command == "regs" || command == "registers") {
        out += registersText();
        return DEBUG_STAY;
    }
    if (command == "set") {
        if (!setValue(w, out, error)) {
            return fail(error);
        }
        return DEBUG_STAY;
    }
    if (command == "x" || command == "disassemble" || command == "disas") {
        const bool code = command != "x";
        // The PC serves as the default for disassemble only, since x is refused without an
        // address.
        uint32_t address = static_cast<uint32_t>(machine.PC) & 0xFFFFu;
        int32_t n = code ? DEFAULT_LISTING : DEFAULT_DUMP_BYTES;
        if ((!code && w.size() < 2) || w.size() > 3) {
            return fail(code ? "disassemble takes [ADDRESS] [COUNT]" : "x needs ADDRESS [COUNT]");
        }
        if (w.size() >= 2 && !parseAddressText(w[1], address, error)) {
            return fail(error);
        }
        if (w.size() == 3 && !parseNumber(w[2], n, "count", error)) {
            return fail(error);
        }
        out += code ? listing(address, n) : dump(address, n);
        return DEBUG_STAY;
    }
    if (command == "backtrace" || command == "bt") {
        out += backtrace();
        return DEBUG_STAY;
    }
    if (command == "screenshot" || command == "save" || command == "load") {
        if (w.size() != 2) {
            return fail(command + " needs one FILE");
        }
        auto action = command == "screenshot" ? debugger.files.screenshot
                      : command == "save"     ? debugger.files.saveState
                                              : debugger.files.loadState;
        // The host supplies these functions and may leave any of them null, in which case the
        // command is refused.
        if (action == nullptr) {
            return fail(command + " is not available here");
        }
        if (!action(w[1], error)) {
            return fail(command + " '" + w[1] + "': " + error);
        }
        // Reached only after the action succeeded, so a failed load doesn't tell the host to take
        // up a new frame position. A later save doesn't clear the mark.
        debugger.loaded = debugger.loaded || command == "load";
        out += command == "load"   ? stopText()
               : command == "save" ? "state saved to '" + w[1] + "'\n"
                                   : "screenshot written to '" + w[1] + "'\n";
        return DEBUG_STAY;
    }
    if (command == "help" || command == "h") {
        out += debuggerHelp();
        return DEBUG_STAY;
    }
    if (command == "quit" || command == "q") {
        return DEBUG_QUIT;
    }
    return fail("unknown command '" + command + "' (help lists them)");
}

void debuggerBefore(uint32_t pc) {
    Debugger& d = debugger;
    d.instructionPC = pc;
    // A watchpoint hit during the previous instruction. That one has now run to its end, so the
    // stop falls between two instructions, and the reason the data hook wrote is kept.
    if (d.stopAfter) {
        d.stopAfter = false;
        requestStop(d.stopReason);
        return;
    }
    // The flag is read and cleared in one go, so exactly one instruction after a resume is exempt.
    const bool first = d.resuming;
    d.resuming = false;
    const size_t depth = d.calls != nullptr ? d.calls->stack.size() : 0;
    switch (d.mode) {
        case RUN_CONTINUE:
        case RUN_FRAMES: break;
        case RUN_STEP:
            // For step 1 the first look finds 1, lowers it to 0 and lets the instruction run; the
            // second finds 0 and stops before the next one.
            if (d.stepsLeft-- <= 0) {
                requestStop("");
                return;
            }
            break;
        case RUN_NEXT:
            // Without the first test this would stop before running anything, as the depth still
            // equals its mark. From depth 2 a CALL makes it 3 and the run goes on until it is 2
            // again. A RET stepped this way gives 1, which stops too.
            if (!first && depth <= d.depth) {
                requestStop("");
                return;
            }
            break;
        case RUN_FINISH:
            // Strictly below the mark, so calls made and finished by the function don't end the
            // run: started at depth 3, it stops at 2.
            if (depth < d.depth) {
                requestStop("the call returned");
                return;
            }
            break;
    }
    if (first) {
        return;  // the instruction the machine stopped at runs when resumed, breakpoint or not
    }
    // The first point whose condition holds ends the search, so another one at the same address
    // gets no hit counted for this stop.
    for (Breakpoint& point : d.points) {
        if (!point.watch && point.address == pc && conditionMet(point)) {
            ++point.hits;
            requestStop("breakpoint " + std::to_string(point.id) + " at " + placeText(pc));
            return;
        }
    }
}

// The other modes have to count instructions or compare call depths before each one, which the
// break map can't express.
bool debuggerCanRunQuick() {
    return debugger.mode == RUN_CONTINUE || debugger.mode == RUN_FRAMES;
}

void debuggerSetQuick(bool quick) {
    Debugger& d = debugger;
    // Done before the hooks change, in either direction, so an entry held from the last run is not
    // lost when the way of running changes.
    takePendingEntry();
    if (quick) {
        host.breakMap = d.breakMap.data();
        // Plays the part that resuming has in debuggerBefore: without it, a machine standing on a
        // breakpoint would stop there again without moving. It holds the present PC, so it has to
        // be set anew for each run.
        host.breakPassOver = static_cast<int32_t>(static_cast<uint32_t>(machine.PC) & 0xFFFFu);
        host.callSeen = followCall;
        host.returnSeen = followReturn;
        host.entrySeen = followEntry;
    } else {
        host.breakMap = nullptr;
        host.breakStopped = false;
        host.callSeen = nullptr;
        host.returnSeen = nullptr;
        host.entrySeen = nullptr;
        // d.quick still tells the previous way here, which is why it is assigned last. Switching
        // off when the quick way wasn't in use leaves expectedPC alone.
        if (d.quick && d.calls != nullptr) {
            d.calls->expectedPC = -1;  // the quick run saw its calls and entries itself
        }
    }
    d.quick = quick;
}

bool debuggerStopsHere() {
    Debugger& d = debugger;
    // On the other way debuggerBefore has already checked the conditions before asking for the
    // stop, so there is nothing left to judge.
    if (!d.quick) {
        return true;
    }
    // Brings the call stack up to date before the user can ask for a backtrace, which would
    // otherwise lack an interrupt just entered.
    takePendingEntry();
    if (!host.breakStopped) {
        return true;  // a watchpoint's
    }
    host.breakStopped = false;
    const uint32_t pc = host.breakAddress;
    // The break map knows addresses only, so conditions and hit counts are dealt with here. A
    // visit whose condition fails counts no hit.
    for (Breakpoint& point : d.points) {
        if (!point.watch && point.address == pc && conditionMet(point)) {
            ++point.hits;
            requestStop("breakpoint " + std::to_string(point.id) + " at " + placeText(pc));
            return true;
        }
    }
    return false;
}

void debuggerDataWritten(uint32_t address, uint8_t value) {
    // Must be read now, for the message: once the write has happened the old byte is gone.
    const uint8_t old = machine.memory[address & 0xFFFFu];
    for (Breakpoint& point : debugger.points) {
        if (point.watch && point.write && address >= point.address && address <= point.last &&
            conditionMet(point)) {
            ++point.hits;
            // The instruction is still running, so the stop is only noted. stopped is left alone
            // here; debuggerBefore sets it through requestStop when it finds stopAfter.
            debugger.stopAfter = true;
            debugger.stopReason = "watchpoint " + std::to_string(point.id) + ": " + placeText(address) +
                                  " written " + hex(old, 2) + " -> " + hex(value, 2) +
                                  " by the instruction at " + placeText(static_cast<uint32_t>(machine.PC));
            host.stopRequested = true;
            return;
        }
    }
}

void debuggerDataRead(uint32_t address, uint8_t value) {
    for (Breakpoint& point : debugger.points) {
        if (point.watch && point.read && address >= point.address && address <= point.last &&
            conditionMet(point)) {
            ++point.hits;
            // An instruction that reads and then writes one byte, such as INC (HL), can hit an
            // access watchpoint twice. Both hits are counted, and the write's reason replaces this
            // one.
            debugger.stopAfter = true;
            debugger.stopReason = "watchpoint " + std::to_string(point.id) + ": " + placeText(address) +
                                  " read " + hex(value, 2) + " by the instruction at " +
                                  placeText(static_cast<uint32_t>(machine.PC));
            host.stopRequested = true;
            return;
        }
    }
}
