// The messages' lines and their built-in 3 x 5 font.
#include "shell/desktop/message.h"

#include <cstring>

#include "video/video.h"

namespace {

constexpr uint8_t MESSAGE_BAND = 0;    // black
constexpr uint8_t MESSAGE_TEXT = 255;  // white
constexpr int32_t GLYPH_WIDTH = 3;
constexpr int32_t GLYPH_HEIGHT = 5;

// The glyphs of the printable ASCII characters 0x20-0x7E, five rows each from the top, bit 2 the
// left column. Small letters are drawn as capitals.
// clang-format off
constexpr uint8_t GLYPHS[95][GLYPH_HEIGHT] = {
    {0, 0, 0, 0, 0}, {2, 2, 2, 0, 2}, {5, 5, 0, 0, 0}, {5, 7, 5, 7, 5},  //   ! " #
    {3, 6, 2, 3, 6}, {5, 1, 2, 4, 5}, {2, 5, 2, 5, 3}, {2, 2, 0, 0, 0},  // $ % & '
    {1, 2, 2, 2, 1}, {4, 2, 2, 2, 4}, {0, 5, 2, 5, 0}, {0, 2, 7, 2, 0},  // ( ) * +
    {0, 0, 0, 2, 4}, {0, 0, 7, 0, 0}, {0, 0, 0, 0, 2}, {1, 1, 2, 4, 4},  // , - . /
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7},  // 0 1 2 3
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2},  // 4 5 6 7
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0}, {0, 2, 0, 2, 4},  // 8 9 : ;
    {1, 2, 4, 2, 1}, {0, 7, 0, 7, 0}, {4, 2, 1, 2, 4}, {7, 1, 3, 0, 2},  // < = > ?
    {2, 5, 7, 4, 3}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3},  // @ A B C
    {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3},  // D E F G
    {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2}, {5, 5, 6, 5, 5},  // H I J K
    {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2},  // L M N O
    {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6},  // P Q R S
    {7, 2, 2, 2, 2}, {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5},  // T U V W
    {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2}, {7, 1, 2, 4, 7}, {3, 2, 2, 2, 3},  // X Y Z [
    {4, 4, 2, 1, 1}, {6, 2, 2, 2, 6}, {2, 5, 0, 0, 0}, {0, 0, 0, 0, 7},  // \ ] ^ _
    {4, 2, 0, 0, 0}, {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3},  // ` a b c
    {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3},  // d e f g
    {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2}, {5, 5, 6, 5, 5},  // h i j k
    {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2},  // l m n o
    {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6},  // p q r s
    {7, 2, 2, 2, 2}, {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5},  // t u v w
    {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2}, {7, 1, 2, 4, 7}, {3, 2, 6, 2, 3},  // x y z {
    {2, 2, 2, 2, 2}, {6, 2, 3, 2, 6}, {0, 3, 6, 0, 0},                   // | } ~
};
// clang-format on

const uint8_t* glyphOf(char c) {
    const unsigned char code = static_cast<unsigned char>(c);
    return code >= 0x20 && code <= 0x7E ? GLYPHS[code - 0x20] : GLYPHS['?' - 0x20];
}

// Fills a rectangle of the picture given in picture pixels, at scale.
void fillBlock(uint8_t* pixels, int32_t pitch, int32_t scale, int32_t x, int32_t y, int32_t width,
               int32_t height, uint8_t value) {
    for (int32_t row = y * scale; row < (y + height) * scale; ++row) {
        std::memset(pixels + row * pitch + x * scale, value, static_cast<size_t>(width * scale));
    }
}

// The text with every byte that is not printable ASCII replaced: a UTF-8 sequence by one '?', a
// control character (a tab, a line feed) by a space.
std::string printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char code = static_cast<unsigned char>(text[i]);
        if (code >= 0x20 && code <= 0x7E) {
            out += text[i];
        } else if (code < 0x20 || code == 0x7F) {
            out += ' ';
        } else if (code < 0x80 || code > 0xBF) {  // a lead byte (continuation bytes are skipped)
            out += '?';
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> messageLines(const std::string& text) {
    const std::string words = printable(text);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < words.size()) {
        while (at < words.size() && words[at] == ' ') {
            ++at;  // no line starts with a space
        }
        if (at == words.size()) {
            break;
        }
        size_t length = words.size() - at;
        if (length > MESSAGE_LINE_LENGTH) {
            // Break at the last space that leaves a line of at most the length; cut a longer word.
            const size_t space = words.rfind(' ', at + MESSAGE_LINE_LENGTH);
            length = space != std::string::npos && space > at ? space - at : MESSAGE_LINE_LENGTH;
        }
        if (lines.size() + 1 == static_cast<size_t>(MESSAGE_MAX_LINES) &&
            words.find_first_not_of(' ', at + length) != std::string::npos) {
            // The last line there is room for, and text goes on after it.
            std::string last = words.substr(at, MESSAGE_LINE_LENGTH - 3);
            lines.push_back(last + "...");
            return lines;
        }
        std::string line = words.substr(at, length);
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        lines.push_back(line);
        at += length;
    }
    return lines;
}

void drawMessageLines(uint8_t* pixels, int32_t pitch, int32_t scale, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    const int32_t count = static_cast<int32_t>(lines.size());
    const int32_t top = SCREEN_HEIGHT - 1 - MESSAGE_CELL_HEIGHT * count;
    fillBlock(pixels, pitch, scale, 0, top, SCREEN_WIDTH, SCREEN_HEIGHT - top, MESSAGE_BAND);
    for (int32_t n = 0; n < count; ++n) {
        const std::string& line = lines[static_cast<size_t>(n)];
        const int32_t y = top + 1 + n * MESSAGE_CELL_HEIGHT;
        for (size_t i = 0; i < line.size() && i < static_cast<size_t>(MESSAGE_LINE_LENGTH); ++i) {
            const uint8_t* glyph = glyphOf(line[i]);
            const int32_t x = MESSAGE_MARGIN + static_cast<int32_t>(i) * MESSAGE_CELL_WIDTH;
            for (int32_t row = 0; row < GLYPH_HEIGHT; ++row) {
                for (int32_t column = 0; column < GLYPH_WIDTH; ++column) {
                    if ((glyph[row] >> (GLYPH_WIDTH - 1 - column)) & 1) {
                        fillBlock(pixels, pitch, scale, x + column, y + row, 1, 1, MESSAGE_TEXT);
                    }
                }
            }
        }
    }
}
