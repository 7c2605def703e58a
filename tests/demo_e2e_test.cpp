// End-to-end tests of the demo cartridge (demo/demo.s) through pelmora-headless: the program is
// run with an input script, and the presented frame and the address-space image are checked
// against what the program's own logic and the emulator's timing rules give.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/headlessRun.h"
#include "tests/soundMeasure.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Facts about the demo program, from demo/demo.s.

// Work-RAM variables.
constexpr uint32_t SHADOW_OAM = 0xC000;   // sprite table the VBlank handler copies into OAM
constexpr uint32_t FRAME_COUNT = 0xC101;  // VBlank handler runs, 8 bits
constexpr uint32_t TIMER_TICKS = 0xC102;  // timer interrupts, 16 bits, low byte first
constexpr uint32_t SECONDS_BCD = 0xC105;  // seconds shown, 4 BCD digits, low byte first

// Hardware addresses.
constexpr uint32_t OAM = 0xFE00;
constexpr uint32_t TIMA = 0xFF05;
constexpr uint32_t TMA = 0xFF06;
constexpr uint32_t TAC = 0xFF07;
constexpr uint32_t SCY = 0xFF42;
constexpr uint32_t SCX = 0xFF43;
constexpr uint32_t IE = 0xFFFF;

constexpr int SPRITE_X_START = 84;
constexpr int SPRITE_Y_START = 88;
constexpr int SPRITE_STEP = 2;  // pixels per frame while a direction key is held

constexpr int WIDTH = 160;
constexpr int HEIGHT = 144;
constexpr int STATUS_BAR_Y = 128;  // WY; WX = 7 puts the window's left edge at x = 0

constexpr uint8_t PIXEL_CLEAR = 255;
constexpr uint8_t PIXEL_COLOUR1 = 224;
constexpr uint8_t PIXEL_COLOUR2 = 200;
constexpr uint8_t PIXEL_COLOUR3 = 0;
constexpr uint8_t PIXEL_WINDOW_COLOUR0 = 246;

// ---------------------------------------------------------------------------------------------
// Running pelmora-headless

struct HeadlessRun {
    std::vector<uint8_t> memory;             // the 65,536-byte image after the last frame
    std::vector<uint8_t> frame;              // the last presented frame, 160 x 144 pixel values
    std::map<std::string, long long> state;  // the machine state's fields

    uint8_t pixel(int x, int y) const {
        return frame[static_cast<size_t>(y * WIDTH + x)];
    }
    int word(uint32_t address) const {
        return memory[address] | memory[address + 1] << 8;
    }
    // A whole-number field of the state, such as "PC"; -1 when it is missing.
    long long stateField(const std::string& key) const {
        auto field = state.find(key);
        return field == state.end() ? -1 : field->second;
    }
};

class DemoTest : public ::testing::TestWithParam<const char*> {
   protected:
    void SetUp() override {
        romPath = std::string(DEMO_ROM_DIR) + "/" + GetParam();
        if (access(romPath.c_str(), R_OK) != 0) {
            GTEST_SKIP() << romPath << " was not built (SDCC's sdasgb, sdldgb and makebin were not found)";
        }
    }

    // Runs the ROM for the given number of passes with an input script; fails the test if
    // pelmora-headless does not succeed or its outputs are not what they should be.
    HeadlessRun runDemo(int frames, const std::string& script = "") {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name() + "." +
                           std::to_string(getpid()) + "." + std::to_string(runs++);
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_';
        }
        std::string stem = std::string(DEMO_WORK_DIR) + "/" + name;
        std::string pgm = stem + ".pgm";
        std::string bin = stem + ".bin";
        std::string json = stem + ".json";
        std::vector<std::string> args = {
            romPath,   "--frames", std::to_string(frames), "--framebuffer", pgm, "--memory", bin,
            "--state", json};
        if (!script.empty()) {
            args.push_back("--input");
            args.push_back(script);
        }
        HeadlessResult run = runHeadless(args);
        std::string command = "pelmora-headless " + romPath + " --frames " + std::to_string(frames) +
                              (script.empty() ? "" : " --input " + script);
        EXPECT_EQ(run.status, 0) << command << ": " << run.err;
        EXPECT_EQ(run.err, "") << command;
        HeadlessRun result;
        result.memory = readFile(bin);
        result.frame = readPgmPixels(pgm);
        result.state = readState(json);
        std::remove(pgm.c_str());
        std::remove(bin.c_str());
        std::remove(json.c_str());
        // Keep the checks that follow in bounds whatever went wrong.
        if (result.memory.size() != 65536u || result.frame.size() != static_cast<size_t>(WIDTH * HEIGHT)) {
            ADD_FAILURE() << "no usable image (" << result.memory.size() << " bytes) or frame ("
                          << result.frame.size() << " pixels) from " << command;
            result.memory.assign(65536, 0);
            result.frame.assign(WIDTH * HEIGHT, 0);
        }
        return result;
    }

    std::string romPath;
    int runs = 0;
};

// ---------------------------------------------------------------------------------------------
// The sprite and the d-pad

// A key-down in pass P sets the latch before frame P runs; the main loop reads P1 once per frame,
// so a key held from pass P to the key-up in pass Q moves the sprite in frames P..Q-1: Q - P
// frames of SPRITE_STEP pixels, stopped at X 8..160 and Y 16..128. The VBlank handler copies the
// sprite table into OAM at the start of the next frame, so a few frames after the key-up OAM and
// the table agree.
TEST_P(DemoTest, SpriteMovesTwoPixelsPerFrameWhileADirectionIsHeld) {
    struct Case {
        const char* script;
        int frames;
        int x, y;
        uint8_t attributes;  // 0x20: mirrored, facing left
    };
    const Case cases[] = {
        {"20:down:right,40:up:right", 50, SPRITE_X_START + 20 * SPRITE_STEP, SPRITE_Y_START, 0x00},
        {"20:down:left,40:up:left", 50, SPRITE_X_START - 20 * SPRITE_STEP, SPRITE_Y_START, 0x20},
        {"20:down:up,30:up:up", 40, SPRITE_X_START, SPRITE_Y_START - 10 * SPRITE_STEP, 0x00},
        {"20:down:down,30:up:down", 40, SPRITE_X_START, SPRITE_Y_START + 10 * SPRITE_STEP, 0x00},
        // 60 frames would take it 120 pixels: it stops at the right edge (X 160, screen x 152)...
        {"20:down:right,80:up:right", 90, 160, SPRITE_Y_START, 0x00},
        // ... and above the status bar (Y 128: the sprite's last row is screen line 127).
        {"20:down:down,80:up:down", 90, SPRITE_X_START, 128, 0x00},
        // Pressing Left while Right is held replaces Right: 10 frames right, then 10 left.
        {"20:down:right,30:down:left,40:up:left", 50, SPRITE_X_START, SPRITE_Y_START, 0x20},
    };
    for (const Case& c : cases) {
        HeadlessRun r = runDemo(c.frames, c.script);
        EXPECT_EQ(r.memory[OAM + 1], c.x) << c.script;
        EXPECT_EQ(r.memory[OAM + 0], c.y) << c.script;
        EXPECT_EQ(r.memory[OAM + 3], c.attributes) << c.script;
        EXPECT_EQ(r.memory[SHADOW_OAM + 1], c.x) << c.script;
        EXPECT_EQ(r.memory[SHADOW_OAM + 0], c.y) << c.script;
    }
}

TEST_P(DemoTest, SpriteStaysPutWithoutInput) {
    HeadlessRun r = runDemo(40);
    EXPECT_EQ(r.memory[OAM + 1], SPRITE_X_START);
    EXPECT_EQ(r.memory[OAM + 0], SPRITE_Y_START);
    EXPECT_EQ(r.memory[OAM + 2], 0x10);  // standing frame
}

// ---------------------------------------------------------------------------------------------
// The status bar

struct Segment {
    const char* key;  // input-script key of the button
    int column;       // first window column of its label
    int width;        // label width in tiles
};
// " A ", " B ", " SELECT ", " START" on window row 0.
const Segment segments[] = {{"x", 0, 3}, {"z", 3, 3}, {"a", 6, 8}, {"s", 14, 6}};

struct SegmentPixels {
    int letter = 0;      // PIXEL_COLOUR2 (released letters) or PIXEL_WINDOW_COLOUR0 (held letters)
    int background = 0;  // PIXEL_WINDOW_COLOUR0 (released) or PIXEL_COLOUR3 (held)
    int other = 0;
};

SegmentPixels countSegment(const HeadlessRun& r, const Segment& s, bool held) {
    SegmentPixels counts;
    uint8_t letter = held ? PIXEL_WINDOW_COLOUR0 : PIXEL_COLOUR2;
    uint8_t background = held ? PIXEL_COLOUR3 : PIXEL_WINDOW_COLOUR0;
    for (int y = STATUS_BAR_Y; y < STATUS_BAR_Y + 8; ++y) {
        for (int x = 8 * s.column; x < 8 * (s.column + s.width); ++x) {
            uint8_t p = r.pixel(x, y);
            counts.letter += p == letter;
            counts.background += p == background;
            counts.other += p != letter && p != background;
        }
    }
    return counts;
}

// A released button's label is dark orange-red letters (colour 2) on the window's light pink
// (colour 0); a held one is inverted: black (colour 3) with the letters in light pink. The same
// letter pixels change colour, so the counts swap exactly.
TEST_P(DemoTest, HeldButtonIsShownInvertedInTheStatusBar) {
    HeadlessRun idle = runDemo(24);
    for (const Segment& s : segments) {
        SegmentPixels released = countSegment(idle, s, false);
        EXPECT_EQ(released.other, 0) << s.key;
        EXPECT_GT(released.letter, 0) << s.key;
    }
    for (const Segment& held : segments) {
        HeadlessRun r = runDemo(24, std::string("20:down:") + held.key);
        for (const Segment& s : segments) {
            bool isHeld = &s == &held;
            SegmentPixels now = countSegment(r, s, isHeld);
            SegmentPixels before = countSegment(idle, s, false);
            EXPECT_EQ(now.other, 0) << "holding " << held.key << ", label " << s.key;
            EXPECT_EQ(now.letter, before.letter) << "holding " << held.key << ", label " << s.key;
            EXPECT_EQ(now.background, before.background) << "holding " << held.key << ", label " << s.key;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Banked content

// The first title letter is the font's P (bank 2) drawn twice as large, with a one-pixel black
// shadow below and to the right, by code in bank 3. It sits at map rows 3-4, columns 3-4; the
// background sways, so its screen position comes from SCX and SCY as the frame left them.
TEST_P(DemoTest, TitleLetterBuiltFromBank2FontByBank3CodeAppears) {
    // The font's P: 5 x 7 in columns 1-5 of the 8 x 8 glyph.
    const char* const glyph[8] = {
        ".####...", ".#...#..", ".#...#..", ".####...", ".#......", ".#......", ".#......", "........",
    };
    auto letter = [&](int bx, int by) { return bx >= 0 && by >= 0 && glyph[by / 2][bx / 2] == '#'; };
    for (int frames : {60, 91}) {
        HeadlessRun r = runDemo(frames);
        int scx = r.memory[SCX];
        int scy = r.memory[SCY];
        for (int by = 0; by < 16; ++by) {
            for (int bx = 0; bx < 16; ++bx) {
                uint8_t expected = letter(bx, by)           ? PIXEL_COLOUR1
                                   : letter(bx - 1, by - 1) ? PIXEL_COLOUR3
                                                            : PIXEL_CLEAR;
                int x = (24 + bx - scx + 256) % 256;
                int y = 24 + by - scy;
                ASSERT_LT(x, WIDTH);
                ASSERT_GE(y, 0);
                EXPECT_EQ(r.pixel(x, y), expected) << "frames " << frames << ", letter pixel (" << bx << ", "
                                                   << by << "), SCX " << scx << ", SCY " << scy;
            }
        }
    }
}

// Every frame ends with bank 3 selected, which puts a copy of the ROM's fourth 16 KiB into
// 0x4000-0x7FFF.
TEST_P(DemoTest, Bank3IsSwitchedInByCopy) {
    std::vector<uint8_t> rom = readFile(romPath);
    ASSERT_EQ(rom.size(), 65536u);
    HeadlessRun r = runDemo(10);
    std::vector<uint8_t> bank3(rom.begin() + 0xC000, rom.end());
    std::vector<uint8_t> window(r.memory.begin() + 0x4000, r.memory.begin() + 0x8000);
    EXPECT_TRUE(window == bank3);
}

// ---------------------------------------------------------------------------------------------
// The timer

// TMA = 109 and TAC = 0x04 (TIMA += 2 per visible line), TIMA started at 183 before a frame's
// visible lines. Line n adds 2 to 183 + 2n; the sum first exceeds 254 at n = 35 (253 + 2 = 255),
// so TIMA reloads to 109 there and ends that line at 111; line 35 + k adds 2 to 111 + 2(k - 1),
// which exceeds 254 first at k = 72 (line 107), and the last 36 lines bring TIMA from 111 back to
// 183. Two timer interrupts a frame, TIMA 183 at every frame's end; the seconds counter steps every
// 120 interrupts. (Were the reload at 256 instead, TIMA would pass through 255 and the interrupts
// would come every 73 lines, fewer than two a frame.)
TEST_P(DemoTest, TimerInterruptCounterAdvancesTwicePerFrame) {
    HeadlessRun early = runDemo(100);
    HeadlessRun late = runDemo(160);
    for (const HeadlessRun* r : {&early, &late}) {
        EXPECT_EQ(r->memory[TIMA], 183);
        EXPECT_EQ(r->memory[TMA], 109);
        EXPECT_EQ(r->memory[TAC], 0x04);
    }
    EXPECT_EQ(late.word(TIMER_TICKS) - early.word(TIMER_TICKS), 2 * 60);
    EXPECT_EQ((late.memory[FRAME_COUNT] - early.memory[FRAME_COUNT] + 256) % 256, 60);
    // 120 interrupts more: exactly one second more, whatever the phase of the count.
    EXPECT_EQ(late.word(SECONDS_BCD), early.word(SECONDS_BCD) + 1);
}

// ---------------------------------------------------------------------------------------------
// Waiting for the frame

// The VBlank interrupt is entered as the last act of every frame, so its return address shows where
// the main loop waited: right after a HALT (opcode 0x76) in demo.gb, in a polling loop that never
// halts in demo-busy.gb.
TEST_P(DemoTest, OnlyTheHaltBuildWaitsInHalt) {
    bool busy = std::string(GetParam()).find("busy") != std::string::npos;
    for (int frames : {30, 31, 77}) {
        HeadlessRun r = runDemo(frames);
        ASSERT_EQ(r.stateField("PC"), 0x40) << "frames " << frames;
        long long sp = r.stateField("SP");
        ASSERT_GE(sp, 0xC000);
        ASSERT_LT(sp, 0xE000);
        int ret = r.word(static_cast<uint32_t>(sp));
        ASSERT_GT(ret, 0x0150);
        ASSERT_LT(ret, 0x4000);
        EXPECT_EQ(r.memory[static_cast<uint32_t>(ret - 1)] == 0x76, !busy) << "frames " << frames;
    }
}

// ---------------------------------------------------------------------------------------------
// Pause and the joypad interrupt

// Start in pass 20 pauses in frame 20, before its first timer interrupt (line 35), with only the
// joypad interrupt enabled. X in pass 30 enters the joypad interrupt between frames 29 and 30,
// and the game goes on in frame 30. So frames 20-29 have no timer interrupts (2 each) and
// frames 20-29 end without a VBlank entry (the handler counts frames at the start of the next).
TEST_P(DemoTest, StartPausesAndTheJoypadInterruptResumes) {
    HeadlessRun running = runDemo(60);
    HeadlessRun paused = runDemo(25, "20:down:s,21:up:s");
    EXPECT_EQ(paused.memory[IE], 0x10);
    HeadlessRun resumed = runDemo(60, "20:down:s,21:up:s,30:down:x,31:up:x");
    EXPECT_EQ(resumed.memory[IE], 0x05);
    EXPECT_EQ(running.word(TIMER_TICKS) - resumed.word(TIMER_TICKS), 2 * 10);
    EXPECT_EQ((running.memory[FRAME_COUNT] - resumed.memory[FRAME_COUNT] + 256) % 256, 10);
}

// ---------------------------------------------------------------------------------------------
// The tune

// Channel 2 plays C5, E5, G5, C6, G5, E5, a note every 15 frames, starting with E5 in the first
// frames: heard on both sides, the first note at its pitch (the envelope's fading and the
// high-pass filter move zero crossings a little, so within 2 %: a semitone is 6 %).
TEST_P(DemoTest, PlaysItsTune) {
    std::string wav =
        std::string(DEMO_WORK_DIR) + "/tune." + std::to_string(getpid()) + "." + GetParam() + ".wav";
    HeadlessResult run = runHeadless({romPath, "--quiet", "--frames", "100", "--audio", wav});
    ASSERT_EQ(run.status, 0) << run.err;
    Wav sound;
    std::string error;
    ASSERT_TRUE(parseWav(readFile(wav), sound, error)) << error;
    std::remove(wav.c_str());
    const double e5 = 131072.0 / (2048 - 1849);
    EXPECT_NEAR(pitchOf(sound.left, 48000, 2400, 9600), e5, e5 * 0.02);
    EXPECT_GT(levelOf(sound.left, 2400, 9600), 1000);
    EXPECT_GT(levelOf(sound.right, 2400, 9600), 1000);
    // The third note, C6, a quarter of a second later each.
    const double c6 = 131072.0 / (2048 - 1923);
    EXPECT_NEAR(pitchOf(sound.left, 48000, 26500, 36000), c6, c6 * 0.02);
}

INSTANTIATE_TEST_SUITE_P(Builds, DemoTest, ::testing::Values("demo.gb", "demo-busy.gb"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param).find("busy") != std::string::npos ? "busy"
                                                                                               : "halt";
                         });

}  // namespace
