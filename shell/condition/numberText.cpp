// Strict parsing of decimal and hexadecimal numbers.
#include "shell/condition/numberText.h"

bool parseCount(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    if (number > INT32_MAX) {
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
    if (text.size() == at || text.size() - at > maxDigits) {
        return false;
    }
    uint32_t number = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) {
            return false;
        }
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    value = number;
    return true;
}
