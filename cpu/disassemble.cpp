// The disassembler: each instruction's mnemonic from its opcode row, the operand put in the place
// the row names for it.
#include "cpu/disassemble.h"

#include <cstdio>

#include "cpu/opcodes.h"

namespace {

std::string hexText(uint32_t value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The mnemonic with its placeholder (the first occurrence of placeholder) replaced by operand.
std::string replaced(const char* mnemonic, const char* placeholder, const std::string& operand) {
    std::string text = mnemonic;
    size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, std::string(placeholder).size(), operand);
    }
    return text;
}

}  // namespace

std::string addressText(uint32_t address, const AddressNames* names) {
    address &= 0xFFFFu;
    if (names != nullptr) {
        auto found = names->find(address);
        if (found != names->end()) {
            return found->second;
        }
    }
    return hexText(address, 4);
}

std::string cbMnemonic(uint8_t code) {
    const uint32_t group = code >> 6;
    const uint32_t field = (code >> 3) & 7;
    const char* operand = OPERAND_NAMES[code & 7];
    if (group == 0) {
        return std::string(CB_SHIFT_NAMES[field]) + " " + operand;
    }
    return std::string(CB_GROUP_NAMES[group]) + " " + std::to_string(field) + "," + operand;
}

Disassembly disassemble(const uint8_t* memory, uint32_t address, const AddressNames* names) {
    const uint8_t bytes[3] = {memory[address & 0xFFFFu], memory[(address + 1) & 0xFFFFu],
                              memory[(address + 2) & 0xFFFFu]};
    return disassembleBytes(bytes, address, names);
}

Disassembly disassembleBytes(const uint8_t* bytes, uint32_t address, const AddressNames* names) {
    auto byteAt = [bytes](uint32_t offset) { return bytes[offset]; };
    const uint8_t op = byteAt(0);
    const OpcodeRow& row = opcodeRows[op];
    Disassembly result;
    result.length = row.length;
    if (op == 0xCB) {
        result.text = cbMnemonic(byteAt(1));
        return result;
    }
    const uint32_t word = static_cast<uint32_t>(byteAt(1) | byteAt(2) << 8);
    const int32_t e = static_cast<int8_t>(byteAt(1));
    switch (row.operand) {
        case OPERAND_NONE: result.text = row.mnemonic; break;
        case OPERAND_BYTE: result.text = replaced(row.mnemonic, "n", hexText(byteAt(1), 2)); break;
        case OPERAND_WORD: {
            // A 16-bit load of a register pair is a value, not necessarily an address: named only
            // when the value is exactly a symbol's address.
            result.text = replaced(row.mnemonic, "nn", addressText(word, names));
            break;
        }
        case OPERAND_RELATIVE:
            result.text =
                replaced(row.mnemonic, "e", addressText(address + 2 + static_cast<uint32_t>(e), names));
            break;
        case OPERAND_DISPLACEMENT: {
            // SP+e with e negative reads SP-2; ADD SP,e writes e in decimal, signed.
            std::string text = row.mnemonic;
            if (text.find("+e") != std::string::npos) {
                result.text =
                    replaced(row.mnemonic, "+e", (e < 0 ? "-" : "+") + std::to_string(e < 0 ? -e : e));
            } else {
                result.text = replaced(row.mnemonic, "e", std::to_string(e));
            }
            break;
        }
        case OPERAND_HIGH_PAGE:
            result.text = replaced(row.mnemonic, "0xFF00+n", addressText(0xFF00u + byteAt(1), names));
            break;
    }
    return result;
}
