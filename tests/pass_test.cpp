// The key table and the main-loop pass: latches, presets, the joypad request, and what the host is
// asked to do in which order.
#include "shell/run/pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/run/bufferFrame.h"
#include "tests/testMachine.h"

namespace {

std::vector<std::string> hostCalls;
uint8_t surface[SCREEN_HEIGHT * 200];

void recordReload() {
    hostCalls.push_back("reload");
}
FrameTarget recordLock() {
    hostCalls.push_back("lock");
    return FrameTarget{surface, 200};
}
void recordUnlock() {
    hostCalls.push_back("unlock");
}
void recordPresent() {
    hostCalls.push_back("present");
}
void recordClear() {
    hostCalls.push_back("clear");
}

const PassHost recordingHost = {recordReload, recordLock, recordUnlock, recordPresent, recordClear, nullptr};

class PassTest : public ::testing::Test {
   protected:
    void SetUp() override {
        startMachine();
        hostCalls.clear();
    }
    void TearDown() override {
        releaseMachineMemory();
        initMachine();
    }
};

const std::vector<std::string> presentedFrame = {"lock", "unlock", "present", "clear"};

// ---------------------------------------------------------------------------------------------
// Key table

TEST_F(PassTest, GameKeysWriteTheirLatchAndRequestTheJoypadInterrupt) {
    struct Case {
        int32_t sym;
        bool button;    // buttonLatch, else directionLatch
        uint8_t value;  // 0 bits are the pressed keys
    };
    const Case cases[] = {
        {KEY_X, true, 0xCE},      {KEY_Z, true, 0xCD},     {KEY_A, true, 0xCB},   {KEY_S, true, 0xD7},
        {KEY_RIGHT, false, 0xCE}, {KEY_LEFT, false, 0xCD}, {KEY_UP, false, 0xCB}, {KEY_DOWN, false, 0xC7},
    };
    for (const Case& c : cases) {
        startMachine();
        EXPECT_EQ(keyDown(c.sym), KEY_HANDLED);
        uint8_t pressed = c.button ? machine.buttonLatch : machine.directionLatch;
        uint8_t other = c.button ? machine.directionLatch : machine.buttonLatch;
        EXPECT_EQ(pressed, c.value) << "key " << c.sym;
        EXPECT_EQ(other, 0xCF) << "key " << c.sym;
        EXPECT_EQ(machine.memory[IF], 0x10) << "key " << c.sym;

        // The key-up requests nothing and releases the group.
        machine.memory[IF] = 0;
        keyUp(c.sym);
        EXPECT_EQ(machine.buttonLatch, 0xCF) << "key " << c.sym;
        EXPECT_EQ(machine.directionLatch, 0xCF) << "key " << c.sym;
        EXPECT_EQ(machine.memory[IF], 0) << "key " << c.sym;
    }
}

TEST_F(PassTest, KeyDownEntersTheJoypadInterruptWhenAllowed) {
    machine.ime = 1;
    machine.memory[IE] = 0x10;
    machine.PC = 0x0234;
    keyDown(KEY_S);
    EXPECT_EQ(machine.PC, 0x60);
    EXPECT_EQ(machine.SP, 0xFFFC);
    EXPECT_EQ(machine.memory[0xFFFC], 0x34);
    EXPECT_EQ(machine.memory[0xFFFD], 0x02);
    EXPECT_EQ(machine.ime, 0);
    EXPECT_EQ(machine.memory[IF], 0);
}

TEST_F(PassTest, ReleasingOneKeyOfAGroupReleasesTheWholeGroup) {
    keyDown(KEY_RIGHT);
    keyDown(KEY_UP);
    EXPECT_EQ(machine.directionLatch, 0xCB);  // Up alone
    keyUp(KEY_UP);
    EXPECT_EQ(machine.directionLatch, 0xCF);  // although Right is still held
    keyDown(KEY_X);
    keyUp(KEY_RIGHT);
    EXPECT_EQ(machine.buttonLatch, 0xCE);  // the other group is untouched
}

TEST_F(PassTest, F2AndF3LoadTheBudgetPresets) {
    keyDown(KEY_F2);
    EXPECT_EQ(machine.vblankLineBudget, 114);
    EXPECT_EQ(machine.hblankBudget, 45);
    EXPECT_EQ(machine.oamScanBudget, 15);
    EXPECT_EQ(machine.transferBudget, 35);
    keyDown(KEY_F3);
    EXPECT_EQ(machine.vblankLineBudget, 465);
    EXPECT_EQ(machine.hblankBudget, 206);
    EXPECT_EQ(machine.oamScanBudget, 78);
    EXPECT_EQ(machine.transferBudget, 172);
    EXPECT_EQ(machine.memory[IF], 0);  // presets request nothing
}

TEST_F(PassTest, FKeyKeyUpsAndUnmappedKeysChangeNothing) {
    keyDown(KEY_LEFT);
    keyDown(KEY_Z);
    keyDown(KEY_F2);
    machine.memory[IF] = 0;
    machine.ime = 1;
    machine.memory[IE] = 0x10;
    Machine before = machine;
    std::vector<uint8_t> image(machine.memory, machine.memory + IMAGE_SIZE);
    // Unmapped: Return, space, the B key, left Shift, F4, keypad 8, a number past SDL's table; and
    // the window's own keys P, Tab, F10 and F11, which the pass leaves alone.
    const int32_t unmapped[] = {13, 32, 98, 304, 285, 264, 0, -1, 100000, 112, 9, 291, 292};
    for (int32_t sym : unmapped) {
        EXPECT_EQ(keyDown(sym), KEY_HANDLED) << sym;
        keyUp(sym);
    }
    for (int32_t sym : {KEY_F1, KEY_F2, KEY_F3, KEY_F12}) {
        keyUp(sym);
    }
    EXPECT_EQ(machine.directionLatch, before.directionLatch);
    EXPECT_EQ(machine.buttonLatch, before.buttonLatch);
    EXPECT_EQ(machine.vblankLineBudget, before.vblankLineBudget);
    EXPECT_EQ(machine.hblankBudget, before.hblankBudget);
    EXPECT_EQ(machine.oamScanBudget, before.oamScanBudget);
    EXPECT_EQ(machine.transferBudget, before.transferBudget);
    EXPECT_EQ(machine.PC, before.PC);
    EXPECT_EQ(machine.SP, before.SP);
    EXPECT_EQ(machine.ime, before.ime);
    EXPECT_EQ(std::memcmp(image.data(), machine.memory, IMAGE_SIZE), 0);
}

TEST_F(PassTest, F1AndF12AreLeftToTheHost) {
    EXPECT_EQ(keyDown(KEY_F1), KEY_RELOAD_ROM);
    EXPECT_EQ(keyDown(KEY_F12), KEY_QUIT);
    EXPECT_TRUE(hostCalls.empty());
}

// Every action has a row; every row is reached by its own key (no earlier row takes that key),
// and every script name finds its own row: a row added with a key or name already taken fails.
TEST(KeyTable, EveryRowIsReachedByItsKeyAndItsNames) {
    for (int action = 0; action < KEY_ACTION_COUNT; ++action) {
        EXPECT_EQ(keyRowFor(static_cast<KeyAction>(action)).action, action) << "action " << action;
    }
    for (const KeyRow& row : KEY_TABLE) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(keyRowOf(row.sym, row.modifiers), &row);
        if (row.name != nullptr) {
            EXPECT_EQ(scriptKeyNamed(row.name), &row);
        }
        if (row.alias != nullptr) {
            EXPECT_EQ(scriptKeyNamed(row.alias), &row);
        }
    }
}

// A key that needs Alt is not triggered without it; a key that needs none is triggered with any.
TEST(KeyTable, ModifiersCountOnlyWhereARowNeedsOne) {
    const int32_t shift = 0x0001;
    const int32_t leftAlt = 0x0100;
    const int32_t rightAlt = 0x0200;
    EXPECT_EQ(keyRowOf(KEY_RETURN, 0), nullptr);
    EXPECT_EQ(keyRowOf(KEY_RETURN, shift), nullptr);
    ASSERT_NE(keyRowOf(KEY_RETURN, leftAlt), nullptr);
    EXPECT_EQ(keyRowOf(KEY_RETURN, leftAlt)->action, ACTION_FULLSCREEN);
    ASSERT_NE(keyRowOf(KEY_KP_ENTER, rightAlt), nullptr);
    EXPECT_EQ(keyRowOf(KEY_KP_ENTER, rightAlt)->action, ACTION_FULLSCREEN);
    ASSERT_NE(keyRowOf(KEY_X, leftAlt | shift), nullptr);
    EXPECT_EQ(keyRowOf(KEY_X, leftAlt | shift)->action, ACTION_BUTTON_A);
    EXPECT_TRUE(isGameKey(KEY_DOWN));
    EXPECT_FALSE(isGameKey(KEY_F2));
    EXPECT_FALSE(isGameKey(KEY_P));
}

// pelmora's help: one line per action with its keys; the two Enter keys read as one.
TEST(KeyTable, DesktopHelpListsEveryKeyOnce) {
    const std::string help = desktopKeyHelp();
    const char* lines[] = {
        "X", "A button", "Right", "direction pad right",     "F1",  "load another ROM", "F12", "quit",
        "P", "pause",    "Tab",   "fast-forward while held", "F10", "screenshot"};
    for (const char* text : lines) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    EXPECT_NE(help.find("  F11 or Alt+Enter  fullscreen"), std::string::npos) << help;
    EXPECT_EQ(help.find("Alt+Enter"), help.rfind("Alt+Enter")) << help;
}

// ---------------------------------------------------------------------------------------------
// The pass

TEST_F(PassTest, PassWithoutEventRunsAndPresentsAFrame) {
    EXPECT_EQ(runPass(nullptr, recordingHost), PASS_CONTINUE);
    EXPECT_EQ(hostCalls, presentedFrame);
    EXPECT_EQ(frameTarget.pixels, surface);
    EXPECT_EQ(frameTarget.pitch, 200);
}

TEST_F(PassTest, DisplayOffRunsTheFrameButPresentsNothing) {
    placeBytes(0x0100, {0x18, 0xFE});  // JR -2
    machine.memory[LCDC] = 0x7F;
    EXPECT_EQ(runPass(nullptr, recordingHost), PASS_CONTINUE);
    EXPECT_TRUE(hostCalls.empty());
    EXPECT_EQ(machine.memory[LY], 144);  // the frame ran
}

TEST_F(PassTest, QuitAndF12EndBeforeAnyFrame) {
    const PassEvent events[] = {{EVENT_QUIT, 0}, {EVENT_KEYDOWN, KEY_F12}};
    for (const PassEvent& event : events) {
        hostCalls.clear();
        EXPECT_EQ(runPass(&event, recordingHost), PASS_QUIT);
        EXPECT_TRUE(hostCalls.empty());
        EXPECT_EQ(machine.memory[LY], 0);  // no frame ran
        EXPECT_EQ(machine.PC, 0x0100);
    }
}

TEST_F(PassTest, LayersAreDrawnByTheirLcdcBitsInTheOrderBackgroundSpritesWindow) {
    // Background tile 1 (colour 1, 224) at map columns 0 and 2; sprites of tile 2 (colour 2, 200)
    // at screen (0,0) over the background and at (16,0) under the window, which covers x >= 16
    // and paints colour 0 as 246 from its own, empty map. Nothing covers (8,0).
    struct Case {
        uint8_t layers;  // LCDC bits 0, 1 and 5
        uint8_t at0, at8, at16;
    };
    const Case cases[] = {
        {0x00, 255, 255, 255}, {0x01, 224, 255, 224}, {0x02, 200, 255, 200}, {0x03, 200, 255, 200},
        {0x20, 255, 255, 246}, {0x21, 224, 255, 246}, {0x22, 200, 255, 246}, {0x23, 200, 255, 246},
    };
    for (const Case& c : cases) {
        startMachine();
        placeBytes(0x0100, {0x18, 0xFE});  // JR -2
        for (uint32_t i = 0; i < 16; i += 2) {
            placeBytes(0x8010 + i, {0xFF, 0x00});
            placeBytes(0x8020 + i, {0x00, 0xFF});
        }
        placeBytes(0x9800, {1, 0, 1});
        placeBytes(0xFE00, {16, 8, 2, 0, 16, 24, 2, 0});
        machine.memory[WX] = 23;
        machine.memory[WY] = 0;
        machine.memory[LCDC] = static_cast<uint8_t>(0xD0 | c.layers);  // window map at 0x9C00
        std::memset(surface, 255, sizeof surface);
        hostCalls.clear();
        runPass(nullptr, recordingHost);
        EXPECT_EQ(hostCalls, presentedFrame);
        EXPECT_EQ(surface[0], c.at0) << "LCDC " << std::hex << int(machine.memory[LCDC]);
        EXPECT_EQ(surface[8], c.at8) << "LCDC " << std::hex << int(machine.memory[LCDC]);
        EXPECT_EQ(surface[16], c.at16) << "LCDC " << std::hex << int(machine.memory[LCDC]);
        EXPECT_EQ(surface[200 + 16], c.layers & 0x20   ? 246
                                     : c.layers & 0x02 ? 200
                                     : c.layers & 0x01 ? 224
                                                       : 255)
            << "second row, LCDC " << std::hex << int(machine.memory[LCDC]);
    }
}

TEST_F(PassTest, EventsActByTheirType) {
    PassEvent down = {EVENT_KEYDOWN, KEY_DOWN};
    runPass(&down, recordingHost);
    EXPECT_EQ(machine.directionLatch, 0xC7);
    EXPECT_EQ(machine.memory[IF] & 0x10, 0x10);

    PassEvent up = {EVENT_KEYUP, KEY_DOWN};
    runPass(&up, recordingHost);
    EXPECT_EQ(machine.directionLatch, 0xCF);

    // Other event types (a mouse motion, 4 in SDL) do nothing, even with a game key's symbol.
    PassEvent motion = {4, KEY_X};
    runPass(&motion, recordingHost);
    EXPECT_EQ(machine.buttonLatch, 0xCF);

    // The F12 key-up is no quit.
    PassEvent f12Up = {EVENT_KEYUP, KEY_F12};
    EXPECT_EQ(runPass(&f12Up, recordingHost), PASS_CONTINUE);
}

TEST_F(PassTest, F1ReloadsBeforeTheFrame) {
    PassEvent f1 = {EVENT_KEYDOWN, KEY_F1};
    EXPECT_EQ(runPass(&f1, recordingHost), PASS_CONTINUE);
    std::vector<std::string> expected = {"reload", "lock", "unlock", "present", "clear"};
    EXPECT_EQ(hostCalls, expected);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pictures in plain memory

namespace {

PassHost bufferHost;  // bufferFrameHost, its lock counted
int locks = 0;
FrameTarget countedLock() {
    ++locks;
    return bufferHost.lockFrame();
}

struct Presented {
    std::vector<uint8_t> presented, surface;
    int64_t framesPresented;
    bool changed;
    bool operator==(const Presented& o) const {
        return presented == o.presented && surface == o.surface && framesPresented == o.framesPresented &&
               changed == o.changed;
    }
};

}  // namespace

// A picture whose inputs are those of the one presented is not drawn again, and the pictures,
// the count of frames presented and the change flag end each pass as when every picture is drawn:
// over passes that leave everything as it was (repeated), and with a change of each input the
// renderers read, of the presented picture or the surface by somebody else, the display off and on,
// and the frame put back to its start between them.
TEST_F(PassTest, BufferFrameRepeatsAPictureOnlyAsDrawingWould) {
    struct Change {
        const char* what;
        void (*apply)();
    };
    const Change changes[] = {
        {"nothing", [] {}},
        {"nothing again", [] {}},
        {"a tile's byte", [] { machine.memory[0x8002] ^= 0x81; }},
        {"nothing after it", [] {}},
        {"a map byte", [] { machine.memory[0x9E8F] = 1; }},
        {"the first VRAM byte", [] { machine.memory[0x8000] ^= 0xFF; }},
        {"the first sprite's Y", [] { machine.memory[0xFE00] += 2; }},
        {"a sprite's X", [] { machine.memory[0xFE01] += 3; }},
        {"the last sprite's attributes", [] { machine.memory[0xFE9F] ^= 0x20; }},
        {"SCX", [] { machine.memory[SCX] = 101; }},
        {"SCY", [] { machine.memory[SCY] = 109; }},
        {"WX", [] { machine.memory[WX] = 80; }},
        {"WY", [] { machine.memory[WY] = 100; }},
        {"LCDC", [] { machine.memory[LCDC] ^= LCDC_WINDOW_ON; }},
        {"the last map byte", [] { machine.memory[0x9FFF] = 2; }},
        {"the presented picture written (a state loaded)", [] { bufferFrame.presented[77] ^= 1; }},
        {"the surface filled with 0", [] { std::memset(bufferFrame.surface, 0, BUFFER_FRAME_SIZE); }},
        {"the display off", [] { machine.memory[LCDC] &= static_cast<uint8_t>(~LCDC_DISPLAY_ON); }},
        {"the display on", [] { machine.memory[LCDC] |= LCDC_DISPLAY_ON; }},
        {"the frame put back to its start", [] { resetBufferFrame(); }},
        {"nothing at the end", [] {}},
    };
    std::vector<Presented> runs[2];
    int drawn[2] = {};
    for (int repeat = 0; repeat < 2; ++repeat) {
        startMachine();
        resetBufferFrame();
        bufferFrame.watchChanges = true;
        placeBytes(0x0100, {0x18, 0xFE});  // JR -2
        for (uint32_t a = 0x8000; a < 0x9800; ++a) {
            machine.memory[a] = static_cast<uint8_t>(a * 7);
        }
        placeBytes(0xFE00, {40, 30, 3, 0x20, 60, 90, 5, 0x00});  // two sprites, and the last
        placeBytes(0xFE9C, {66, 58, 4, 0x00});
        // Display, window, tiles at 0x8000, sprites, background, both maps at 0x9C00, scrolled so
        // that the map's last row and column show.
        machine.memory[LCDC] = 0xFB;
        machine.memory[SCX] = 100;
        machine.memory[SCY] = 110;
        machine.memory[WX] = 120;
        machine.memory[WY] = 120;
        bufferHost = bufferFrameHost([] {});
        PassHost host = bufferHost;
        host.lockFrame = countedLock;
        if (repeat == 0) {
            host.repeatFrame = nullptr;
        }
        locks = 0;
        for (const Change& change : changes) {
            for (int pass = 0; pass < 3; ++pass) {
                if (pass == 0) {
                    change.apply();
                }
                ASSERT_EQ(runPass(nullptr, host), PASS_CONTINUE);
                runs[repeat].push_back(
                    {std::vector<uint8_t>(bufferFrame.presented, bufferFrame.presented + BUFFER_FRAME_SIZE),
                     std::vector<uint8_t>(bufferFrame.surface, bufferFrame.surface + BUFFER_FRAME_SIZE),
                     bufferFrame.framesPresented, bufferFrame.presentedChanged});
                bufferFrame.presentedChanged = false;
            }
        }
        drawn[repeat] = locks;
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        SCOPED_TRACE(testing::Message() << changes[i / 3].what << ", pass " << i % 3);
        EXPECT_TRUE(runs[0][i] == runs[1][i]);
    }
    EXPECT_GE(drawn[0] - drawn[1], 10);  // many a picture was presented again without drawing
}
