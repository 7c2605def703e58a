// The disassembler: an instruction of the image as text, from the opcode rows (cpu/opcodes.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Names for addresses, where the host has a symbol file: the disassembly writes them in place of an
// address ("CALL DrawPlayer", "LD A,(wScore)").
using AddressNames = std::map<uint32_t, std::string>;

struct Disassembly {
    std::string text;     // "LD A,(0xC0A0)", "JR NZ,0x0153", "BIT 7,H"
    uint32_t length = 1;  // bytes, the CB prefix included
};

// The instruction at address (reduced to 16 bits) of the 65,536-byte image, read directly, never
// through the bus; names may be null.
Disassembly disassemble(const uint8_t* memory, uint32_t address, const AddressNames* names = nullptr);

// The same for the instruction whose bytes (at least 3) are given, as if they stood at address.
Disassembly disassembleBytes(const uint8_t* bytes, uint32_t address, const AddressNames* names = nullptr);

// The mnemonic of the CB-prefixed instruction whose second byte is code ("SWAP A", "RES 3,(HL)").
std::string cbMnemonic(uint8_t code);

// An address as the disassembly writes it: its name when names has one, else 0x and four upper-case
// hex digits.
std::string addressText(uint32_t address, const AddressNames* names);
