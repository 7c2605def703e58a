// Debug messages: the LD D,D message layout, read from the image, and its %-expressions.
#include "shell/debug/debugMessage.h"

#include <cstdio>
#include <cstring>

#include "machine/machine.h"

namespace {

constexpr uint8_t JR_OPCODE = 0x18;
constexpr uint32_t MESSAGE_INLINE = 0x0000;
constexpr uint32_t MESSAGE_POINTER = 0x0001;
constexpr uint32_t PAYLOAD_OFFSET = 7;  // LD D,D, JR e, 0x64 0x64, the type word

uint8_t imageAt(uint32_t address) {
    return machine.memory[address & 0xFFFFu];
}

uint32_t wordAt(uint32_t address) {
    return static_cast<uint32_t>(imageAt(address) | imageAt(address + 1) << 8);
}

std::string hex(uint32_t value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

uint32_t packedF() {
    return packedFlags(machine);
}

// The value of one expression (the text between two %), or false when it is none of those known.
bool expressionValue(const std::string& name, MessageClocks& clocks, std::string& value) {
    const Machine& s = machine;
    const uint32_t pc = static_cast<uint32_t>(s.PC) & 0xFFFFu, sp = static_cast<uint32_t>(s.SP) & 0xFFFFu;
    const uint32_t bc = static_cast<uint32_t>(s.B << 8 | s.C), de = static_cast<uint32_t>(s.D << 8 | s.E);
    const uint32_t hl = static_cast<uint32_t>(s.H << 8 | s.L);
    const struct {
        const char* name;
        uint32_t value;
        int digits;
    } values[] = {
        {"A", s.A, 2},
        {"B", s.B, 2},
        {"C", s.C, 2},
        {"D", s.D, 2},
        {"E", s.E, 2},
        {"H", s.H, 2},
        {"L", s.L, 2},
        {"AF", static_cast<uint32_t>(s.A << 8) | packedF(), 4},
        {"BC", bc, 4},
        {"DE", de, 4},
        {"HL", hl, 4},
        {"PC", pc, 4},
        {"SP", sp, 4},
        {"ZF", s.flagZ, 1},
        {"Z", s.flagZ, 1},
        {"ZERO", s.flagZ, 1},
        {"CF", s.flagC, 1},
        {"CARRY", s.flagC, 1},
        {"IME", s.ime, 1},
        {"(BC)", imageAt(bc), 2},
        {"(DE)", imageAt(de), 2},
        {"(HL)", imageAt(hl), 2},
        {"(SP)", imageAt(sp), 2},
        {"(PC)", imageAt(pc), 2},
    };
    for (const auto& known : values) {
        if (name == known.name) {
            value = hex(known.value, known.digits);
            return true;
        }
    }
    if (name == "ALLREGS") {
        value = registerLine();
    } else if (name == "TOTALCLKS") {
        value = std::to_string(clocks.total);
    } else if (name == "LASTCLKS") {
        value = std::to_string(clocks.total - clocks.zeroed);
    } else if (name == "ZEROCLKS") {
        clocks.zeroed = clocks.total;
        value.clear();
    } else {
        return false;
    }
    return true;
}

// raw with its expressions put in and every byte outside printable ASCII written as \xNN.
std::string expanded(const std::string& raw, MessageClocks& clocks) {
    std::string text;
    size_t at = 0;
    while (at < raw.size()) {
        const char c = raw[at];
        if (c == '%') {
            const size_t end = raw.find('%', at + 1);
            std::string value;
            if (end != std::string::npos &&
                expressionValue(raw.substr(at + 1, end - at - 1), clocks, value)) {
                text += value;
                at = end + 1;
                continue;
            }
        }
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte > 0x7E || c == '\\') {
            text += byte == '\\' ? std::string("\\\\") : "\\x" + hex(byte, 2);
        } else {
            text += c;
        }
        ++at;
    }
    return text;
}

// The zero-ended text at address, from bank's buffer when the address lies in the switched
// area and the ROM has that bank, else from the image; at most MAX_MESSAGE_TEXT bytes.
std::string pointedText(uint32_t address, uint32_t bank) {
    std::string raw;
    const bool fromBank = address >= 0x4000 && address < 0x8000 && bank >= 1 && bank < ROM_BANK_COUNT &&
                          machine.romBank[bank] != nullptr;
    for (uint32_t i = 0; i < MAX_MESSAGE_TEXT; ++i) {
        const uint32_t at = address + i;
        uint8_t byte = 0;
        if (fromBank) {
            if (at >= 0x8000) {
                break;
            }
            byte = machine.romBank[bank][at - 0x4000];
        } else {
            byte = imageAt(at);
        }
        if (byte == 0) {
            break;
        }
        raw += static_cast<char>(byte);
    }
    return raw;
}

}  // namespace

std::string registerLine() {
    const Machine& s = machine;
    char line[80];
    std::snprintf(line, sizeof line,
                  "A:%02X F:%02X B:%02X C:%02X D:%02X E:%02X H:%02X L:%02X SP:%04X PC:%04X", s.A, packedF(),
                  s.B, s.C, s.D, s.E, s.H, s.L, static_cast<uint32_t>(s.SP) & 0xFFFFu,
                  static_cast<uint32_t>(s.PC) & 0xFFFFu);
    return line;
}

bool readDebugMessage(uint32_t pc, MessageClocks& clocks, std::string& text) {
    if (imageAt(pc) != MESSAGE_OPCODE || imageAt(pc + 1) != JR_OPCODE || imageAt(pc + 3) != 0x64 ||
        imageAt(pc + 4) != 0x64) {
        return false;
    }
    // The JR at pc + 1 lands after the message: its displacement is the message's size, from the
    // signature on.
    const int32_t e = static_cast<int8_t>(imageAt(pc + 2));
    const int32_t payload = e - static_cast<int32_t>(PAYLOAD_OFFSET - 3);
    const uint32_t type = wordAt(pc + 5);
    if (type == MESSAGE_INLINE && payload >= 0) {
        std::string raw;
        for (int32_t i = 0; i < payload; ++i) {
            const uint8_t byte = imageAt(pc + PAYLOAD_OFFSET + static_cast<uint32_t>(i));
            if (byte == 0) {
                break;  // a text written with its zero end
            }
            raw += static_cast<char>(byte);
        }
        text = expanded(raw, clocks);
        return true;
    }
    if (type == MESSAGE_POINTER && payload >= 4) {
        text = expanded(pointedText(wordAt(pc + PAYLOAD_OFFSET), wordAt(pc + PAYLOAD_OFFSET + 2)), clocks);
        return true;
    }
    return false;
}
