// Parsing and looking at the conditions of --until and --fail-if, and the watch on instructions and
// data accesses that their watch terms need.
#include "shell/condition/condition.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "machine/host.h"
#include "machine/machine.h"
#include "shell/condition/numberText.h"

// CONDITION-FORMS: the one table of the language's forms. The parser below reads each form; the
// messages, --help (and so the manual page) and docs/ci.md are made from this table.
const ConditionForm conditionForms[] = {
    {"ADDRESS=BYTE[,BYTE...]", "memory from ADDRESS holds these bytes", false},
    {"ADDRESS[&MASK]OP BYTE[|BYTE...]",
     "the byte at ADDRESS, ANDed with MASK, is one of the BYTEs (=) or none of them (!=), or is below "
     "(<) or above (>) the one BYTE",
     false},
    {"REGISTER[&MASK]OP VALUE[|VALUE...]",
     "the same for a register: A B C D E H L (a byte), BC DE HL AF SP PC (16 bits; AF with the flags "
     "packed as PUSH AF packs them), flagZ flagN flagH flagC (0 or 1)",
     false},
    {"still=N", "the picture has not changed for N passes", false},
    {"serial~TEXT",
     "the serial bytes sent so far contain TEXT; \\n \\r \\t \\\\ \\, and \\xHH (any byte) are "
     "escapes",
     false},
    {"pc=ADDRESS", "an instruction at ADDRESS ran", true},
    {"ldbb", "LD B,B ran (the customary software breakpoint)", true},
    {"write=ADDRESS[-ADDRESS]", "an instruction wrote data in that range", true},
    {"read=ADDRESS[-ADDRESS]", "an instruction read data in that range", true},
};
// Taken from the array itself, so a new row is counted without another edit. The sizeof needs the
// complete array, so this has to stay in the same file as the definition.
const size_t conditionFormCount = sizeof conditionForms / sizeof conditionForms[0];

// The rules every form shares, after the table.
static const char* const conditionRules[] = {
    "Terms are separated by commas and all must hold. OP is =, !=, < or >.",
    "ADDRESS is 0x and 1-4 hex digits, an I/O register's name (P1 SB SC DIV TIMA TMA TAC IF NR10-NR52 "
    "LCDC STAT SCY SCX LY LYC DMA BGP OBP0 OBP1 WY WX IE) or a symbol from --symbols (C names "
    "carry SDCC's '_'); BYTE, MASK and VALUE are hex, 0x optional.",
    "A condition with a watch term (pc=, ldbb, write=, read=) is looked at right after each "
    "instruction its watch terms see, and a run stops there, mid-frame; the others are looked at "
    "after each pass.",
};

// Names are matched exactly, in upper case. parseAddress looks here before it takes a word for a
// symbol, so a symbol spelled like one of these rows cannot be reached by its name.
const IoRegisterName ioRegisterNames[] = {
    {"P1", P1},       {"SB", SB},       {"SC", SC},       {"DIV", DIV},     {"TIMA", TIMA},
    {"TMA", TMA},     {"TAC", TAC},     {"IF", IF},       {"NR10", 0xFF10}, {"NR11", 0xFF11},
    {"NR12", 0xFF12}, {"NR13", 0xFF13}, {"NR14", 0xFF14}, {"NR21", 0xFF16}, {"NR22", 0xFF17},
    {"NR23", 0xFF18}, {"NR24", 0xFF19}, {"NR30", 0xFF1A}, {"NR31", 0xFF1B}, {"NR32", 0xFF1C},
    {"NR33", 0xFF1D}, {"NR34", 0xFF1E}, {"NR41", 0xFF20}, {"NR42", 0xFF21}, {"NR43", 0xFF22},
    {"NR44", 0xFF23}, {"NR50", 0xFF24}, {"NR51", 0xFF25}, {"NR52", 0xFF26}, {"LCDC", LCDC},
    {"STAT", STAT},   {"SCY", SCY},     {"SCX", SCX},     {"LY", LY},       {"LYC", LYC},
    {"DMA", DMA},     {"BGP", BGP},     {"OBP0", OBP0},   {"OBP1", OBP1},   {"WY", WY},
    {"WX", WX},       {"IE", IE},
};
// Bounds the loop in findIoRegister and follows the table when rows are added.
const size_t ioRegisterNameCount = sizeof ioRegisterNames / sizeof ioRegisterNames[0];

namespace {

// One row ties a spelling to the value it reads. maxDigits serves both directions: it limits the
// hex digits accepted for a value or mask, and it sets the printed width in conditionFindings, so
// 5 shows as 0x05 for A and as 0x0005 for HL.
struct RegisterName {
    const char* name;
    ConditionRegister reg;
    size_t maxDigits;  // of its value in hex; 0 for a flag (0 or 1)
};

// The order of the rows does not matter for lookup, since whole names are compared, but registerOf
// falls back to the first one. A register added here also needs a case in registerValue, or its
// terms would compare against 0.
const RegisterName registerNames[] = {
    {"A", REGISTER_A, 2},          {"B", REGISTER_B, 2},          {"C", REGISTER_C, 2},
    {"D", REGISTER_D, 2},          {"E", REGISTER_E, 2},          {"H", REGISTER_H, 2},
    {"L", REGISTER_L, 2},          {"SP", REGISTER_SP, 4},        {"PC", REGISTER_PC, 4},
    {"flagZ", REGISTER_FLAG_Z, 0}, {"flagN", REGISTER_FLAG_N, 0}, {"flagH", REGISTER_FLAG_H, 0},
    {"flagC", REGISTER_FLAG_C, 0}, {"BC", REGISTER_BC, 4},        {"DE", REGISTER_DE, 4},
    {"HL", REGISTER_HL, 4},        {"AF", REGISTER_AF, 4},
};

// The words of the language that are not registers.
const char* const conditionKeywords[] = {"pc", "still", "ldbb", "write", "read", "serial"};

// The match is exact and case-sensitive: C is a register while c is left to be read as a symbol
// name. Returns null when there is no such register, which parseCondition takes as the sign to
// read an address instead.
const RegisterName* findRegister(const std::string& name) {
    for (const RegisterName& r : registerNames) {
        if (name == r.name) {
            return &r;
        }
    }
    return nullptr;
}

// Returns null for a word that is no I/O register; callers then go on to other readings of it.
const IoRegisterName* findIoRegister(const std::string& name) {
    for (size_t i = 0; i < ioRegisterNameCount; ++i) {
        if (name == ioRegisterNames[i].name) {
            return &ioRegisterNames[i];
        }
    }
    return nullptr;
}

// The pieces between commas; a backslash keeps the character after it in the piece (serial~a\,b).
std::vector<std::string> splitAtCommas(const std::string& text) {
    // Starting with one empty piece means that an empty text gives one empty piece, and "a," gives
    // "a" and "". parseCondition rejects both as an empty term instead of passing over them.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            // Both characters are kept, backslash included, because decodeSerialText undoes the
            // escapes later. So serial~a\,b,ldbb splits into serial~a\,b and ldbb. A backslash at
            // the very end has nothing to protect and is added like any other character.
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == ',') {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

// A whole decimal number from 1 to 2147483647.
bool parsePasses(const std::string& text, int32_t& value) {
    // The lower bound is tested only after the parse has succeeded. It rules out 0, which would
    // hold at once whatever the picture did.
    return parseCount(text, value) && value >= 1;
}

std::string upperCase(const std::string& text) {
    std::string upper;
    for (char c : text) {
        // The cast to unsigned char is required: toupper is undefined for negative values, which a
        // plain char can have for bytes above 0x7F.
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// A name that a user may mean as a register: F, or a register in another case (sp, Flagz, hl).
// Symbols are named freely, so this only changes which part of a bad term the message blames.
bool looksLikeARegister(const std::string& name) {
    const std::string upper = upperCase(name);
    // F has no row in the table, because the flags are read through AF or one by one, so it needs
    // its own test here.
    if (upper == "F") {
        return true;
    }
    for (const RegisterName& r : registerNames) {
        if (upper == upperCase(r.name)) {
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
    // Going through unsigned char lets bytes from 0x80 up pass, so names in UTF-8 are accepted.
    // With a signed char they would be negative and fail the test against the space.
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// ADDRESS: 0x and 1-4 hex digits, an I/O register's name, or a name to resolve into address (or,
// for the second address of a range, lastAddress).
bool parseAddress(const std::string& text, ConditionTerm& term, bool last = false) {
    // Picks the end of the range to fill, so one function serves both addresses of write= and
    // read=.
    uint32_t& address = last ? term.lastAddress : term.address;
    if (parseHex(text, 4, true, address)) {
        return true;
    }
    if (const IoRegisterName* io = findIoRegister(text)) {
        address = io->address;
        return true;
    }
    // Text that begins with 0x but did not parse above is a bad address, such as 0x12345 or 0xZZ.
    // Rejecting it here gives an error at once; otherwise the I/O lookup and the name test would
    // be the last word on it.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return false;
    }
    if (!isName(text)) {
        return false;
    }
    (last ? term.lastName : term.name) = text;
    // Marks the whole term as waiting for resolveConditionNames, even when just one end of a range
    // is a name. Until then the address is not usable and termHolds answers false.
    term.resolved = false;
    return true;
}

// Returns false in every case, so a parser can set its message and give up in one return
// statement.
bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

// The sum is one past the last byte, so reaching IMAGE_SIZE exactly still fits. termHolds and
// conditionFindings index memory without a bounds check and rely on this having been tested.
bool bytesFit(const ConditionTerm& term) {
    return term.address + term.bytes.size() <= IMAGE_SIZE;
}

// The way back from the enum to the table row, used for the name and width in conditionFindings.
// The first row is returned for a value without a row, so that the reference is always valid.
const RegisterName& registerOf(ConditionRegister reg) {
    for (const RegisterName& r : registerNames) {
        if (r.reg == reg) {
            return r;
        }
    }
    return registerNames[0];
}

// Reads the machine as it is at the moment of the call, so a look in the middle of a frame sees
// the values of that moment.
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
        // SP and PC are cut to 16 bits here, so that they compare against values of up to four hex
        // digits.
        case REGISTER_SP: return static_cast<uint32_t>(m.SP) & 0xFFFFu;
        case REGISTER_PC: return static_cast<uint32_t>(m.PC) & 0xFFFFu;
        case REGISTER_FLAG_Z: return m.flagZ;
        case REGISTER_FLAG_N: return m.flagN;
        case REGISTER_FLAG_H: return m.flagH;
        case REGISTER_FLAG_C: return m.flagC;
        // The first register of a pair is the high byte: B = 0x12 and C = 0x34 give 0x1234.
        case REGISTER_BC: return static_cast<uint32_t>(m.B) << 8 | m.C;
        case REGISTER_DE: return static_cast<uint32_t>(m.D) << 8 | m.E;
        case REGISTER_HL: return static_cast<uint32_t>(m.H) << 8 | m.L;
        case REGISTER_AF: return static_cast<uint32_t>(m.A) << 8 | packedFlags(m);
        // Listed so that the switch names this enumerator too; it is no register and ends in the 0
        // below.
        case REGISTER_COUNT: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The watch on data accesses (write=, read=) and the stop at watched instructions.

struct DataRange {
    uint32_t first;
    uint32_t last;
    bool write;  // else a read
    bool hit;    // during the pass
};

// What the two observers below share. The next pointers keep the chain to whoever observed before,
// and null means there was nobody. stopped and stopInstruction describe a stop caused by a data
// access; a stop at an instruction is kept in host.watch instead.
struct DataWatch {
    std::vector<DataRange> ranges;
    void (*nextWritten)(uint32_t, uint8_t) = nullptr;  // the observer that was there before
    void (*nextRead)(uint32_t, uint8_t) = nullptr;
    bool stopAtHits = false;
    bool stopped = false;  // the watch asked the frame to stop
    uint32_t stopInstruction = 0;
};
DataWatch dataWatch;
// The watched pc= addresses as a map (InstructionWatch::addressMap).
std::vector<uint8_t> watchedAddresses;

// The transcript that serial~ terms search. It is only added to until clearSerialTranscript, and
// each term remembers in serialSeen how much of it has been searched.
std::string serialBytes;

void noteAccess(uint32_t address, bool write) {
    DataWatch& w = dataWatch;
    // Goes through all the ranges without leaving at the first match, because ranges of different
    // terms may overlap. With 0xC000-0xC00F and 0xC00F watched for writes, one write to 0xC00F has
    // to mark both, or the second term would miss it.
    for (DataRange& range : w.ranges) {
        if (range.write == write && address >= range.first && address <= range.last) {
            range.hit = true;
            // Marking the range is independent of stopping: without stopAtHits the hit is only
            // recorded, for a look after the pass.
            if (w.stopAtHits) {
                w.stopped = true;
                w.stopInstruction = static_cast<uint32_t>(machine.PC) & 0xFFFFu;
                // Asks the host to stop; the flag is only a request, and this function returns to
                // the access in progress.
                host.stopRequested = true;
            }
        }
    }
}

void watchedDataWritten(uint32_t address, uint8_t value) {
    // The earlier observer is called first and with the same arguments, so hanging a watch in
    // front of it takes nothing away from it.
    if (dataWatch.nextWritten != nullptr) {
        dataWatch.nextWritten(address, value);
    }
    noteAccess(address, true);
}

void watchedDataRead(uint32_t address, uint8_t value) {
    // The same chain as for writes, with its own pointer, since the two hooks are installed
    // independently.
    if (dataWatch.nextRead != nullptr) {
        dataWatch.nextRead(address, value);
    }
    noteAccess(address, false);
}

bool accessHit(const ConditionTerm& term) {
    for (const DataRange& range : dataWatch.ranges) {
        // A term finds its range by kind and both bounds, not by an index. Two terms with the same
        // range have equal entries that are hit together, so it does not matter which one is
        // found.
        if (range.write == (term.kind == TERM_WRITE) && range.first == term.address &&
            range.last == term.lastAddress && range.hit) {
            return true;
        }
    }
    return false;
}

bool ranAt(uint32_t address) {
    const InstructionWatch& w = host.watch;
    // Only the first addressCount slots are in use. An address that was never put on the watch
    // gives false, the same as one that did not run.
    for (int32_t i = 0; i < w.addressCount; ++i) {
        if (w.address[i] == address && w.addressRan[i]) {
            return true;
        }
    }
    return false;
}

bool compares(uint32_t seen, const ConditionTerm& term) {
    // The mask is applied to what was seen and not to the values. LCDC&80=80 with LCDC at 0x91
    // compares 0x80 with 0x80 and holds, while a value with bits outside the mask, as in
    // LCDC&80=81, can never be equal.
    seen &= term.mask;
    switch (term.op) {
        case COMPARE_EQUAL:
        case COMPARE_NOT_EQUAL: {
            bool any = false;
            for (uint32_t v : term.values) {
                any = any || seen == v;
            }
            // One search serves both operators. For !=1|2 and a seen 3 nothing matches, so any is
            // false, the operator is not COMPARE_EQUAL, and false == false gives true. A seen 2
            // makes any true and the result false.
            return any == (term.op == COMPARE_EQUAL);
        }
        // The first value is the only one here, because parseValues refuses alternatives with <
        // and >.
        case COMPARE_LESS: return seen < term.values[0];
        case COMPARE_GREATER: return seen > term.values[0];
    }
    return false;
}

bool serialContains(const ConditionTerm& term) {
    // Once found, the text counts as found from then on and is not searched for again. While the
    // transcript is shorter than the text no match is possible, so the search is left out.
    if (!term.serialFound && serialBytes.size() >= term.serialText.size()) {
        // Only what came since the last look (and the text's length before it) is searched again.
        size_t from =
            term.serialSeen >= term.serialText.size() ? term.serialSeen - term.serialText.size() + 1 : 0;
        // A match may straddle the old and the new bytes. With 10 bytes seen and a text of 4, the
        // search starts at 7: a match starting at 6 would have ended inside the part already
        // searched.
        term.serialFound = serialBytes.find(term.serialText, from) != std::string::npos;
        term.serialSeen = serialBytes.size();
    }
    return term.serialFound;
}

// Tells whether one term holds at this moment. Memory and registers are read live, while the pc=,
// ldbb, write= and read= terms depend on marks gathered since clearWatchedInstructions.
bool termHolds(const ConditionTerm& term, int64_t stillPasses) {
    if (!term.resolved) {
        return false;  // a name never looked up names no address
    }
    switch (term.kind) {
        case TERM_BYTES:
            // More than one byte comes only from a list such as 0xC000=01,02, which parseCondition
            // allows just for = with a single value. So plain equality is enough here, with the
            // mask applied to each byte in turn. A single byte goes through compares, which knows
            // the other operators and the alternatives.
            if (term.bytes.size() > 1) {
                for (size_t i = 0; i < term.bytes.size(); ++i) {
                    if ((machine.memory[term.address + i] & term.mask) != term.bytes[i]) {
                        return false;
                    }
                }
                return true;
            }
            return compares(machine.memory[term.address], term);
        // Uses "at least", so still=60 goes on holding at 61 passes and a look that comes late
        // does not miss it.
        case TERM_STILL: return stillPasses >= term.stillPasses;
        case TERM_REGISTER: return compares(registerValue(term.reg), term);
        case TERM_RAN: return ranAt(term.address);
        case TERM_LDBB: return host.watch.ldbbRan;
        case TERM_SERIAL: return serialContains(term);
        case TERM_WRITE:
        case TERM_READ: return accessHit(term);
    }
    return false;
}

std::string hexText(uint32_t value, int digits) {
    char text[16];
    // digits is the least width, padded with zeros: 5 with 4 digits gives 0005. A 32-bit value
    // needs at most 8 hex digits, which fits the buffer for the widths used here.
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string addressText(uint32_t address, const std::string& name) {
    std::string text = "0x" + hexText(address, 4);
    return name.empty() ? text : name + " (" + text + ")";
}

// "0xC0A0", or "wResult (0xC0A0)" for an address given by a symbol.
std::string addressText(const ConditionTerm& term) {
    return addressText(term.address, term.name);
}

std::string rangeText(const ConditionTerm& term) {
    std::string text = addressText(term);
    // A range of one address is shown as that address alone, not as an address with itself after a
    // dash.
    return term.lastAddress == term.address ? text
                                            : text + "-" + addressText(term.lastAddress, term.lastName);
}

// The forms in one line, for a message about a piece that is no term at all.
std::string formsText() {
    std::string text = "(";
    for (size_t i = 0; i < conditionFormCount; ++i) {
        // The first form gets nothing before it, the last one " or " and those between a comma, so
        // the line reads as a sentence however many rows the table has.
        text += std::string(i == 0                        ? ""
                            : i + 1 == conditionFormCount ? " or "
                                                          : ", ") +
                conditionForms[i].form;
    }
    return text + ")";
}

// The bytes TEXT stands for: \n \r \t \\ \, and \xHH; false with error for any other escape.
bool decodeSerialText(const std::string& text, std::string& bytes, std::string& error) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // The backslash is the last character, so there is nothing to escape. Testing this first
        // keeps the step to the next character inside the text.
        if (i + 1 == text.size()) {
            return fail(error, "a lone \\ ends it (\\\\ is a backslash)");
        }
        char c = text[++i];
        switch (c) {
            case 'n': bytes += '\n'; break;
            case 'r': bytes += '\r'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case ',': bytes += ','; break;
            case 'x': {
                uint32_t byte = 0;
                // At this point i stands on the x, and both digits must exist behind it. For \x41
                // the size is 4 and i is 1, so 3 >= 4 is false and the digits are read; for \x4
                // the size is 3 and the test stops it.
                if (i + 2 >= text.size() || !parseHex(text.substr(i + 1, 2), 2, false, byte)) {
                    return fail(error, "\\x needs two hex digits");
                }
                bytes += static_cast<char>(byte);
                // Steps over the two digits; the loop's own increment then moves on to the
                // character after them.
                i += 2;
                break;
            }
            default: return fail(error, std::string("\\") + c + " is no escape (\\n \\r \\t \\\\ \\, \\xHH)");
        }
    }
    return true;
}

// Where the operator of item is and which it is: the first '=', "!=", '<' or '>'.
size_t findOperator(const std::string& item, CompareOp& op, size_t& length) {
    for (size_t i = 0; i < item.size(); ++i) {
        // Tested before the single characters so that != is taken whole at its '!'. In 0xC000!=05
        // the result is position 6 with length 2. A '!' without '=' after it is no operator and is
        // passed over.
        if (item[i] == '!' && i + 1 < item.size() && item[i + 1] == '=') {
            op = COMPARE_NOT_EQUAL;
            length = 2;
            return i;
        }
        if (item[i] == '=' || item[i] == '<' || item[i] == '>') {
            op = item[i] == '=' ? COMPARE_EQUAL : item[i] == '<' ? COMPARE_LESS : COMPARE_GREATER;
            length = 1;
            return i;
        }
    }
    // op and length are left untouched here, so the caller must look at the position first.
    return std::string::npos;
}

// Must agree with what parseValue accepts for the same maxDigits, since it is the text of the
// error when parseValue says no.
const char* valueWords(size_t maxDigits) {
    return maxDigits == 0   ? "0 or 1"
           : maxDigits == 2 ? "a byte in hex (00 to FF, 0x optional)"
                            : "0000 to FFFF in hex (0x optional)";
}

// One value of a register or byte term: hex of maxDigits digits, or 0/1 for a flag.
bool parseValue(const std::string& text, size_t maxDigits, uint32_t& value) {
    // A flag takes exactly the texts 0 and 1, not other spellings such as 01 or 0x1.
    if (maxDigits == 0) {
        value = text == "1" ? 1 : 0;
        return text == "0" || text == "1";
    }
    return parseHex(text, maxDigits, false, value);
}

// The right side of a comparing term: the alternatives, each a value (one only for < and >).
bool parseValues(const std::string& text, const std::string& condition, const std::string& what,
                 size_t maxDigits, ConditionTerm& term, std::string& error) {
    // Each piece between the bars becomes one value: 1|2|3 gives three. A piece that does not
    // parse ends it with an error naming that piece. The term's op and text have to be filled in
    // before the call, as the check after the loop reads them.
    for (const std::string& piece : splitAt(text, '|')) {
        uint32_t value = 0;
        if (!parseValue(piece, maxDigits, value)) {
            return fail(error, "condition '" + condition + "': " + what + "'" + piece + "' is not " +
                                   valueWords(maxDigits));
        }
        term.values.push_back(value);
    }
    // "Below 3 or 5" would have no clear meaning, so < and > take one value. compares relies on
    // this and reads only the first.
    if (term.values.size() > 1 && (term.op == COMPARE_LESS || term.op == COMPARE_GREATER)) {
        return fail(error, "condition '" + condition + "': '" + term.text +
                               "' compares with < or > against one value, not alternatives");
    }
    return true;
}

}  // namespace

// Separates the terms that depend on events while the machine runs from those that can be judged
// from its state alone.
bool termWatches(const ConditionTerm& term) {
    return term.kind == TERM_RAN || term.kind == TERM_LDBB || term.kind == TERM_WRITE ||
           term.kind == TERM_READ;
}

// One watch term is enough to make the whole condition a watching one, even when its other terms
// are plain memory or register tests.
bool conditionWatches(const Condition& condition) {
    for (const ConditionTerm& term : condition.terms) {
        if (termWatches(term)) {
            return true;
        }
    }
    return false;
}

namespace {

// words after a first line that starts at column `column`, wrapped to lines of at most 99
// characters, each later line starting at that column too.
std::string wrapped(const std::string& words, size_t column) {
    // Keeps the whole line, indentation included, within 99 characters: from column 40 on there is
    // room for 59. From column 60 on, a fixed 40 is used so that the words do not get squeezed
    // into a narrow strip, and lines may then be longer than 99.
    const size_t width = column < 60 ? 99 - column : 40;
    std::string text;
    std::string line;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(' ', start);
        const std::string word =
            words.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The 1 is for the space before the word. An empty line takes any word, so one that is
        // wider than the limit stands alone on its line instead of breaking before it again.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            text += line + "\n" + std::string(column, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // At the last word there is no space to step over, so start is set to the end and the loop
        // finishes.
        start = end == std::string::npos ? words.size() : end + 1;
    }
    return text + line + "\n";
}

}  // namespace

std::string conditionHelpText(const std::string& indent) {
    size_t width = 0;
    for (size_t i = 0; i < conditionFormCount; ++i) {
        // The longest form sets where the meanings begin, so the padding below can never be
        // negative and adding a longer form moves the whole column.
        width = std::max(width, std::string(conditionForms[i].form).size());
    }
    std::string text;
    for (size_t i = 0; i < conditionFormCount; ++i) {
        const std::string form = conditionForms[i].form;
        // Each form is padded to the common width plus two spaces, and wrapped gets that same
        // column, so continued lines stand under the start of the meaning.
        text +=
            indent + form + std::string(width + 2 - form.size(), ' ') +
            wrapped(std::string(conditionForms[i].meaning) + (conditionForms[i].watches ? " (watches)" : ""),
                    indent.size() + width + 2);
    }
    for (const char* rule : conditionRules) {
        text += indent + wrapped(rule, indent.size());
    }
    return text;
}

std::string conditionMarkdown() {
    // Markdown takes a backslash before punctuation as an escape, and '|' as a cell's end.
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c == '\\' ? std::string("\\\\") : c == '|' ? std::string("\\|") : std::string(1, c);
        }
        return out;
    };
    std::string text = "| Term | Holds when | Watches |\n|---|---|---|\n";
    for (size_t i = 0; i < conditionFormCount; ++i) {
        text += "| `" + escaped(conditionForms[i].form) + "` | " + escaped(conditionForms[i].meaning) +
                " | " + (conditionForms[i].watches ? "yes" : "") + " |\n";
    }
    for (const char* rule : conditionRules) {
        text += "\n" + escaped(rule) + "\n";
    }
    return text;
}

bool parseCondition(const std::string& text, Condition& condition, std::string& error) {
    // Starts from scratch, so nothing of an earlier parse remains. On failure the terms read
    // before the error are still in it, so the result should be used only when this returns true.
    condition = Condition{};
    condition.text = text;
    const std::string forms = formsText();
    // Handles the pieces from left to right. Most become a term of their own, but a piece without
    // an operator may belong to the byte list before it, so the order of the pieces matters.
    for (const std::string& item : splitAtCommas(text)) {
        if (item.empty()) {
            return fail(error, "condition '" + text + "' has an empty term " + forms);
        }
        ConditionTerm term;
        term.text = item;
        if (item == "ldbb") {
            term.kind = TERM_LDBB;
            condition.terms.push_back(term);
            continue;
        }
        // Has to come before the search for an operator, because the text may contain one: in
        // serial~a=b the '=' belongs to the text.
        if (item.compare(0, 7, "serial~") == 0) {
            term.kind = TERM_SERIAL;
            std::string why;
            if (!decodeSerialText(item.substr(7), term.serialText, why)) {
                return fail(error, "condition '" + text + "': '" + item + "': " + why);
            }
            // An empty text would be found in any transcript, so the term would hold from the
            // start.
            if (term.serialText.empty()) {
                return fail(error, "condition '" + text + "': serial~ needs a text to look for");
            }
            condition.terms.push_back(term);
            continue;
        }
        CompareOp op = COMPARE_EQUAL;
        size_t opLength = 0;
        const size_t at = findOperator(item, op, opLength);
        if (at == std::string::npos) {
            // A bare piece is accepted only as the next byte of an address list, so 0xC000=01,02
            // is one term with two bytes. After !=, < or >, after alternatives such as 01|02, or
            // after another kind of term, it would have no clear meaning and is an error.
            if (condition.terms.empty() || condition.terms.back().kind != TERM_BYTES ||
                condition.terms.back().op != COMPARE_EQUAL || condition.terms.back().values.size() > 1) {
                return fail(error, "condition '" + text + "': '" + item + "' is not a term " + forms);
            }
            ConditionTerm& bytes = condition.terms.back();
            uint32_t byte = 0;
            if (!parseHex(item, 2, false, byte)) {
                return fail(error, "condition '" + text + "': '" + item +
                                       "' is not a byte in hex (00 to FF, 0x optional)");
            }
            bytes.bytes.push_back(static_cast<uint8_t>(byte));
            // Joins the text again as the user typed it, since the split had cut it at the comma.
            bytes.text += "," + item;
            // Tested after each added byte: 0xFFFE=01,02 just fits, and a third byte is refused.
            // For a symbol the address is not known yet, so resolveConditionNames does this test
            // later.
            if (bytes.resolved && !bytesFit(bytes)) {
                return fail(error, "condition '" + text + "': the bytes run past 0xFFFF");
            }
            continue;
        }
        const std::string left = item.substr(0, at);
        const std::string right = item.substr(at + opLength);
        // Has to be set before parseValues, which refuses alternatives depending on the operator.
        term.op = op;
        // These words name an event or a count, for which only = is defined. Without this check
        // pc!=0x0150 would be read as if it were pc=0x0150.
        if (left == "still" || left == "pc" || left == "write" || left == "read") {
            if (op != COMPARE_EQUAL) {
                return fail(error, "condition '" + text + "': '" + item + "' takes '=' only");
            }
        }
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
        if (left == "write" || left == "read") {
            term.kind = left == "write" ? TERM_WRITE : TERM_READ;
            const size_t dash = right.find('-');
            const std::string first = right.substr(0, dash);
            // Without a dash the one address is both ends. It is parsed twice, so that
            // lastAddress, or lastName for a symbol, gets filled in as well.
            const std::string last = dash == std::string::npos ? first : right.substr(dash + 1);
            if (!parseAddress(first, term) || !parseAddress(last, term, true)) {
                return fail(error, "condition '" + text + "': '" + right +
                                       "' is not ADDRESS or ADDRESS-ADDRESS (each 0x0000 to 0xFFFF, an I/O "
                                       "register or a symbol name)");
            }
            // Only literal addresses can be compared now, as in write=0xC010-0xC000, which is
            // refused. With a name in the range the test waits until the names are resolved.
            if (term.resolved && term.lastAddress < term.address) {
                return fail(error,
                            "condition '" + text + "': the range '" + right + "' ends before it starts");
            }
            condition.terms.push_back(term);
            continue;
        }
        // REGISTER[&MASK] or ADDRESS[&MASK], then the values.
        const size_t amp = left.find('&');
        // When there is no '&' the position is npos, and substr then gives the whole left side.
        const std::string base = left.substr(0, amp);
        // Registers are tried before addresses, so A=05 always means the register, even if a
        // symbol A exists.
        const RegisterName* reg = findRegister(base);
        const size_t maxDigits = reg != nullptr ? reg->maxDigits : 2;
        if (amp != std::string::npos) {
            // The mask may have as many digits as the value. A flag has 0 as its maxDigits, which
            // stands for "0 or 1" and not for a length, so its mask is given one digit.
            if (!parseHex(left.substr(amp + 1), maxDigits == 0 ? 1 : maxDigits, false, term.mask)) {
                return fail(error, "condition '" + text + "': the mask '" + left.substr(amp + 1) +
                                       "' is not " + valueWords(maxDigits == 0 ? 2 : maxDigits));
            }
        }
        if (reg != nullptr) {
            term.kind = TERM_REGISTER;
            term.reg = reg->reg;
            if (!parseValues(right, text, base + " ", reg->maxDigits, term, error)) {
                return false;
            }
            term.value = term.values[0];
            condition.terms.push_back(term);
            continue;
        }
        term.kind = TERM_BYTES;
        if (!parseAddress(base, term)) {
            return fail(error,
                        "condition '" + text + "': '" + base + "' is neither an address (0x0000 to " +
                            "0xFFFF) nor a register (A B C D E H L BC DE HL AF SP PC flagZ flagN flagH " +
                            "flagC) nor an I/O register nor a symbol name");
        }
        std::string why;
        if (!parseValues(right, text, "", 2, term, why)) {
            // A word like sp was taken for a symbol name above. In sp=FFFE the value then fails as
            // a byte, but the real trouble is the left side, so the message names that and drops
            // the one in why.
            if (looksLikeARegister(base)) {
                return fail(error,
                            "condition '" + text + "': '" + base +
                                "' is not a register here (they are A B C D E H L BC DE HL AF SP PC flagZ "
                                "flagN flagH flagC, in that case; no F)");
            }
            error = why;
            return false;
        }
        // Also done for !=, < and >, where bytes is not compared. It starts the list that later
        // pieces may extend, and its size tells conditionFindings how many bytes to show, so it
        // must not be empty.
        term.bytes.push_back(static_cast<uint8_t>(term.values[0]));
        condition.terms.push_back(term);
    }
    return true;
}

// Tells whether the language already gives a word a meaning of its own, as a register, an I/O
// register or a keyword. The test is case-sensitive, like the parser.
bool isConditionWord(const std::string& name) {
    if (findRegister(name) != nullptr || findIoRegister(name) != nullptr) {
        return true;
    }
    for (const char* word : conditionKeywords) {
        if (name == word) {
            return true;
        }
    }
    return false;
}

bool resolveConditionNames(Condition& condition, const SymbolTable* symbols, std::string& error) {
    for (ConditionTerm& term : condition.terms) {
        // Terms with literal addresses were checked while parsing. Skipping resolved ones also
        // makes a second call harmless.
        if (term.resolved) {
            continue;
        }
        for (int which = 0; which < 2; ++which) {
            const std::string& name = which == 0 ? term.name : term.lastName;
            if (name.empty()) {
                continue;
            }
            if (symbols == nullptr) {
                uint32_t digits = 0;
                // A name that happens to read as hex, such as C000, was most likely meant as an
                // address, so the message adds that the 0x is needed.
                return fail(error, "condition '" + condition.text + "': '" + name + "' is a name" +
                                       (parseHex(name, 4, false, digits) ? " (an address needs 0x)" : "") +
                                       ", and names need --symbols FILE");
            }
            auto found = symbols->address.find(name);
            if (found == symbols->address.end()) {
                // SDCC names a C variable's symbol with a '_' before it.
                const bool underscored = symbols->address.count("_" + name) != 0;
                return fail(
                    error,
                    "condition '" + condition.text + "': no symbol '" + name + "'" +
                        (underscored ? " (C names carry SDCC's '_': did you mean '_" + name + "'?)" : ""));
            }
            (which == 0 ? term.address : term.lastAddress) = found->second;
        }
        if (term.lastName.empty() && (term.kind == TERM_WRITE || term.kind == TERM_READ) &&
            !term.name.empty()) {
            term.lastAddress = term.address;
        }
        // The check that parsing had to leave out while the address was unknown.
        if (term.kind == TERM_BYTES && !bytesFit(term)) {
            return fail(error, "condition '" + condition.text + "': the bytes from " + addressText(term) +
                                   " run past 0xFFFF");
        }
        if ((term.kind == TERM_WRITE || term.kind == TERM_READ) && term.lastAddress < term.address) {
            return fail(error, "condition '" + condition.text + "': the range " + rangeText(term) +
                                   " ends before it starts");
        }
        // Set only after the checks have passed. A term that fails stays unresolved, and termHolds
        // then answers false for it.
        term.resolved = true;
    }
    return true;
}

// Builds the whole watch anew from the given conditions, replacing the one before. The addresses
// are copied out of the terms here, so the names must have been resolved first. pc= and ldbb go to
// host.watch, while write= and read= go through the host's data observers.
bool watchConditionInstructions(const std::vector<Condition>& conditions, std::string& error) {
    InstructionWatch watch;
    DataWatch& data = dataWatch;
    // The observers hung here before come off first, so that setting the watch again never chains
    // them onto themselves.
    if (host.dataWritten == watchedDataWritten) {
        host.dataWritten = data.nextWritten;
    }
    if (host.dataRead == watchedDataRead) {
        host.dataRead = data.nextRead;
    }
    std::vector<DataRange> ranges;
    for (const Condition& condition : conditions) {
        for (const ConditionTerm& term : condition.terms) {
            if (term.kind == TERM_LDBB) {
                watch.ldbb = true;
            }
            if (term.kind == TERM_WRITE || term.kind == TERM_READ) {
                ranges.push_back({term.address, term.lastAddress, term.kind == TERM_WRITE, false});
            }
            if (term.kind != TERM_RAN) {
                continue;
            }
            // Conditions may share an address, and each different one takes a single slot; ranAt
            // finds it for all the terms that name it.
            bool known = false;
            for (int32_t i = 0; i < watch.addressCount; ++i) {
                known = known || watch.address[i] == term.address;
            }
            if (known) {
                continue;
            }
            // Tested before the append, which keeps the index inside the array, and after the test
            // for known addresses, so a repeated address does not count against the limit.
            if (watch.addressCount == MAX_WATCHED_ADDRESSES) {
                return fail(error, "at most " + std::to_string(MAX_WATCHED_ADDRESSES) +
                                       " different pc= addresses can be watched");
            }
            watch.address[watch.addressCount++] = term.address;
        }
    }
    // Covers instruction watches only; write= and read= do their work through the observers and do
    // not need it.
    watch.active = watch.ldbb || watch.addressCount > 0;
    // Carries the setting over to the new watch, so stopAtWatchedInstructions may be called before
    // or after this function.
    watch.stopOnHit = data.stopAtHits;
    // Clears the marks of the previous watch. There is one byte for each address, so a watched one
    // can be told by a single lookup instead of a walk through the list.
    watchedAddresses.assign(IMAGE_SIZE, 0);
    for (int32_t i = 0; i < watch.addressCount; ++i) {
        watchedAddresses[watch.address[i]] = 1;
    }
    // The pointer leads into the vector at file level, which outlives this call. It has to be
    // taken after the assign, which may move the storage.
    watch.addressMap = watchedAddresses.data();
    host.watch = watch;
    data.ranges = ranges;
    bool writes = false;
    bool reads = false;
    for (const DataRange& range : ranges) {
        writes = writes || range.write;
        reads = reads || !range.write;
    }
    // An observer is hung in only when a term needs it, so without write= terms the writes do not
    // pass through here. The current hook is saved before it is replaced; the other way round the
    // observer would call itself.
    if (writes) {
        data.nextWritten = host.dataWritten;
        host.dataWritten = watchedDataWritten;
    }
    if (reads) {
        data.nextRead = host.dataRead;
        host.dataRead = watchedDataRead;
    }
    return true;
}

// Sets both places, since data accesses look at dataWatch and instructions at host.watch. Setting
// one alone would let the other kind run on past its hits.
void stopAtWatchedInstructions(bool stop) {
    dataWatch.stopAtHits = stop;
    host.watch.stopOnHit = stop;
}

// True after a stop of either kind, and stays so until clearWatchStop.
bool watchStopped() {
    return dataWatch.stopped || host.watch.stopped;
}

uint32_t watchStopInstruction() {
    // A stop at a data access goes first when both kinds have stopped. The 0 for no stop is also a
    // possible address, so ask watchStopped before relying on it.
    return dataWatch.stopped ? dataWatch.stopInstruction : host.watch.stopped ? host.watch.stopAddress : 0;
}

// Forgets the stop but leaves the hits, so the terms that caused it can still be judged and
// described afterwards.
void clearWatchStop() {
    dataWatch.stopped = false;
    host.watch.stopped = false;
}

// The counterpart of clearWatchStop: it forgets what ran and what was accessed but keeps the watch
// itself and any stop. Without it a hit from an earlier pass would go on making its term hold.
void clearWatchedInstructions() {
    InstructionWatch& w = host.watch;
    w.ldbbRan = false;
    for (bool& ran : w.addressRan) {
        ran = false;
    }
    for (DataRange& range : dataWatch.ranges) {
        range.hit = false;
    }
}

void noteSerialByte(uint8_t value) {
    // The byte is kept as it is, zeros included, since std::string holds any byte and a text may
    // ask for one with \xHH.
    serialBytes += static_cast<char>(value);
}

void clearSerialTranscript() {
    serialBytes.clear();
}

// Hands out the live transcript, not a copy: it grows with the next byte and is emptied by
// clearSerialTranscript. A caller that wants to keep a state has to copy it.
const std::string& serialTranscript() {
    return serialBytes;
}

bool conditionHolds(const Condition& condition, int64_t stillPasses) {
    for (const ConditionTerm& term : condition.terms) {
        // Stops at the first term that fails. A serial term that is not reached loses nothing,
        // because its serialSeen stays behind and the next look covers all the bytes since.
        if (!termHolds(term, stillPasses)) {
            return false;
        }
    }
    return true;
}

// Describes what each term sees now, whether it holds or not, joined by "; ". It does not test
// resolved, so it needs a condition whose names have been looked up, and it should run before the
// hits are cleared.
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
                    // Shows as many bytes as the term names and without the mask, so the reader
                    // sees what memory really contains: 0xC000=01,02 may give "0xC000 held 01,FF".
                    text += (i > 0 ? "," : "") + hexText(machine.memory[term.address + i], 2);
                }
                break;
            case TERM_STILL:
                text += "the picture had not changed for " + std::to_string(stillPasses) + " passes";
                break;
            case TERM_REGISTER: {
                const RegisterName& r = registerOf(term.reg);
                uint32_t value = registerValue(term.reg);
                // A flag is printed as a plain 0 or 1, the other registers in hex at their full
                // width.
                text += std::string(r.name) + " held " +
                        (r.maxDigits == 0 ? std::to_string(value)
                                          : "0x" + hexText(value, static_cast<int>(r.maxDigits)));
                break;
            }
            case TERM_RAN:
                text += std::string("an instruction at ") + addressText(term) +
                        (ranAt(term.address) ? " ran" : " did not run");
                break;
            case TERM_LDBB: text += host.watch.ldbbRan ? "LD B,B ran" : "LD B,B did not run"; break;
            case TERM_SERIAL:
                // Cuts off the seven characters of "serial~" and shows the text with its escapes
                // as typed, so control bytes do not end up in the message.
                text += std::string("the serial text ") +
                        (serialContains(term) ? "held '" : "did not hold '") + term.text.substr(7) + "'";
                break;
            case TERM_WRITE:
            case TERM_READ:
                text += std::string(accessHit(term) ? "a " : "no ") +
                        (term.kind == TERM_WRITE ? "write to " : "read of ") + rangeText(term) + " happened";
                break;
        }
    }
    return text;
}
