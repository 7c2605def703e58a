// pelmora-headless's command line, input scripts, event queue and palette.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/headless/headlessOptions.h"
#include "shell/headless/headlessOutput.h"
#include "shell/pass.h"

namespace {

bool parse(std::vector<const char*> args, HeadlessOptions& options, std::string& error) {
    args.insert(args.begin(), "pelmora-headless");
    return parseHeadlessOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(HeadlessOptions, CountsAreWholeDecimalNumbersThatFit) {
    const char* good[] = {"0", "60", "007", "2147483647"};
    const int32_t goodValues[] = {0, 60, 7, 2147483647};
    for (size_t i = 0; i < sizeof good / sizeof good[0]; ++i) {
        int32_t value = -5;
        EXPECT_TRUE(parseCount(good[i], value)) << good[i];
        EXPECT_EQ(value, goodValues[i]) << good[i];
    }
    const char* bad[] = {"",    "-1",  "+1",         " 1",         "1 ",          "1e3", "0x10",
                         "12a", "abc", "2147483648", "4294967296", "99999999999", "1.5", "٣"};
    for (const char* text : bad) {
        int32_t value = -5;
        EXPECT_FALSE(parseCount(text, value)) << text;
        EXPECT_EQ(value, -5) << text;
    }
}

TEST(HeadlessOptions, DefaultsAndEveryOption) {
    HeadlessOptions options;
    std::string error;
    ASSERT_TRUE(parse({"game.gb"}, options, error)) << error;
    EXPECT_EQ(options.romPath, "game.gb");
    EXPECT_EQ(options.frames, 60);
    EXPECT_FALSE(options.fastPreset);
    EXPECT_TRUE(options.input.empty());
    EXPECT_TRUE(options.screenshotPath.empty());

    ASSERT_TRUE(parse({"--frames", "5", "--preset", "fast", "game.gb", "--input", "2:down:x", "--screenshot",
                       "a.png", "--framebuffer=b.pgm", "--state", "c.json", "--memory", "d.bin"},
                      options, error))
        << error;
    EXPECT_EQ(options.romPath, "game.gb");
    EXPECT_EQ(options.frames, 5);
    EXPECT_TRUE(options.fastPreset);
    ASSERT_EQ(options.input.size(), 1u);
    EXPECT_EQ(options.screenshotPath, "a.png");
    EXPECT_EQ(options.framebufferPath, "b.pgm");
    EXPECT_EQ(options.statePath, "c.json");
    EXPECT_EQ(options.memoryPath, "d.bin");

    // After "--" a name that starts with a dash is the ROM.
    ASSERT_TRUE(parse({"--frames", "0", "--", "--odd.gb"}, options, error)) << error;
    EXPECT_EQ(options.romPath, "--odd.gb");
    EXPECT_EQ(options.frames, 0);
}

TEST(HeadlessOptions, BadCommandLinesAreRefused) {
    const std::vector<std::vector<const char*>> cases = {
        {},
        {"--frames", "10"},
        {"a.gb", "b.gb"},
        {"a.gb", "--frames"},
        {"a.gb", "--frames", "-3"},
        {"a.gb", "--frames", "ten"},
        {"a.gb", "--frames", "99999999999999999999"},
        {"a.gb", "--frames", "1", "--frames", "2"},
        {"a.gb", "--preset", "turbo"},
        {"a.gb", "--preset", "Fast"},
        {"a.gb", "--input", "1:down:q"},
        {"a.gb", "--speed", "2"},
        {"a.gb", "-f", "2"},
        {"a.gb", "--state", ""},
        {"a.gb", "--screenshot="},
    };
    for (const auto& args : cases) {
        HeadlessOptions options;
        std::string error;
        EXPECT_FALSE(parse(args, options, error)) << (args.empty() ? "(none)" : args.back());
        EXPECT_FALSE(error.empty());
    }
}

TEST(HeadlessOptions, ScriptKeysCarryTheDesktopKeySymbols) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(
        parseInputScript("0:down:x,1:up:z,2:down:a,3:down:s,4:down:right,5:down:left,6:down:up,7:down:down,8:"
                         "down:f2,9:down:f3",
                         events, error))
        << error;
    const int32_t syms[] = {120, 122, 97, 115, 275, 276, 273, 274, 283, 284};
    ASSERT_EQ(events.size(), 10u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].frame, static_cast<int32_t>(i));
        EXPECT_EQ(events[i].sym, syms[i]) << i;
        EXPECT_EQ(events[i].type, i == 1 ? EVENT_KEYUP : EVENT_KEYDOWN) << i;
    }
}

TEST(HeadlessOptions, UnparsableScriptsAreRefused) {
    const char* bad[] = {"",          "1:down:x,",  ",1:down:x", "1:down",           "1:press:x",  "1:down:X",
                         "1:down:f1", "1:down:f12", "a:down:x",  "-1:down:x",        "1:down:x:y", "1:DOWN:x",
                         " 1:down:x", "1:down:x ",  "1;down;x",  "3000000000:down:x"};
    for (const char* script : bad) {
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(parseInputScript(script, events, error)) << script;
        EXPECT_FALSE(error.empty()) << script;
    }
}

TEST(HeadlessOptions, EachPassTakesTheFirstQueuedEventWhoseFrameHasCome) {
    std::vector<ScriptEvent> queue;
    std::string error;
    // Three events for frame 1 and one for frame 0 written last: one event per pass, in script
    // order among those that are due.
    ASSERT_TRUE(parseInputScript("1:down:x,1:up:x,4:down:z,1:down:up,0:down:a", queue, error)) << error;
    const int32_t expected[][2] = {
        {EVENT_KEYDOWN, KEY_A},   // pass 0: only the frame-0 event is due
        {EVENT_KEYDOWN, KEY_X},   // pass 1
        {EVENT_KEYUP, KEY_X},     // pass 2: still frame-1 events waiting
        {EVENT_KEYDOWN, KEY_UP},  // pass 3
        {EVENT_KEYDOWN, KEY_Z},   // pass 4
        {0, 0},                   // pass 5: queue empty
    };
    for (int32_t pass = 0; pass < 6; ++pass) {
        ScriptEvent event = {0, 0, 0};
        bool taken = takeScriptEvent(queue, pass, event);
        EXPECT_EQ(taken, expected[pass][0] != 0) << "pass " << pass;
        if (taken) {
            EXPECT_EQ(event.type, expected[pass][0]) << "pass " << pass;
            EXPECT_EQ(event.sym, expected[pass][1]) << "pass " << pass;
        }
    }
}

TEST(HeadlessOutput, PaletteIsThe332ColourCube) {
    struct Case {
        uint8_t value;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {255, 255, 255, 255}, {0, 0, 0, 0},       {224, 255, 0, 0},  {200, 219, 73, 0},
        {246, 255, 182, 170}, {0x25, 36, 36, 85}, {0x1C, 0, 255, 0}, {0x03, 0, 0, 255},
    };
    for (const Case& c : cases) {
        Rgb colour = paletteColour(c.value);
        EXPECT_EQ(colour.r, c.r) << int(c.value);
        EXPECT_EQ(colour.g, c.g) << int(c.value);
        EXPECT_EQ(colour.b, c.b) << int(c.value);
    }
}

}  // namespace
