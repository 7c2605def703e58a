// The background, sprite and window renderers, drawing into a frame whose rows are wider than
// the screen, so pitch mistakes and writes past column 159 show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testMachine.h"
#include "video/video.h"

namespace {

constexpr int32_t PITCH = 192;
constexpr uint8_t PAD = 0x5A;  // the bytes of each row beyond column 159

// An expected picture is written as rows of characters: '.' leaves a pixel alone, '0' is 0
// (colour 3), '1' is 224 (colour 1), '2' is 200 (colour 2), 'w' is 246 (window colour 0).
using Pattern = std::vector<std::string>;

uint8_t valueOf(char code) {
    switch (code) {
        case '0': return 0;
        case '1': return 224;
        case '2': return 200;
        case 'w': return 246;
        default: return 255;
    }
}

// The marker tile drawn in most cases: its top-left pixel is colour 3, the rest of its top row
// colour 1, and the seven rows below colour 2.
const Pattern MARKER = {"01111111", "22222222", "22222222", "22222222",
                        "22222222", "22222222", "22222222", "22222222"};
const uint8_t MARKER_BYTES[16] = {0xFF, 0x80, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                  0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};

void putTile(uint32_t address, const uint8_t (&bytes)[16]) {
    for (uint32_t i = 0; i < 16; ++i) {
        machine.memory[address + i] = bytes[i];
    }
}

// A tile of one colour number: each row's low and high byte.
void putSolidTile(uint32_t address, uint8_t low, uint8_t high) {
    for (uint32_t l = 0; l < 8; ++l) {
        machine.memory[address + 2 * l] = low;
        machine.memory[address + 2 * l + 1] = high;
    }
}

void putMapEntry(uint32_t mapBase, int row, int column, uint8_t tile) {
    machine.memory[mapBase + 32u * static_cast<uint32_t>(row) + static_cast<uint32_t>(column)] = tile;
}

void putSprite(int index, uint8_t y, uint8_t x, uint8_t tile, uint8_t attributes) {
    placeBytes(0xFE00u + 4u * static_cast<uint32_t>(index), {y, x, tile, attributes});
}

struct Expected {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(160 * 144, 255);

    void set(int x, int y, uint8_t value) {
        if (x >= 0 && x < 160 && y >= 0 && y < 144) {
            pixels[static_cast<size_t>(y * 160 + x)] = value;
        }
    }
    void stamp(int x, int y, const Pattern& rows) {
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c] != '.') {
                    set(x + static_cast<int>(c), y + static_cast<int>(r), valueOf(rows[r][c]));
                }
            }
        }
    }
    void fill(int x0, int y0, int x1, int y1, uint8_t value) {  // [x0, x1) x [y0, y1)
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                set(x, y, value);
            }
        }
    }
};

class Render : public ::testing::Test {
   protected:
    std::vector<uint8_t> frame;

    void SetUp() override {
        startMachine();
        clearFrame();
    }

    void TearDown() override {
        for (int y = 0; y < 144; ++y) {
            for (int x = 160; x < PITCH; ++x) {
                ASSERT_EQ(frame[static_cast<size_t>(y * PITCH + x)], PAD)
                    << "padding written at row " << y << " byte " << x;
            }
        }
        frameTarget = {nullptr, 0};
    }

    void clearFrame() {
        frame.assign(static_cast<size_t>(PITCH * 144), PAD);
        for (int y = 0; y < 144; ++y) {
            for (int x = 0; x < 160; ++x) {
                frame[static_cast<size_t>(y * PITCH + x)] = 255;
            }
        }
        frameTarget = {frame.data(), PITCH};
    }

    ::testing::AssertionResult matches(const Expected& expected) const {
        int wrong = 0;
        std::string report;
        for (int y = 0; y < 144; ++y) {
            for (int x = 0; x < 160; ++x) {
                int actual = frame[static_cast<size_t>(y * PITCH + x)];
                int wanted = expected.pixels[static_cast<size_t>(y * 160 + x)];
                if (actual != wanted && ++wrong <= 8) {
                    report += " (" + std::to_string(x) + "," + std::to_string(y) +
                              ")=" + std::to_string(actual) + " want " + std::to_string(wanted);
                }
            }
        }
        if (wrong == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << wrong << " pixels differ:" << report;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Background

TEST_F(Render, BackgroundAfterResetShowsMapEntriesAtTheirTiles) {
    putTile(0x8010, MARKER_BYTES);
    putMapEntry(0x9800, 2, 3, 1);
    putMapEntry(0x9800, 0, 19, 1);
    putMapEntry(0x9800, 17, 19, 1);
    putMapEntry(0x9800, 0, 20, 1);  // x = 160
    putMapEntry(0x9800, 18, 0, 1);  // y = 144
    putMapEntry(0x9C00, 1, 1, 1);   // the other map
    renderBackground();
    Expected e;
    e.stamp(24, 16, MARKER);
    e.stamp(152, 0, MARKER);
    e.stamp(152, 136, MARKER);
    EXPECT_TRUE(matches(e));
}

TEST_F(Render, BackgroundMapFrom9C00WithLcdcBit3) {
    putTile(0x8010, MARKER_BYTES);
    machine.memory[LCDC] = 0x99;
    putMapEntry(0x9C00, 1, 1, 1);
    putMapEntry(0x9800, 2, 2, 1);
    renderBackground();
    Expected e;
    e.stamp(8, 8, MARKER);
    EXPECT_TRUE(matches(e));
}

TEST_F(Render, BackgroundScx3ShiftsLeftAndShowsColumn20) {
    putTile(0x8010, MARKER_BYTES);
    machine.memory[SCX] = 3;
    putMapEntry(0x9800, 0, 20, 1);  // screen columns 157-159
    putMapEntry(0x9800, 1, 0, 1);   // its first 3 pixels fall off the left edge
    putMapEntry(0x9800, 2, 21, 1);  // beyond the 21 drawn columns
    renderBackground();
    Expected e;
    e.stamp(157, 0, MARKER);
    e.stamp(-3, 8, MARKER);
    EXPECT_TRUE(matches(e));
}

// SCX = 255: tile column j shows map column (j + 31) mod 32 of the same map row, 7 pixels left.
TEST_F(Render, BackgroundScx255WrapsEachMapRowOntoItself) {
    putTile(0x8010, MARKER_BYTES);
    machine.memory[SCX] = 255;
    putMapEntry(0x9800, 0, 31, 1);   // tile column 0: only its last pixel shows, at x 0
    putMapEntry(0x9800, 3, 0, 1);    // tile column 1 of map row 3, not of row 2
    putMapEntry(0x9800, 17, 19, 1);  // tile column 20
    putMapEntry(0x9800, 5, 20, 1);   // would need a 22nd column
    renderBackground();
    Expected e;
    e.stamp(-7, 0, MARKER);
    e.stamp(1, 24, MARKER);
    e.stamp(153, 136, MARKER);
    EXPECT_TRUE(matches(e));
}

TEST_F(Render, BackgroundHasNoVerticalWrap) {
    putSolidTile(0x8010, 0xFF, 0xFF);
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            putMapEntry(0x9800, i, j, 1);
        }
    }
    machine.memory[SCY] = 200;
    renderBackground();
    Expected e;
    e.fill(0, 0, 160, 56, 0);  // map rows 25-31; nothing below
    EXPECT_TRUE(matches(e));
}

TEST_F(Render, BackgroundScyDropsRowsAboveTheScreen) {
    putTile(0x8010, MARKER_BYTES);
    machine.memory[SCY] = 4;
    putMapEntry(0x9800, 0, 0, 1);
    putMapEntry(0x9800, 18, 0, 1);  // y 140, its top 4 rows on screen
    renderBackground();
    Expected e;
    e.stamp(0, -4, MARKER);
    e.stamp(0, 140, MARKER);
    EXPECT_TRUE(matches(e));
}

// Tile 0x00 is read from 0x9000, 0x7F from 0x97F0 and 0x80 from 0x8800 when LCDC bit 4 is clear;
// from 0x8000, 0x87F0 and 0x8800 when it is set.
TEST_F(Render, BackgroundTileAddressingByLcdcBit4) {
    struct Case {
        uint8_t lcdc;
        uint8_t everywhere;  // the value of tile 0, on all of the map but two entries
        uint8_t second;      // the value of tile 0x7F
    };
    const Case cases[] = {{0x81, 224, 0}, {0x91, 200, 200}};
    for (const Case& c : cases) {
        startMachine();
        clearFrame();
        machine.memory[LCDC] = c.lcdc;
        putSolidTile(0x9000, 0xFF, 0x00);  // colour 1
        putSolidTile(0x8000, 0x00, 0xFF);  // colour 2
        putTile(0x8800, MARKER_BYTES);
        putSolidTile(0x97F0, 0xFF, 0xFF);  // colour 3
        putSolidTile(0x87F0, 0x00, 0xFF);  // colour 2
        putMapEntry(0x9800, 0, 0, 0x80);
        putMapEntry(0x9800, 0, 1, 0x7F);
        renderBackground();
        Expected e;
        e.fill(0, 0, 160, 144, c.everywhere);
        e.stamp(0, 0, MARKER);
        e.fill(8, 0, 16, 8, c.second);
        EXPECT_TRUE(matches(e)) << "LCDC " << int(c.lcdc);
    }
}

// ---------------------------------------------------------------------------------------------
// Sprites

// One 8 x 8 sprite (tile 1, the marker) at a time; positions wrap at 8 bits, so X < 8 or Y < 16
// shows nothing, and the right and bottom edges clip pixel by pixel.
TEST_F(Render, SpritePositions) {
    struct Case {
        uint8_t y, x, attributes;
        bool shown;
        int atX, atY;
        Pattern pattern;
    };
    const Pattern mirrored = {"11111110", "22222222", "22222222", "22222222",
                              "22222222", "22222222", "22222222", "22222222"};
    // clang-format off
    const Case cases[] = {
        {16,  8,   0x00, true,  0,   0,   MARKER},
        {15,  8,   0x00, false, 0,   0,   {}},
        {16,  7,   0x00, false, 0,   0,   {}},
        {0,   0,   0x00, false, 0,   0,   {}},
        {16,  164, 0x00, true,  156, 0,   MARKER},
        {16,  164, 0x20, true,  156, 0,   mirrored},
        {159, 50,  0x00, true,  42,  143, MARKER},
        {159, 50,  0x40, true,  42,  143, {"22222222"}},
        {160, 50,  0x00, false, 0,   0,   {}},
        {100, 60,  0x20, true,  52,  84,  mirrored},
        {100, 60,  0x90, true,  52,  84,  MARKER},  // priority and palette bits change nothing
    };
    // clang-format on
    for (const Case& c : cases) {
        startMachine();
        clearFrame();
        machine.memory[LCDC] = 0x93;
        putTile(0x8010, MARKER_BYTES);
        putSprite(0, c.y, c.x, 1, c.attributes);
        renderSprites();
        Expected e;
        if (c.shown) {
            e.stamp(c.atX, c.atY, c.pattern);
        }
        EXPECT_TRUE(matches(e)) << "Y " << int(c.y) << " X " << int(c.x) << " attributes "
                                << int(c.attributes);
    }
}

// Tile 0x11 with LCDC bit 2: rows 0-7 from tile 0x11, rows 8-15 from tile 0x12 (the number's
// bit 0 is kept). Tile 0x11 is the marker; tile 0x12 is colour 1 but for its last row, which has
// only its rightmost pixel, colour 3.
TEST_F(Render, TallSpritesAndMirroring) {
    struct Case {
        uint8_t attributes;
        Pattern rows;
    };
    // clang-format off
    const Case cases[] = {
        {0x00, {"01111111", "22222222", "22222222", "22222222", "22222222", "22222222",
                "22222222", "22222222", "11111111", "11111111", "11111111", "11111111",
                "11111111", "11111111", "11111111", ".......0"}},
        {0x40, {".......0", "11111111", "11111111", "11111111", "11111111", "11111111",
                "11111111", "11111111", "22222222", "22222222", "22222222", "22222222",
                "22222222", "22222222", "22222222", "01111111"}},
        {0x20, {"11111110", "22222222", "22222222", "22222222", "22222222", "22222222",
                "22222222", "22222222", "11111111", "11111111", "11111111", "11111111",
                "11111111", "11111111", "11111111", "0......."}},
        {0x60, {"0.......", "11111111", "11111111", "11111111", "11111111", "11111111",
                "11111111", "11111111", "22222222", "22222222", "22222222", "22222222",
                "22222222", "22222222", "22222222", "11111110"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        startMachine();
        clearFrame();
        machine.memory[LCDC] = 0x97;
        putSolidTile(0x8100, 0xFF, 0xFF);  // tile 0x10, must not show
        putTile(0x8110, MARKER_BYTES);
        putSolidTile(0x8120, 0xFF, 0x00);
        machine.memory[0x8120 + 14] = 0x01;
        machine.memory[0x8120 + 15] = 0x01;
        putSolidTile(0x8130, 0xFF, 0xFF);  // tile 0x13, must not show
        putSprite(0, 16 + 20, 8 + 30, 0x11, c.attributes);
        renderSprites();
        Expected e;
        e.stamp(30, 20, c.rows);
        EXPECT_TRUE(matches(e)) << "attributes " << int(c.attributes);
    }
}

TEST_F(Render, TallSpriteIgnoresLowerHalfWhenLcdcBit2Clear) {
    machine.memory[LCDC] = 0x93;
    putTile(0x8110, MARKER_BYTES);
    putSolidTile(0x8120, 0xFF, 0xFF);
    putSprite(0, 16, 8, 0x11, 0x00);
    renderSprites();
    Expected e;
    e.stamp(0, 0, MARKER);
    EXPECT_TRUE(matches(e));
}

// Later OAM entries end on top; their colour-0 pixels leave what is below.
TEST_F(Render, OverlappingSpritesFollowOamOrder) {
    struct Case {
        const char* what;
        uint8_t firstTile, secondTile;
        int secondIndex;
    };
    const Case cases[] = {
        {"colour 1 over colour 3", 2, 3, 1},
        {"colour 3 over colour 1", 3, 2, 1},
        {"entry 39 over entry 0", 2, 3, 39},
        {"half-transparent on top", 2, 4, 1},
    };
    for (const Case& c : cases) {
        startMachine();
        clearFrame();
        machine.memory[LCDC] = 0x93;
        putSolidTile(0x8020, 0xFF, 0xFF);  // tile 2: colour 3
        putSolidTile(0x8030, 0xFF, 0x00);  // tile 3: colour 1
        putSolidTile(0x8040, 0x00, 0x0F);  // tile 4: colour 0 left half, colour 2 right half
        putSprite(0, 16 + 10, 8 + 10, c.firstTile, 0x00);
        putSprite(c.secondIndex, 16 + 14, 8 + 14, c.secondTile, 0x80);
        renderSprites();
        Expected e;
        const uint8_t tileValue[5] = {255, 255, 0, 224, 255};
        e.fill(10, 10, 18, 18, tileValue[c.firstTile]);
        if (c.secondTile == 4) {
            e.fill(18, 14, 22, 22, 200);
        } else {
            e.fill(14, 14, 22, 22, tileValue[c.secondTile]);
        }
        EXPECT_TRUE(matches(e)) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Window

TEST_F(Render, WindowCoversEverythingAndPaintsColour0) {
    machine.memory[LCDC] = 0xB3;
    machine.memory[WX] = 7;
    putTile(0x8010, MARKER_BYTES);
    putMapEntry(0x9800, 20, 20, 1);  // below the screen for the window too
    putSprite(0, 16, 8, 1, 0x00);
    renderBackground();
    renderSprites();
    renderWindow();
    Expected e;
    e.fill(0, 0, 160, 144, 246);
    EXPECT_TRUE(matches(e));
}

TEST_F(Render, WindowCornerAtWxMinus7AndWy) {
    machine.memory[LCDC] = 0xB1;
    machine.memory[WX] = 87;
    machine.memory[WY] = 100;
    putTile(0x8010, MARKER_BYTES);
    putSolidTile(0x8040, 0x00, 0x0F);
    putMapEntry(0x9800, 0, 0, 1);
    putMapEntry(0x9800, 0, 1, 4);
    renderWindow();
    Expected e;
    e.fill(80, 100, 160, 144, 246);
    e.stamp(80, 100, MARKER);
    e.fill(92, 100, 96, 108, 200);
    EXPECT_TRUE(matches(e));
}

// Only map columns below SCX + 20 are drawn: with WX < 7 and SCX = 0 the window's 20 tiles end
// at screen column 152 + WX; with SCX = 1 a 21st tile covers the rest.
TEST_F(Render, WindowColumnsLimitedBySCX) {
    for (int scx = 0; scx <= 1; ++scx) {
        for (int wx = 0; wx <= 7; ++wx) {
            startMachine();
            clearFrame();
            machine.memory[LCDC] = 0xB1;
            machine.memory[SCX] = static_cast<uint8_t>(scx);
            machine.memory[WX] = static_cast<uint8_t>(wx);
            renderWindow();
            Expected e;
            int right = (scx == 0) ? 153 + wx : 160;
            e.fill(0, 0, right, 144, 246);
            EXPECT_TRUE(matches(e)) << "SCX " << scx << " WX " << wx;
        }
    }
}

TEST_F(Render, WindowMapAndTileDataByLcdc) {
    machine.memory[LCDC] = 0xE1;  // window map 0x9C00, tiles 0-127 at 0x9000
    machine.memory[WX] = 7 + 80;
    putTile(0x9000, MARKER_BYTES);     // tile 0 here
    putSolidTile(0x8000, 0xFF, 0xFF);  // tile 0 in the other mode
    for (int i = 0; i < 32; ++i) {
        for (int k = 0; k < 32; ++k) {
            putMapEntry(0x9C00, i, k, 0x80);  // blank tile at 0x8800
        }
    }
    putMapEntry(0x9C00, 1, 0, 0x00);
    putMapEntry(0x9800, 2, 0, 0x00);  // the background's map
    renderWindow();
    Expected e;
    e.fill(80, 0, 160, 144, 246);
    e.stamp(80, 8, MARKER);
    EXPECT_TRUE(matches(e));
}

// ---------------------------------------------------------------------------------------------
// Palettes

TEST_F(Render, PaletteRegistersChangeNothing) {
    std::vector<uint8_t> pictures[2];
    const uint8_t palettes[2] = {0xE4, 0x1B};
    for (int p = 0; p < 2; ++p) {
        startMachine();
        clearFrame();
        machine.memory[LCDC] = 0xB3;
        machine.memory[BGP] = palettes[p];
        machine.memory[OBP0] = palettes[p];
        machine.memory[OBP1] = palettes[1 - p];
        machine.memory[WX] = 7 + 120;
        putTile(0x8010, MARKER_BYTES);
        putMapEntry(0x9800, 0, 0, 1);
        putSprite(0, 16 + 40, 8 + 40, 1, 0x00);
        putSprite(1, 16 + 60, 8 + 40, 1, 0x10);
        renderBackground();
        renderSprites();
        renderWindow();
        Expected e;
        e.stamp(0, 0, MARKER);
        e.stamp(40, 40, MARKER);
        e.stamp(40, 60, MARKER);
        e.fill(120, 0, 160, 144, 246);
        e.stamp(120, 0, MARKER);  // the window's map is the background's
        EXPECT_TRUE(matches(e)) << "palette " << int(palettes[p]);
        pictures[p] = frame;
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}
