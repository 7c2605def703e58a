// The profiler and coverage, fed before and after each instruction by the instruction hooks.
#include "shell/debug/profile.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "cpu/opcodes.h"
#include "machine/host.h"
#include "machine/machine.h"

namespace {

// Counts instructions and cycles per address and function, keeps a shadow stack of calls, marks
// the bytes that ran and prints the results. An instruction goes through profileBefore and then
// profileAfter, or through profileInstruction alone; both ways end in afterInstruction, which
// opens frames with enter and closes them through profileReturn. Costs wait in ownInstructions and
// ownCycles, so finishProfile must run before the cost writers. Quick coverage is a separate way
// in: startQuickCoverage hooks coverageReached into host, and coveragePassEnded puts changed
// addresses back in its map.
bool isVector(uint32_t pc) {
    return pc == 0x40 || pc == 0x48 || pc == 0x50 || pc == 0x58 || pc == 0x60;
}

uint32_t currentFunction(const Profile& p) {
    return p.stack.empty() ? NO_FUNCTION : p.stack.back().function;
}

// The costs at pc kept since it last ran in another function go to that function's entry, its
// exclusive cost and the address's total.
void flushOwnCost(Profile& p, uint32_t pc) {
    const uint64_t n = p.ownInstructions[pc];
    if (n != 0) {
        const uint64_t cost = p.ownCycles[pc];
        const uint32_t function = p.functionAt[pc];
        // The key needs 64 bits: function 0x0150 at pc 0x0153 gives 0x01500153, but NO_FUNCTION
        // gives 0x100000153.
        auto& here = p.inFunction[(static_cast<uint64_t>(function) << 16) + pc];
        here.first += n;
        here.second += cost;
        FunctionCost& own = p.functions[function];
        own.instructions += n;
        own.cycles += cost;
        p.instructions[pc] += n;
        p.cycles[pc] += cost;
        // Zeroed so that a later flush of the same address adds nothing twice.
        p.ownInstructions[pc] = 0;
        p.ownCycles[pc] = 0;
    }
}

void enter(Profile& p, uint32_t function, uint32_t site, int32_t sp) {
    // Read before the push, after which currentFunction would give the callee itself.
    const uint32_t caller = currentFunction(p);
    p.stack.push_back(CallFrame{function, site, sp, p.totalCycles, p.totalInstructions});
    p.functions[function].calls += 1;
    p.arcs[{caller, site}][function].count += 1;
}

// The stack must not be empty. Inclusive cost is the growth of the totals since enter noted them,
// so nothing has to be added to the outer frames while the callee runs.
void leave(Profile& p) {
    const CallFrame frame = p.stack.back();
    p.stack.pop_back();
    const uint64_t instructions = p.totalInstructions - frame.startInstructions;
    const uint64_t cycles = p.totalCycles - frame.startCycles;
    // A function that is still further down the stack (recursion) counts its inclusive cost once,
    // at its outermost frame.
    bool outermost = true;
    // If a function calls itself, with 30 cycles inside and 100 in the outer frame, the inner
    // leave adds nothing here and the outer one adds 100.
    for (const CallFrame& below : p.stack) {
        outermost = outermost && below.function != frame.function;
    }
    FunctionCost& cost = p.functions[frame.function];
    if (outermost) {
        cost.inclusiveInstructions += instructions;
        cost.inclusiveCycles += cycles;
    }
    // With the frame popped, currentFunction is the caller again, so this is the arc whose count
    // enter raised. Recursive frames add their cost here too, unlike in the function's inclusive
    // total.
    CallArc& arc = p.arcs[{currentFunction(p), frame.site}][frame.function];
    arc.instructions += instructions;
    arc.cycles += cycles;
}

std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

double share(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

void profileBefore(Profile& p, uint32_t pc) {
    // A jump or call to a vector leaves expectedPC equal to pc and is not taken for an interrupt.
    // The SP test wants exactly one pushed address: expected 0xFFFE and now 0xFFFC gives 0, and
    // the mask keeps this true when SP wraps below 0x0000.
    if (p.counting && p.expectedPC >= 0 && pc != static_cast<uint32_t>(p.expectedPC) && isVector(pc) &&
        ((machine.SP - p.expectedSP + 2) & 0xFFFF) == 0) {
        enter(p, pc, static_cast<uint32_t>(p.expectedPC), machine.SP);
    }
    // Called again for the same instruction (a stop before it, then the resume) it sees no entry.
    p.expectedPC = static_cast<int32_t>(pc);
    p.expectedSP = machine.SP;
    p.spBefore = machine.SP;
    p.opcodeBefore = machine.memory[pc & 0xFFFFu];
}

namespace {

void afterInstruction(Profile& p, uint32_t pc, int64_t cycles, int64_t passes, int32_t sp, uint32_t next);

}  // namespace

void profileInstruction(Profile& p, uint32_t pc, uint8_t opcode, int32_t spBefore, int64_t cycles,
                        int64_t passes, int32_t spAfter, uint32_t next) {
    // As profileBefore, with SP before the instruction given.
    if (p.counting && p.expectedPC >= 0 && pc != static_cast<uint32_t>(p.expectedPC) && isVector(pc) &&
        ((spBefore - p.expectedSP + 2) & 0xFFFF) == 0) {
        enter(p, pc, static_cast<uint32_t>(p.expectedPC), spBefore);
    }
    // Stands in for what profileBefore would have stored, since afterInstruction takes the opcode
    // and the earlier SP from the profile.
    p.spBefore = spBefore;
    p.opcodeBefore = opcode;
    afterInstruction(p, pc, cycles, passes, spAfter, next);
}

// Needs profileBefore to have run for this same instruction; the SP and PC read here are those the
// instruction left behind.
void profileAfter(Profile& p, uint32_t pc, int32_t cycles, int32_t passes) {
    afterInstruction(p, pc, cycles, passes, machine.SP, static_cast<uint32_t>(machine.PC) & 0xFFFFu);
}

namespace {

void afterInstruction(Profile& p, uint32_t pc, int64_t cycles, int64_t passes, int32_t sp, uint32_t next) {
    // The opcode as it was read: an instruction may switch the bank it stands in, or overwrite itself.
    const uint8_t op = p.opcodeBefore;
    const OpcodeRow& row = opcodeRows[op];
    for (uint32_t i = 0; i < row.length; ++i) {
        // The mask wraps an instruction that starts at 0xFFFF on to 0x0000. This marking comes
        // before the counting test, so coverage works without costs.
        p.ran[(pc + i) & 0xFFFFu] = 1;
    }
    if (!p.counting) {
        return;
    }
    const auto n = static_cast<uint64_t>(passes);
    const auto cost = static_cast<uint64_t>(cycles);
    // The totals grow before any frame is opened or closed: a CALL's own cost stays outside its
    // callee's inclusive cost, while a RET's cost falls within the function it ends.
    p.totalInstructions += n;
    p.totalCycles += cost;
    const uint32_t function = currentFunction(p);
    if (p.functionAt[pc] != function) {
        // Flush before functionAt changes, because the waiting costs are booked to the function it
        // still names.
        flushOwnCost(p, pc);
        p.functionAt[pc] = function;
    }
    p.ownInstructions[pc] += n;  // summed into instructions, inFunction and functions when flushed
    p.ownCycles[pc] += cost;
    // A taken CALL at 0x0200 to 0x4000 moves SP from 0xFFFE to 0xFFFC and next is not 0x0203, so a
    // frame opens. A conditional call not taken leaves SP alone and fails the first test; a call
    // to the address right after itself fails the second and opens none.
    if (row.flow == FLOW_CALL && ((p.spBefore - sp - 2) & 0xFFFF) == 0 &&
        next != ((pc + row.length) & 0xFFFFu)) {
        enter(p, next, pc, sp);
    } else if (row.flow == FLOW_RETURN) {
        profileReturn(p, sp);
    }
    p.expectedPC = static_cast<int32_t>(next);
    p.expectedSP = sp;
}

}  // namespace

void profileCall(Profile& p, uint32_t site, uint32_t function, int32_t sp) {
    // The site comes first in profileCall but second in enter, so the two are swapped here.
    enter(p, function, site, sp);
}

void profileReturn(Profile& p, int32_t sp) {
    // A frame entered at SP 0xFFFC closes once SP is 0xFFFE. A conditional return not taken leaves
    // SP no higher than the frame's, which stays open; a return from further up closes each inner
    // frame it passes.
    while (!p.stack.empty() && p.stack.back().SP < sp) {
        leave(p);
    }
}

namespace {

Profile* quickCoverage = nullptr;
bool banksSwitch = false;      // the ROM has a bank beyond 1 to switch in at 0x4000
std::vector<uint8_t> romSeen;  // the ROM area as the marks were made (see coveragePassEnded)

bool coverageReached(uint32_t pc) {
    Profile& p = *quickCoverage;
    const OpcodeRow& row = opcodeRows[machine.memory[pc & 0xFFFFu]];
    for (uint32_t i = 0; i < row.length; ++i) {
        p.ran[(pc + i) & 0xFFFFu] = 1;
    }
    if (pc < 0x4000 || !banksSwitch || row.length == 3) {
        p.unmarked[pc & 0xFFFFu] = 0;
    }
    return false;  // never a stop
}

}  // namespace

void startQuickCoverage(Profile& p) {
    p.unmarked.assign(0x10000, 0);
    std::fill(p.unmarked.begin(), p.unmarked.begin() + 0x8000, 1);
    banksSwitch = false;
    for (int32_t bank = 2; bank < ROM_BANK_COUNT; ++bank) {
        banksSwitch = banksSwitch || machine.romBank[bank] != nullptr;
    }
    // An instruction at 0xFFFE or 0xFFFF marks bytes from 0x0000 on: those addresses stay, since
    // whatever stands there may change.
    p.unmarked[0xFFFE] = p.unmarked[0xFFFF] = 1;
    romSeen.assign(machine.memory, machine.memory + 0x8000);
    quickCoverage = &p;
    // The host keeps a bare pointer into the vector, so the profile must stay alive and unmarked
    // must not be resized while the map is in use.
    host.breakMap = p.unmarked.data();
    host.breakReached = coverageReached;
}

void coveragePassEnded(Profile& p) {
    if (quickCoverage != &p) {
        return;
    }
    const uint32_t end = banksSwitch ? 0x4000 : 0x8000;  // a switched bank's addresses stay anyway
    // A pass that changed nothing ends here, without the byte-by-byte walk.
    if (std::memcmp(romSeen.data(), machine.memory, end) == 0) {
        return;
    }
    for (uint32_t at = 0; at < end; ++at) {
        if (romSeen[at] != machine.memory[at]) {
            // The copy follows the change, so the same byte does not put its addresses back again
            // at the next pass.
            romSeen[at] = machine.memory[at];
            // A change at 0x0150 puts back 0x0150, 0x014F and 0x014E, the starts from which up to
            // three bytes reach it; back <= at keeps the subtraction from going below 0x0000.
            for (uint32_t back = 0; back < 3 && back <= at; ++back) {
                p.unmarked[at - back] = 1;  // the instructions that may stand on this byte
            }
        }
    }
}

void finishProfile(Profile& p) {
    while (!p.stack.empty()) {
        leave(p);
    }
    for (uint32_t pc = 0; pc < 0x10000; ++pc) {
        flushOwnCost(p, pc);
    }
    // Looking up NO_FUNCTION creates its entry even if no code ran outside a call, so the writers
    // list the program with the whole run as its inclusive cost.
    FunctionCost& program = p.functions[NO_FUNCTION];
    program.inclusiveInstructions = p.totalInstructions;
    program.inclusiveCycles = p.totalCycles;
}

std::string functionName(uint32_t function, const AddressNames* names) {
    if (function == NO_FUNCTION) {
        return "(program)";
    }
    if (names != nullptr && !names->empty()) {
        // The entry before upper_bound is the last name at or below the address. With a symbol at
        // 0x0150, 0x0164 becomes its name and "+20", in decimal; from a distance of 0x1000 on, the
        // bare address is used.
        auto after = names->upper_bound(function);
        if (after != names->begin()) {
            auto at = std::prev(after);
            if (at->first == function) {
                return at->second;
            }
            if (function - at->first < 0x1000) {
                return at->second + "+" + std::to_string(function - at->first);
            }
        }
    }
    return hex4(function);
}

bool writeProfileText(FILE* file, const Profile& p, const uint8_t* memory, const AddressNames* names) {
    std::fprintf(file, "%" PRIu64 " instructions, %" PRIu64 " cycles\n\n", p.totalInstructions,
                 p.totalCycles);
    std::vector<std::pair<uint32_t, FunctionCost>> functions(p.functions.begin(), p.functions.end());
    // The copy comes from a map ordered by address, and the stable sort keeps that order among
    // functions with equal cycles.
    std::stable_sort(functions.begin(), functions.end(),
                     [](const auto& a, const auto& b) { return a.second.cycles > b.second.cycles; });
    std::fprintf(file, "Functions, by exclusive cycles:\n");
    std::fprintf(file, "%12s %6s %12s %6s %12s %8s  %s\n", "cycles", "%", "inclusive", "%", "instructions",
                 "calls", "function");
    for (const auto& [function, cost] : functions) {
        std::fprintf(file, "%12" PRIu64 " %6.2f %12" PRIu64 " %6.2f %12" PRIu64 " %8" PRIu64 "  %s\n",
                     cost.cycles, share(cost.cycles, p.totalCycles), cost.inclusiveCycles,
                     share(cost.inclusiveCycles, p.totalCycles), cost.instructions, cost.calls,
                     functionName(function, names).c_str());
    }
    std::vector<uint32_t> addresses;
    for (uint32_t a = 0; a < 0x10000; ++a) {
        if (p.instructions[a] > 0) {
            addresses.push_back(a);
        }
    }
    std::stable_sort(addresses.begin(), addresses.end(),
                     [&p](uint32_t a, uint32_t b) { return p.cycles[a] > p.cycles[b]; });
    std::fprintf(file, "\nAddresses, by cycles:\n");
    std::fprintf(file, "%12s %6s %12s  %-8s %-20s %s\n", "cycles", "%", "instructions", "address", "function",
                 "instruction");
    for (uint32_t a : addresses) {
        // Code shared by several functions gets one row with its cost in all of them, under the
        // function it last ran in.
        std::fprintf(file, "%12" PRIu64 " %6.2f %12" PRIu64 "  %-8s %-20s %s\n", p.cycles[a],
                     share(p.cycles[a], p.totalCycles), p.instructions[a], hex4(a).c_str(),
                     functionName(p.functionAt[a], names).c_str(),
                     disassemble(memory, a, names).text.c_str());
    }
    // The prints above go unchecked because the stream's error flag stays set; the flush brings
    // out failures still waiting in the buffer.
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}

bool writeCallgrind(FILE* file, const Profile& p, const AddressNames* names, const std::string& romName) {
    std::fprintf(file, "# callgrind format\nversion: 1\ncreator: pelmora\npositions: instr\n");
    std::fprintf(file, "events: Instructions Cycles\n");
    std::fprintf(file, "summary: %" PRIu64 " %" PRIu64 "\n\n", p.totalInstructions, p.totalCycles);
    std::fprintf(file, "ob=%s\nfl=%s\n", romName.c_str(), romName.c_str());
    // Ordered by key, one function's addresses stand together: those of 0x0150 run from 0x01500000
    // to 0x0150FFFF, which the loop below walks from lower_bound.
    const std::map<uint64_t, std::pair<uint64_t, uint64_t>> costs(p.inFunction.begin(), p.inFunction.end());
    for (const auto& [function, cost] : p.functions) {
        std::fprintf(file, "fn=%s\n", functionName(function, names).c_str());
        const uint64_t first = static_cast<uint64_t>(function) << 16;
        for (auto at = costs.lower_bound(first); at != costs.end() && at->first < first + 0x10000; ++at) {
            std::fprintf(file, "0x%04X %" PRIu64 " %" PRIu64 "\n", static_cast<uint32_t>(at->first & 0xFFFF),
                         at->second.first, at->second.second);
        }
        for (const auto& [from, callees] : p.arcs) {
            // No arc is lost by this filter: a caller is either a function that enter gave an
            // entry or NO_FUNCTION, which finishProfile adds.
            if (from.first != function) {
                continue;
            }
            for (const auto& [callee, arc] : callees) {
                std::fprintf(file, "cfn=%s\ncalls=%" PRIu64 " 0x%04X\n0x%04X %" PRIu64 " %" PRIu64 "\n",
                             functionName(callee, names).c_str(), arc.count, callee, from.second,
                             arc.instructions, arc.cycles);
            }
        }
    }
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}

bool writeCoverage(FILE* file, const Profile& p, const uint8_t* memory, const AddressNames* names) {
    std::fprintf(file, "# ROM addresses run (0x0000-0x7FFF; the bank switched in at 0x4000 is not told)\n");
    uint32_t total = 0;
    for (uint32_t a = 0; a < 0x8000; ++a) {
        if (!p.ran[a]) {
            continue;
        }
        uint32_t end = a;
        while (end + 1 < 0x8000 && p.ran[end + 1]) {
            ++end;
        }
        std::fprintf(file, "%s-%s\n", hex4(a).c_str(), hex4(end).c_str());
        total += end - a + 1;
        // The loop's own step then moves past the range, to a byte already known not to have run
        // or to 0x8000.
        a = end;
    }
    std::fprintf(file, "# %u of 32768 bytes run\n", total);
    if (names != nullptr) {
        // The last symbol's bytes end where the ROM's fill (0x00 or 0xFF to its end) begins.
        uint32_t filled = 0x8000;
        while (filled > 0 && (memory[filled - 1] == 0x00 || memory[filled - 1] == 0xFF)) {
            --filled;
        }
        std::fprintf(file, "# symbol, address, bytes run of its bytes (up to the next symbol), share\n");
        for (auto at = names->begin(); at != names->end() && at->first < 0x8000; ++at) {
            auto next = std::next(at);
            uint32_t end = next == names->end() || next->first > 0x8000 ? 0x8000 : next->first;
            // Only a symbol that starts before the fill is cut short; one that starts inside it
            // keeps its full length, so size is never 0.
            if (end > filled && at->first < filled) {
                end = filled;
            }
            uint32_t run = 0;
            for (uint32_t a = at->first; a < end; ++a) {
                run += p.ran[a] ? 1 : 0;
            }
            const uint32_t size = end - at->first;
            std::fprintf(file, "%s %s %u/%u %.1f%%\n", at->second.c_str(), hex4(at->first).c_str(), run, size,
                         share(run, size));
        }
    }
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}

AddressNames addressNames(const std::map<std::string, uint32_t>& symbols) {
    AddressNames names;
    auto startsWith = [](const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; };
    // The first pass takes the program's names and the second the s__ ones, which find their place
    // taken if the address already has a name. Within a pass the map's order decides: of "main"
    // and "start" at one address, "main" stays.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, address] : symbols) {
            if (startsWith(name, "l__") || startsWith(name, ".__.")) {
                continue;
            }
            if (startsWith(name, "s__") == (pass == 1)) {
                // Only the low 16 bits count, so symbols at 0x14000 and 0x4000 compete for one
                // name.
                names.emplace(address & 0xFFFFu, name);  // keeps a name already there
            }
        }
    }
    return names;
}
