// The background, sprite and window renderers and plotPixel. They draw a whole frame at once
// from VRAM, OAM and the video registers as they stand, into frameTarget.
#include <array>
#include <cstring>

#include "machine/machine.h"
#include "video/video.h"

FrameTarget frameTarget = {nullptr, 0};

constexpr uint8_t LCDC_SPRITE_TALL = 0x04;
constexpr uint8_t LCDC_BG_MAP_HIGH = 0x08;
constexpr uint8_t LCDC_TILES_8000 = 0x10;
constexpr uint8_t LCDC_WINDOW_MAP_HIGH = 0x40;
constexpr uint8_t ATTR_MIRROR_X = 0x20;
constexpr uint8_t ATTR_MIRROR_Y = 0x40;
constexpr uint32_t OAM_BASE = 0xFE00;
constexpr int OAM_ENTRIES = 40;

// clang-format off
// Offset of the last tile of each map row within a map: 32 x i + 31.
static const int32_t rowEnd[32] = {
     31,   63,   95,  127,  159,  191,  223,  255,  287,  319,  351,  383,  415,  447,  479,  511,
    543,  575,  607,  639,  671,  703,  735,  767,  799,  831,  863,  895,  927,  959,  991, 1023,
};
// clang-format on

// Pixel m of a tile row is bit 7 - m of each of its two bytes.
static const uint8_t bitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Pixel values by colour number; the palette registers are not consulted. For the background
// and sprites colour 0 writes nothing (the value here is never stored); the window paints it.
static const uint8_t layerValue[4] = {PIXEL_CLEAR, PIXEL_COLOUR1, PIXEL_COLOUR2, PIXEL_COLOUR3};
static const uint8_t windowValue[4] = {PIXEL_WINDOW_COLOUR0, PIXEL_COLOUR1, PIXEL_COLOUR2, PIXEL_COLOUR3};

static inline uint32_t colourNumber(uint8_t low, uint8_t high, int m) {
    return ((low & bitMask[m]) != 0 ? 1u : 0u) | ((high & bitMask[m]) != 0 ? 2u : 0u);
}

// Tile data of a background or window tile number: with LCDC bit 4 clear, tiles 0-127 lie at
// 0x9000 and tiles 128-255 at 0x8800.
static inline uint32_t tileAddress(uint8_t lcdc, uint8_t t) {
    if ((lcdc & LCDC_TILES_8000) != 0 || t >= 128) {
        return 0x8000u + 16u * t;
    }
    return 0x9000u + 16u * t;
}

// Eight pixels at a time: entry v has byte m = 1 where bit 7 - m of v is set, so a tile row's two
// bytes spread into one colour-number bit per pixel byte. The 8-byte words are loaded and stored
// with memcpy and worked on byte by byte (no carries cross bytes), so byte order does not matter.
static constexpr std::array<std::array<uint8_t, 8>, 256> makePixelBits() {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int v = 0; v < 256; ++v) {
        for (int m = 0; m < 8; ++m) {
            table[static_cast<size_t>(v)][static_cast<size_t>(m)] = static_cast<uint8_t>((v >> (7 - m)) & 1);
        }
    }
    return table;
}
static constexpr std::array<std::array<uint8_t, 8>, 256> pixelBits = makePixelBits();
constexpr uint64_t EVERY_BYTE = 0x0101010101010101u;

static inline uint64_t spreadBits(uint8_t v) {
    uint64_t word;
    std::memcpy(&word, pixelBits[v].data(), sizeof word);
    return word;
}

// Draws a tile row whose eight pixels all lie on screen, starting at p: colours 1-3 from the table,
// colour 0 keeps what is there.
static inline void drawRowOver(uint8_t* p, uint8_t low, uint8_t high) {
    uint64_t lowBits = spreadBits(low);
    uint64_t highBits = spreadBits(high);
    uint64_t value = (lowBits & ~highBits) * PIXEL_COLOUR1 + (highBits & ~lowBits) * PIXEL_COLOUR2 +
                     (lowBits & highBits) * PIXEL_COLOUR3;
    uint64_t opaque = (lowBits | highBits) * 0xFF;
    uint64_t old;
    std::memcpy(&old, p, sizeof old);
    uint64_t result = (old & ~opaque) | value;
    std::memcpy(p, &result, sizeof result);
}

// Likewise for the window, which paints colour 0 too.
static inline void drawWindowRow(uint8_t* p, uint8_t low, uint8_t high) {
    uint64_t lowBits = spreadBits(low);
    uint64_t highBits = spreadBits(high);
    uint64_t value = (~(lowBits | highBits) & EVERY_BYTE) * PIXEL_WINDOW_COLOUR0 +
                     (lowBits & ~highBits) * PIXEL_COLOUR1 + (highBits & ~lowBits) * PIXEL_COLOUR2 +
                     (lowBits & highBits) * PIXEL_COLOUR3;
    std::memcpy(p, &value, sizeof value);
}

void plotPixel(uint32_t x, uint32_t y, uint8_t value) {
    if (x < static_cast<uint32_t>(SCREEN_WIDTH) && y < static_cast<uint32_t>(SCREEN_HEIGHT)) {
        frameTarget.pixels[y * static_cast<uint32_t>(frameTarget.pitch) + x] = value;
    }
}

// 21 map columns from SCX / 8 on, each map row wrapping onto its own start. There is no
// vertical wrap: map rows 0-31 land at 8 x i - SCY, and what falls outside the screen is dropped.
void renderBackground() {
    const uint8_t* mem = machine.memory;
    uint8_t lcdc = mem[LCDC];
    uint32_t mapBase = (lcdc & LCDC_BG_MAP_HIGH) != 0 ? 0x9C00u : 0x9800u;
    int32_t coarseX = mem[SCX] / 8;
    int32_t fineX = mem[SCX] % 8;
    int32_t scy = mem[SCY];
    uint8_t* pixels = frameTarget.pixels;
    int32_t pitch = frameTarget.pitch;

    for (int32_t i = 0; i < 32; ++i) {
        // Rows whose eight lines all fall outside the screen write nothing.
        int32_t top = 8 * i - scy;
        if (top + 7 < 0 || top >= SCREEN_HEIGHT) {
            continue;
        }
        for (int32_t j = 0; j <= 20; ++j) {
            int32_t offset = 32 * i + j + coarseX;
            if (offset > rowEnd[i]) {
                offset -= 32;
            }
            uint32_t tile = tileAddress(lcdc, mem[mapBase + static_cast<uint32_t>(offset)]);
            int32_t left = 8 * j - fineX;
            bool whole = left >= 0 && left + 7 < SCREEN_WIDTH;
            for (int32_t l = 0; l < 8; ++l) {
                int32_t y = top + l;
                if (y < 0 || y >= SCREEN_HEIGHT) {
                    continue;
                }
                uint8_t low = mem[tile + 2u * static_cast<uint32_t>(l)];
                uint8_t high = mem[tile + 2u * static_cast<uint32_t>(l) + 1u];
                if ((low | high) == 0) {
                    continue;  // an all-colour-0 row writes nothing
                }
                uint8_t* row = pixels + y * pitch;
                if (whole) {
                    drawRowOver(row + left, low, high);
                    continue;
                }
                for (int m = 0; m < 8; ++m) {
                    uint32_t colour = colourNumber(low, high, m);
                    int32_t x = left + m;
                    if (colour != 0 && x >= 0 && x < SCREEN_WIDTH) {
                        row[x] = layerValue[colour];
                    }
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
            if ((attributes & ATTR_MIRROR_X) != 0) {
                for (int c = 0; c < 8; ++c) {
                    uint32_t colour = colourNumber(low, high, c);
                    if (colour != 0) {
                        plotPixel(x0 + 7u - static_cast<uint32_t>(c), y, layerValue[colour]);
                    }
                }
            } else if (x0 + 7u < static_cast<uint32_t>(SCREEN_WIDTH)) {
                drawRowOver(pixels + y * pitch + x0, low, high);
            } else {
                uint8_t* row = pixels + y * pitch;
                for (int c = 0; c < 8; ++c) {
                    uint32_t colour = colourNumber(low, high, c);
                    uint32_t x = x0 + static_cast<uint32_t>(c);
                    if (colour != 0 && x < static_cast<uint32_t>(SCREEN_WIDTH)) {
                        row[x] = layerValue[colour];
                    }
                }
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
    uint32_t mapBase = (lcdc & LCDC_WINDOW_MAP_HIGH) != 0 ? 0x9C00u : 0x9800u;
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
        for (int32_t k = 0; k < columns; ++k) {
            int32_t left = 8 * k + originX;
            if (left >= SCREEN_WIDTH) {
                break;
            }
            uint32_t tile = tileAddress(lcdc, mem[mapBase + static_cast<uint32_t>(32 * i + k)]);
            bool whole = left >= 0 && left + 7 < SCREEN_WIDTH;
            for (int32_t l = 0; l < 8 && top + l < SCREEN_HEIGHT; ++l) {
                uint8_t low = mem[tile + 2u * static_cast<uint32_t>(l)];
                uint8_t high = mem[tile + 2u * static_cast<uint32_t>(l) + 1u];
                if (whole) {
                    drawWindowRow(pixels + (top + l) * pitch + left, low, high);
                    continue;
                }
                for (int c = 0; c < 8; ++c) {
                    // A negative x arrives as a large unsigned value and is dropped.
                    plotPixel(static_cast<uint32_t>(left + c), static_cast<uint32_t>(top + l),
                              windowValue[colourNumber(low, high, c)]);
                }
            }
        }
    }
}
