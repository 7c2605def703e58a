// Debug messages a ROM prints through the emulator: LD D,D followed by a JR over the signature
// 0x6464, a type word and the message, which hardware and other hosts run as a harmless load and
// jump. Type 0 carries the text inline, up to the JR's target (or a zero byte before it); type 1 a pointer
// (address and bank, both 16-bit) to a text ending in a zero byte. The text may hold %-expressions:
//   %A% %B% %C% %D% %E% %H% %L%       an 8-bit register, two hex digits
//   %AF% %BC% %DE% %HL% %PC% %SP%     a 16-bit register, four hex digits (F packed as PUSH AF packs it)
//   %ZF% %Z% %ZERO% %CF% %CARRY% %IME% a flag or ime, 0 or 1
//   %ALLREGS%                         every register, as a trace line shows them
//   %(BC)% %(DE)% %(HL)% %(SP)% %(PC)% the byte at that register's address, two hex digits
//   %TOTALCLKS%                       cycles run since the program started (the emulator's units)
//   %LASTCLKS% %ZEROCLKS%             cycles since the last %ZEROCLKS%, which starts that count again
// Anything else between two % is left as written.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t MESSAGE_OPCODE = 0x52;    // LD D,D
constexpr uint32_t MAX_MESSAGE_TEXT = 256;  // bytes read from a pointed-to text at most

// The cycle counts the clock expressions read, kept by the host.
struct MessageClocks {
    int64_t total = 0;   // cycles run since the program started
    int64_t zeroed = 0;  // total at the last %ZEROCLKS%
};

// Whether the instruction at pc (an LD D,D) starts a debug message; if so, text receives it with its
// expressions put in, from the image, the machine's registers and, for a pointer into a ROM bank
// that is not switched in, that bank. Bytes that are not printable ASCII come out as \xNN, so the
// text is always one printable line. Reads at most the message's own bytes, bounded, and never
// through the bus.
bool readDebugMessage(uint32_t pc, MessageClocks& clocks, std::string& text);

// The registers as one line: "A:01 F:B0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0100".
std::string registerLine();
