// The background, sprite and window renderers. They draw a whole frame at once from VRAM, OAM and
// the video registers as they stand, into frameTarget; every layer clips to 0 <= x < 160 and
// 0 <= y < 144 alike, a coordinate that came out negative arriving as a large unsigned one.
#include <array>
#include <cstring>

#include "machine/machine.h"
#include "video/video.h"

FrameTarget frameTarget = {nullptr, 0};

constexpr uint8_t ATTR_MIRROR_X = 0x20;
constexpr uint8_t ATTR_MIRROR_Y = 0x40;
constexpr uint32_t OAM_BASE = 0xFE00;
constexpr int OAM_ENTRIES = 40;

// Pixel m of a tile row (m = 0 leftmost) takes bit 7 - m of the row's low byte as bit 0 of its
// colour number and bit 7 - m of the high byte as bit 1. Colour numbers 1-3 give PIXEL_COLOUR1-3
// (the palette registers are not consulted); colour 0 writes nothing for the background and the
// sprites, and PIXEL_WINDOW_COLOUR0 for the window.

// Tile data of a background or window tile number: with LCDC bit 4 clear, tiles 0-127 lie at
// 0x9000 and tiles 128-255 at 0x8800.
static inline uint32_t tileAddress(uint8_t lcdc, uint8_t t) {
    if ((lcdc & LCDC_TILES_8000) != 0 || t >= 128) {
        return 0x8000u + 16u * t;
    }
    return 0x9000u + 16u * t;
}

// Eight pixels at a time. A table made by spread(value) holds, for each byte v, the 8-byte row
// whose byte m is value where bit 7 - m of v is set and 0 elsewhere. A pixel's value depends on
// its low bit l and high bit h alone, and XOR works byte by byte, so a row's values are
//   base ^ spread(a)[low] ^ spread(b)[high] ^ spread(c)[low & high]
// with a, b, c chosen so that each (l, h) gets its colour's value (below). The words are loaded
// and stored with memcpy and worked on byte by byte, so byte order does not matter.
using PixelTable = std::array<std::array<uint8_t, 8>, 256>;
static constexpr PixelTable spread(uint8_t value) {
    PixelTable table{};
    for (int v = 0; v < 256; ++v) {
        for (int m = 0; m < 8; ++m) {
            table[static_cast<size_t>(v)][static_cast<size_t>(m)] = ((v >> (7 - m)) & 1) != 0 ? value : 0;
        }
    }
    return table;
}
static inline uint64_t word(const PixelTable& table, uint8_t v) {
    uint64_t w;
    std::memcpy(&w, table[v].data(), sizeof w);
    return w;
}

// Background and sprites: colour 0 keeps what is there (base 0, and the whole byte kept where
// neither bit is set); 1, 2 and 3 write their values.
static constexpr PixelTable lowColour = spread(PIXEL_COLOUR1);
static constexpr PixelTable highColour = spread(PIXEL_COLOUR2);
static constexpr PixelTable bothColour = spread(PIXEL_COLOUR1 ^ PIXEL_COLOUR2 ^ PIXEL_COLOUR3);
static constexpr PixelTable opaque = spread(0xFF);

// The window paints colour 0 as well: the base is colour 0's value in every byte.
static constexpr PixelTable windowBase = spread(PIXEL_WINDOW_COLOUR0);
static constexpr PixelTable windowLow = spread(PIXEL_WINDOW_COLOUR0 ^ PIXEL_COLOUR1);
static constexpr PixelTable windowHigh = spread(PIXEL_WINDOW_COLOUR0 ^ PIXEL_COLOUR2);
static constexpr PixelTable windowBoth =
    spread(PIXEL_WINDOW_COLOUR0 ^ PIXEL_COLOUR1 ^ PIXEL_COLOUR2 ^ PIXEL_COLOUR3);

// Draws a tile row whose eight pixels all lie on screen, starting at p.
static inline void drawRowOver(uint8_t* p, uint8_t low, uint8_t high) {
    uint64_t value = word(lowColour, low) ^ word(highColour, high) ^ word(bothColour, low & high);
    uint64_t old;
    std::memcpy(&old, p, sizeof old);
    uint64_t result = (old & ~word(opaque, low | high)) | value;
    std::memcpy(p, &result, sizeof result);
}

// Likewise for the window.
static inline void drawWindowRow(uint8_t* p, uint8_t low, uint8_t high) {
    uint64_t value =
        word(windowBase, 0xFF) ^ word(windowLow, low) ^ word(windowHigh, high) ^ word(windowBoth, low & high);
    std::memcpy(p, &value, sizeof value);
}

// A tile row that starts at x = left and reaches past one side of the screen (left from -7 to
// 159, not wholly on screen) is drawn through an 8-pixel window: the screen pixels at the window's
// place are copied in, the whole row is drawn over the copy at its offset, and the window is
// copied back, so only on-screen pixels change. drawRow is drawRowOver or drawWindowRow.
template <void (*drawRow)(uint8_t*, uint8_t, uint8_t)>
static inline void drawRowClipped(uint8_t* row, int32_t left, uint8_t low, uint8_t high) {
    int32_t start = left < 0 ? 0 : SCREEN_WIDTH - 8;  // first screen x in the window
    uint8_t window[24] = {};                          // screen pixels at [8, 16), the rest spare
    std::memcpy(window + 8, row + start, 8);
    drawRow(window + 8 + (left - start), low, high);
    std::memcpy(row + start, window + 8, 8);
}

// Bit-reversed bytes: a tile row mirrored in X is the row of the reversed bytes.
static constexpr std::array<uint8_t, 256> makeReversed() {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b) {
            r |= ((v >> b) & 1) << (7 - b);
        }
        table[static_cast<size_t>(v)] = static_cast<uint8_t>(r);
    }
    return table;
}
static constexpr std::array<uint8_t, 256> reversed = makeReversed();

// 21 map columns from SCX / 8 on, each map row wrapping onto its own start. There is no
// vertical wrap: map rows 0-31 land at 8 x i - SCY, and what falls outside the screen is dropped.
void renderBackground() {
    const uint8_t* mem = machine.memory;
    uint8_t lcdc = mem[LCDC];
    const uint8_t* map = mem + ((lcdc & LCDC_BG_MAP_HIGH) != 0 ? 0x9C00u : 0x9800u);
    int32_t coarseX = mem[SCX] / 8;
    int32_t fineX = mem[SCX] % 8;
    int32_t scy = mem[SCY];
    uint8_t* pixels = frameTarget.pixels;
    int32_t pitch = frameTarget.pitch;

    for (int32_t i = 0; i < 32; ++i) {
        int32_t top = 8 * i - scy;
        if (top + 7 < 0) {
            continue;  // rows whose eight lines all lie above the screen write nothing
        }
        if (top >= SCREEN_HEIGHT) {
            break;  // this row and every later one lie below it
        }
        // The lines of this tile row that fall on the screen.
        int32_t first = top < 0 ? -top : 0;
        int32_t end = SCREEN_HEIGHT - top < 8 ? SCREEN_HEIGHT - top : 8;
        uint8_t* firstRow = pixels + (top + first) * pitch;
        for (int32_t j = 0; j <= 20; ++j) {
            int32_t left = 8 * j - fineX;
            if (left >= SCREEN_WIDTH) {
                break;  // with SCX a multiple of 8 the 21st column lies past the right edge
            }
            const uint8_t* tile = mem + tileAddress(lcdc, map[32 * i + ((j + coarseX) & 31)]);
            uint64_t upperRows, lowerRows;
            std::memcpy(&upperRows, tile, sizeof upperRows);
            std::memcpy(&lowerRows, tile + 8, sizeof lowerRows);
            if ((upperRows | lowerRows) == 0) {
                continue;  // a tile of colour 0 alone writes nothing
            }
            const uint8_t* data = tile + 2 * first;
            uint8_t* row = firstRow;
            bool whole = left >= 0 && left + 7 < SCREEN_WIDTH;
            for (int32_t l = first; l < end; ++l, data += 2, row += pitch) {
                uint8_t low = data[0];
                uint8_t high = data[1];
                if ((low | high) == 0) {
                    continue;  // an all-colour-0 row writes nothing
                }
                if (whole) {
                    drawRowOver(row + left, low, high);
                } else {
                    drawRowClipped<drawRowOver>(row, left, low, high);
                }
            }
        }
    }
}

// OAM entries in order, each drawn whole, so the higher index ends on top. The position wraps at
// 8 bits: a sprite with X < 8 or Y < 16 lands far right or below and shows nothing; there is no
// priority against the background and no per-line limit.
void renderSprites() {
    const uint8_t* mem = machine.memory;
    uint32_t height = (mem[LCDC] & LCDC_SPRITE_TALL) != 0 ? 16u : 8u;
    uint8_t* pixels = frameTarget.pixels;
    uint32_t pitch = static_cast<uint32_t>(frameTarget.pitch);

    for (int e = 0; e < OAM_ENTRIES; ++e) {
        const uint8_t* entry = mem + OAM_BASE + 4u * static_cast<uint32_t>(e);
        uint32_t y0 = static_cast<uint8_t>(entry[0] - 16);
        uint32_t x0 = static_cast<uint8_t>(entry[1] - 8);
        uint8_t t = entry[2];
        uint8_t attributes = entry[3];
        if (y0 >= static_cast<uint32_t>(SCREEN_HEIGHT) || x0 >= static_cast<uint32_t>(SCREEN_WIDTH)) {
            continue;  // every pixel would be clipped
        }
        bool mirrorX = (attributes & ATTR_MIRROR_X) != 0;
        bool whole = x0 + 7u < static_cast<uint32_t>(SCREEN_WIDTH);
        // A tall sprite reads 32 bytes from tile t on, so its lower half is tile t + 1.
        uint32_t tile = 0x8000u + 16u * t;
        for (uint32_t r = 0; r < height; ++r) {
            uint32_t y = y0 + r;
            if (y >= static_cast<uint32_t>(SCREEN_HEIGHT)) {
                break;
            }
            uint32_t dataRow = (attributes & ATTR_MIRROR_Y) != 0 ? height - 1 - r : r;
            uint8_t low = mem[tile + 2u * dataRow];
            uint8_t high = mem[tile + 2u * dataRow + 1u];
            if ((low | high) == 0) {
                continue;
            }
            if (mirrorX) {
                low = reversed[low];
                high = reversed[high];
            }
            uint8_t* row = pixels + y * pitch;
            if (whole) {
                drawRowOver(row + x0, low, high);
            } else {
                drawRowClipped<drawRowOver>(row, static_cast<int32_t>(x0), low, high);
            }
        }
    }
}

// The window map is neither scrolled nor wrapped; its top-left corner lies at (WX - 7, WY). It is
// opaque (colour 0 paints 246), and only map columns below SCX + 20 are drawn, so with WX < 7 and
// SCX = 0 the rightmost screen columns stay uncovered.
void renderWindow() {
    const uint8_t* mem = machine.memory;
    uint8_t lcdc = mem[LCDC];
    const uint8_t* map = mem + ((lcdc & LCDC_WINDOW_MAP_HIGH) != 0 ? 0x9C00u : 0x9800u);
    int32_t columns = mem[SCX] + 20;
    if (columns > 32) {
        columns = 32;
    }
    int32_t originX = mem[WX] - 7;
    int32_t originY = mem[WY];
    uint8_t* pixels = frameTarget.pixels;
    int32_t pitch = frameTarget.pitch;

    for (int32_t i = 0; i < 32; ++i) {
        int32_t top = 8 * i + originY;
        if (top >= SCREEN_HEIGHT) {
            break;  // this row and every later one lie below the screen
        }
        int32_t end = SCREEN_HEIGHT - top < 8 ? SCREEN_HEIGHT - top : 8;
        uint8_t* firstRow = pixels + top * pitch;
        for (int32_t k = 0; k < columns; ++k) {
            int32_t left = 8 * k + originX;
            if (left >= SCREEN_WIDTH) {
                break;
            }
            const uint8_t* data = mem + tileAddress(lcdc, map[32 * i + k]);
            uint8_t* row = firstRow;
            bool whole = left >= 0 && left + 7 < SCREEN_WIDTH;
            for (int32_t l = 0; l < end; ++l, data += 2, row += pitch) {
                if (whole) {
                    drawWindowRow(row + left, data[0], data[1]);
                } else {
                    drawRowClipped<drawWindowRow>(row, left, data[0], data[1]);
                }
            }
        }
    }
}
