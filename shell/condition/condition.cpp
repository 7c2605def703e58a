// Parsing and looking at the conditions of --until and --fail-if.
#include "shell/condition/condition.h"

#include <cctype>
#include <cstdio>

#include "machine/host.h"
#include "machine/machine.h"
#include "shell/condition/numberText.h"

namespace {

struct RegisterName {
    const char* name;
    ConditionRegister reg;
    size_t maxDigits;  // of its value in hex; 0 for a flag (0 or 1)
};

const RegisterName registerNames[] = {
    {"A", REGISTER_A, 2},          {"B", REGISTER_B, 2},          {"C", REGISTER_C, 2},
    {"D", REGISTER_D, 2},          {"E", REGISTER_E, 2},          {"H", REGISTER_H, 2},
    {"L", REGISTER_L, 2},          {"SP", REGISTER_SP, 4},        {"PC", REGISTER_PC, 4},
    {"flagZ", REGISTER_FLAG_Z, 0}, {"flagN", REGISTER_FLAG_N, 0}, {"flagH", REGISTER_FLAG_H, 0},
    {"flagC", REGISTER_FLAG_C, 0},
};

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(',', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A whole decimal number from 1 to 2147483647.
bool parsePasses(const std::string& text, int32_t& value) {
    return parseCount(text, value) && value >= 1;
}

// A name that a user may mean as a register: a pair (AF, BC, DE, HL), F, or a register in
// another case (sp, Flagz). Symbols are named freely, so this only changes which part of a bad
// term the message blames.
bool looksLikeARegister(const std::string& name) {
    std::string upper;
    for (char c : name) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const char* pair : {"AF", "BC", "DE", "HL", "F"}) {
        if (upper == pair) {
            return true;
        }
    }
    for (const RegisterName& r : registerNames) {
        std::string registerUpper;
        for (const char* c = r.name; *c != '\0'; ++c) {
            registerUpper += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        }
        if (upper == registerUpper) {
            return true;
        }
    }
    return false;
}

// A symbol name: no spaces or control bytes, and not beginning with a digit (an address without
// its 0x would otherwise be taken for a name).
bool isName(const std::string& text) {
    if (text.empty() || (text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// ADDRESS: 0x and 1-4 hex digits, or a name to resolve.
bool parseAddress(const std::string& text, ConditionTerm& term) {
    if (parseHex(text, 4, true, term.address)) {
        return true;
    }
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return false;
    }
    if (!isName(text)) {
        return false;
    }
    term.name = text;
    term.resolved = false;
    return true;
}

bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool bytesFit(const ConditionTerm& term) {
    return term.address + term.bytes.size() <= IMAGE_SIZE;
}

const char* registerName(ConditionRegister reg) {
    for (const RegisterName& r : registerNames) {
        if (r.reg == reg) {
            return r.name;
        }
    }
    return "?";
}

uint32_t registerValue(ConditionRegister reg) {
    const Machine& m = machine;
    switch (reg) {
        case REGISTER_A: return m.A;
        case REGISTER_B: return m.B;
        case REGISTER_C: return m.C;
        case REGISTER_D: return m.D;
        case REGISTER_E: return m.E;
        case REGISTER_H: return m.H;
        case REGISTER_L: return m.L;
        case REGISTER_SP: return static_cast<uint32_t>(m.SP) & 0xFFFFu;
        case REGISTER_PC: return static_cast<uint32_t>(m.PC) & 0xFFFFu;
        case REGISTER_FLAG_Z: return m.flagZ;
        case REGISTER_FLAG_N: return m.flagN;
        case REGISTER_FLAG_H: return m.flagH;
        case REGISTER_FLAG_C: return m.flagC;
        case REGISTER_COUNT: break;
    }
    return 0;
}

bool ranAt(uint32_t address) {
    const InstructionWatch& w = host.watch;
    for (int32_t i = 0; i < w.addressCount; ++i) {
        if (w.address[i] == address && w.addressRan[i]) {
            return true;
        }
    }
    return false;
}

bool termHolds(const ConditionTerm& term, int64_t stillPasses) {
    if (!term.resolved) {
        return false;  // a name never looked up names no address
    }
    switch (term.kind) {
        case TERM_BYTES:
            for (size_t i = 0; i < term.bytes.size(); ++i) {
                if (machine.memory[term.address + i] != term.bytes[i]) {
                    return false;
                }
            }
            return true;
        case TERM_STILL: return stillPasses >= term.stillPasses;
        case TERM_REGISTER: return registerValue(term.reg) == term.value;
        case TERM_RAN: return ranAt(term.address);
        case TERM_LDBB: return host.watch.ldbbRan;
    }
    return false;
}

std::string hexText(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// "0xC0A0", or "wResult (0xC0A0)" for an address given by a symbol.
std::string addressText(const ConditionTerm& term) {
    std::string address = "0x" + hexText(term.address, 4);
    return term.name.empty() ? address : term.name + " (" + address + ")";
}

}  // namespace

bool parseCondition(const std::string& text, Condition& condition, std::string& error) {
    condition = Condition{};
    condition.text = text;
    const std::string forms = "(ADDRESS=BYTE[,BYTE...], still=N, REGISTER=VALUE, pc=ADDRESS or ldbb)";
    for (const std::string& item : splitAtCommas(text)) {
        if (item.empty()) {
            return fail(error, "condition '" + text + "' has an empty term " + forms);
        }
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            if (item == "ldbb") {
                ConditionTerm term;
                term.kind = TERM_LDBB;
                term.text = item;
                condition.terms.push_back(term);
                continue;
            }
            if (condition.terms.empty() || condition.terms.back().kind != TERM_BYTES) {
                return fail(error, "condition '" + text + "': '" + item + "' is not a term " + forms);
            }
            ConditionTerm& bytes = condition.terms.back();
            uint32_t byte = 0;
            if (!parseHex(item, 2, false, byte)) {
                return fail(error, "condition '" + text + "': '" + item +
                                       "' is not a byte in hex (00 to FF, 0x optional)");
            }
            bytes.bytes.push_back(static_cast<uint8_t>(byte));
            bytes.text += "," + item;
            if (bytes.resolved && !bytesFit(bytes)) {
                return fail(error, "condition '" + text + "': the bytes run past 0xFFFF");
            }
            continue;
        }
        const std::string left = item.substr(0, equals);
        const std::string right = item.substr(equals + 1);
        ConditionTerm term;
        term.text = item;
        if (left == "still") {
            term.kind = TERM_STILL;
            if (!parsePasses(right, term.stillPasses)) {
                return fail(error, "condition '" + text + "': '" + right +
                                       "' is not a whole number from 1 to 2147483647");
            }
            condition.terms.push_back(term);
            continue;
        }
        if (left == "pc") {
            term.kind = TERM_RAN;
            if (!parseAddress(right, term)) {
                return fail(error, "condition '" + text + "': '" + right +
                                       "' is neither an address (0x0000 to 0xFFFF) nor a symbol name");
            }
            condition.terms.push_back(term);
            continue;
        }
        const RegisterName* reg = nullptr;
        for (const RegisterName& candidate : registerNames) {
            if (left == candidate.name) {
                reg = &candidate;
            }
        }
        if (reg != nullptr) {
            term.kind = TERM_REGISTER;
            term.reg = reg->reg;
            bool valid = reg->maxDigits == 0 ? (right == "0" || right == "1")
                                             : parseHex(right, reg->maxDigits, false, term.value);
            if (reg->maxDigits == 0) {
                term.value = right == "1" ? 1 : 0;
            }
            if (!valid) {
                return fail(error,
                            "condition '" + text + "': " + left + " '" + right + "' is not " +
                                (reg->maxDigits == 0   ? std::string("0 or 1")
                                 : reg->maxDigits == 2 ? std::string("a byte in hex (00 to FF, 0x optional)")
                                                       : std::string("0000 to FFFF in hex (0x optional)")));
            }
            condition.terms.push_back(term);
            continue;
        }
        term.kind = TERM_BYTES;
        if (!parseAddress(left, term)) {
            return fail(error, "condition '" + text + "': '" + left + "' is neither an address (0x0000 to " +
                                   "0xFFFF) nor a register (A B C D E H L SP PC flagZ flagN flagH flagC) " +
                                   "nor a symbol name");
        }
        uint32_t byte = 0;
        if (!parseHex(right, 2, false, byte)) {
            if (looksLikeARegister(left)) {
                return fail(error, "condition '" + text + "': '" + left +
                                       "' is not a register here (they are A B C D E H L SP PC flagZ flagN "
                                       "flagH flagC: no pairs, no F)");
            }
            return fail(error, "condition '" + text + "': '" + right +
                                   "' is not a byte in hex (00 to FF, 0x optional)");
        }
        term.bytes.push_back(static_cast<uint8_t>(byte));
        condition.terms.push_back(term);
    }
    return true;
}

bool isConditionWord(const std::string& name) {
    for (const RegisterName& r : registerNames) {
        if (name == r.name) {
            return true;
        }
    }
    return name == "pc" || name == "still";
}

bool resolveConditionNames(Condition& condition, const SymbolTable* symbols, std::string& error) {
    for (ConditionTerm& term : condition.terms) {
        if (term.resolved) {
            continue;
        }
        if (symbols == nullptr) {
            uint32_t digits = 0;
            return fail(error, "condition '" + condition.text + "': '" + term.name + "' is a name" +
                                   (parseHex(term.name, 4, false, digits) ? " (an address needs 0x)" : "") +
                                   ", and names need --symbols FILE");
        }
        auto found = symbols->address.find(term.name);
        if (found == symbols->address.end()) {
            return fail(error, "condition '" + condition.text + "': no symbol '" + term.name + "'");
        }
        term.address = found->second;
        if (term.kind == TERM_BYTES && !bytesFit(term)) {
            return fail(error, "condition '" + condition.text + "': the bytes from " + addressText(term) +
                                   " run past 0xFFFF");
        }
        term.resolved = true;
    }
    return true;
}

bool watchConditionInstructions(const std::vector<Condition>& conditions, std::string& error) {
    InstructionWatch watch;
    for (const Condition& condition : conditions) {
        for (const ConditionTerm& term : condition.terms) {
            if (term.kind == TERM_LDBB) {
                watch.ldbb = true;
            }
            if (term.kind != TERM_RAN) {
                continue;
            }
            bool known = false;
            for (int32_t i = 0; i < watch.addressCount; ++i) {
                known = known || watch.address[i] == term.address;
            }
            if (known) {
                continue;
            }
            if (watch.addressCount == MAX_WATCHED_ADDRESSES) {
                return fail(error, "at most " + std::to_string(MAX_WATCHED_ADDRESSES) +
                                       " different pc= addresses can be watched");
            }
            watch.address[watch.addressCount++] = term.address;
        }
    }
    watch.active = watch.ldbb || watch.addressCount > 0;
    host.watch = watch;
    return true;
}

void clearWatchedInstructions() {
    InstructionWatch& w = host.watch;
    w.ldbbRan = false;
    for (bool& ran : w.addressRan) {
        ran = false;
    }
}

bool conditionHolds(const Condition& condition, int64_t stillPasses) {
    for (const ConditionTerm& term : condition.terms) {
        if (!termHolds(term, stillPasses)) {
            return false;
        }
    }
    return true;
}

std::string conditionFindings(const Condition& condition, int64_t stillPasses) {
    std::string text;
    for (const ConditionTerm& term : condition.terms) {
        if (!text.empty()) {
            text += "; ";
        }
        switch (term.kind) {
            case TERM_BYTES:
                text += addressText(term) + " held ";
                for (size_t i = 0; i < term.bytes.size(); ++i) {
                    text += (i > 0 ? "," : "") + hexText(machine.memory[term.address + i], 2);
                }
                break;
            case TERM_STILL:
                text += "the picture had not changed for " + std::to_string(stillPasses) + " passes";
                break;
            case TERM_REGISTER: {
                uint32_t value = registerValue(term.reg);
                bool flag = term.reg >= REGISTER_FLAG_Z;
                text += std::string(registerName(term.reg)) + " held " +
                        (flag ? std::to_string(value)
                              : "0x" + hexText(value,
                                               term.reg == REGISTER_SP || term.reg == REGISTER_PC ? 4 : 2));
                break;
            }
            case TERM_RAN:
                text += std::string("an instruction at ") + addressText(term) +
                        (ranAt(term.address) ? " ran" : " did not run");
                break;
            case TERM_LDBB: text += host.watch.ldbbRan ? "LD B,B ran" : "LD B,B did not run"; break;
        }
    }
    return text;
}
