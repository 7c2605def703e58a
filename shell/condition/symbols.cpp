// Reading SDCC and RGBDS symbol files.
#include "shell/condition/symbols.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/condition/condition.h"
#include "shell/condition/numberText.h"
#include "shell/files/inputFile.h"

namespace {

// Runs of separators give no empty words, unlike splitAt. Counting '\r' as a separator keeps a
// CRLF line's last word clean, so its number still parses.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    // A line rarely ends in a separator, so the last word is still pending here.
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// SDCC's values: 0x and up to 8 hex digits, or a decimal number.
bool noiValue(const std::string& text, uint32_t& value) {
    int32_t decimal = 0;
    // The prefix decides the base: "0x100" gives 256, while "100" fails here and is read as
    // decimal 100.
    if (parseHex(text, 8, true, value)) {
        return true;
    }
    if (!parseCount(text, decimal)) {
        return false;
    }
    value = static_cast<uint32_t>(decimal);
    return true;
}

std::string hexAddress(uint32_t address) {
    // Room for "0xFFFF" and its end; callers pass addresses already cut to 16 bits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
    return text;
}

// Adds a symbol from line `line`; firstLines keeps where each name was first given.
void addSymbol(SymbolTable& table, std::map<std::string, int>& firstLines, const std::string& name,
               uint32_t address, int line) {
    // Drops the bank before anything is stored or compared: 0x24010 and 0x34010 both become
    // 0x4010, so a name given with both counts as the same address and draws no warning.
    address &= 0xFFFFu;
    auto added = table.address.emplace(name, address);  // the first one stays
    const std::string where = "line " + std::to_string(line) + ": ";
    if (added.second) {
        firstLines[name] = line;
        if (isConditionWord(name)) {
            table.warnings.push_back(where + "the symbol '" + name +
                                     "' has the name of a register or a condition word: a condition '" +
                                     name + "=...' means that, not this symbol (pc=" + name +
                                     " still names it)");
        }
    } else if (added.first->second != address) {
        // added.first points at the entry that was kept, and firstLines has its line because both
        // are filled together on the first insertion.
        table.warnings.push_back(where + "the symbol '" + name + "' is given again, as " +
                                 hexAddress(address) + ": the first, " + hexAddress(added.first->second) +
                                 " on line " + std::to_string(firstLines[name]) + ", is kept");
    }
}

}  // namespace

bool parseSymbols(const std::string& text, SymbolTable& table, std::string& error) {
    table = SymbolTable{};
    std::map<std::string, int> firstLines;
    int lineNumber = 0;
    size_t start = 0;
    // With <=, the piece after the last newline is read too, even when empty; setting start to
    // size + 1 after it is what ends the loop.
    while (start <= text.size()) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        size_t comment = line.find(';');
        if (comment != std::string::npos) {
            // Cut before splitting, so words in a comment don't change the word count that picks
            // the line's form.
            line.resize(comment);
        }
        std::vector<std::string> words = wordsOf(line);
        uint32_t value = 0;
        if (words.size() == 3 && words[0] == "DEF" && noiValue(words[2], value)) {
            addSymbol(table, firstLines, words[1], value, lineNumber);
            continue;
        }
        // Any other word count gives npos, so a DEF line whose value didn't parse is skipped here
        // as well.
        size_t colon = words.size() == 2 ? words[0].find(':') : std::string::npos;
        uint32_t bank = 0;
        // "01:4A3F main" gives bank 1 and value 0x4A3F. The bank must parse as hex, which rejects
        // other two-word lines with a colon, but is then unused.
        if (colon != std::string::npos && parseHex(words[0].substr(0, colon), 4, false, bank) &&
            parseHex(words[0].substr(colon + 1), 4, false, value)) {
            addSymbol(table, firstLines, words[1], value, lineNumber);
        }
    }
    if (table.address.empty()) {
        error = "no symbols in it (lines 'BANK:ADDRESS NAME' or 'DEF NAME VALUE')";
        return false;
    }
    return true;
}

bool readSymbolFile(const std::string& path, SymbolTable& table, std::string& error) {
    std::string text;
    // && stops at a failed read, leaving table as it was and the read's reason in error.
    return readSmallFile(path, INPUT_FILES_ONLY, static_cast<size_t>(MAX_SYMBOL_FILE_BYTES),
                         "larger than 16 MiB, not a symbol file", text, error) &&
           parseSymbols(text, table, error);
}
