// Strict parsing of decimal and hexadecimal numbers, on std::from_chars: the text must be digits
// to its end (from_chars itself takes no spaces and, for unsigned numbers, no sign).
#include "shell/condition/numberText.h"

#include <charconv>

namespace {

// The whole of text[at, end) as an unsigned number in base, or false.
bool parseDigits(const std::string& text, size_t at, int base, uint32_t& value) {
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    uint32_t number = 0;
    const std::from_chars_result result = std::from_chars(first, last, number, base);
    if (first == last || result.ec != std::errc() || result.ptr != last) {
        return false;
    }
    value = number;
    return true;
}

}  // namespace

bool parseCount(const std::string& text, int32_t& value) {
    uint32_t number = 0;
    if (text.size() > 10 || !parseDigits(text, 0, 10, number) || number > INT32_MAX) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

bool parseHex(const std::string& text, size_t maxDigits, bool needPrefix, uint32_t& value) {
    size_t at = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        at = 2;
    } else if (needPrefix) {
        return false;
    }
    if (text.size() - at > maxDigits) {
        return false;
    }
    return parseDigits(text, at, 16, value);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}
