// Text written by a user or read from a file: its pieces between separators, and whole numbers
// parsed strictly (digits only, no sign, no spaces). Shared by the command line, the condition
// language and the symbol files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The pieces of text between separators, empty ones kept: "a,,b" gives "a", "", "b"; "" gives "".
std::vector<std::string> splitAt(const std::string& text, char separator);

// A decimal number from 0 to 2147483647.
bool parseCount(const std::string& text, int32_t& value);

// A hexadecimal number of 1 to maxDigits digits (either case) after an optional 0x or 0X, which
// needPrefix makes required.
bool parseHex(const std::string& text, size_t maxDigits, bool needPrefix, uint32_t& value);
