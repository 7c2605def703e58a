// Symbol files as SDCC's linker (.noi) and RGBDS (.sym) write them: names for addresses, so a
// condition can say wResult instead of an address that moves between builds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Each name with its 16-bit address (the bank the file gives is dropped: the image holds whichever
// bank is switched in).
struct SymbolTable {
    std::map<std::string, uint32_t> address;
    // What the reader noticed and the user should hear of: a name given twice with another
    // address (the first one is kept), a symbol named like a register (a condition means the
    // register). One line each, with its line number.
    std::vector<std::string> warnings;
};

// Reads the lines of a symbol file: "BANK:ADDRESS NAME" (RGBDS, hex) and "DEF NAME VALUE" (SDCC's
// NoICE file, VALUE 0x-hex or decimal, the bank above bit 16). Comments after ';', blank lines and
// other lines (LOAD, section headers) are skipped; the first address of a name is kept, and
// table.warnings says what was passed over. Returns
// false with error when no symbol is found at all.
bool parseSymbols(const std::string& text, SymbolTable& table, std::string& error);

// Reads the symbol file at path (at most MAX_SYMBOL_FILE_BYTES). Returns false with a one-line
// reason in error.
constexpr long MAX_SYMBOL_FILE_BYTES = 16L * 1024 * 1024;
bool readSymbolFile(const std::string& path, SymbolTable& table, std::string& error);
