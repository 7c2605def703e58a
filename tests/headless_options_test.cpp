// pelmora-headless's command line, input scripts, event queue and palette.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/condition/numberText.h"
#include "shell/headless/headlessCompare.h"
#include "shell/headless/headlessOptions.h"
#include "shell/headless/headlessOutput.h"
#include "shell/headless/headlessRecord.h"
#include "shell/run/pass.h"

namespace {

// Puts the program name in front because parseHeadlessOptions takes an argv-style array whose
// first entry is not an option. The vector comes in by value, so the caller's list stays as it
// was. No null pointer follows the last argument, so the parser has to stop at the count it is
// given.
bool parse(std::vector<const char*> args, HeadlessOptions& options, std::string& error) {
    args.insert(args.begin(), "pelmora-headless");
    return parseHeadlessOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// Each good text is paired by index with its value. The pairs take in zero, leading zeros and
// 2147483647, the largest int32_t.
TEST(HeadlessOptions, CountsAreWholeDecimalNumbersThatFit) {
    const char* good[] = {"0", "60", "007", "2147483647"};
    const int32_t goodValues[] = {0, 60, 7, 2147483647};
    for (size_t i = 0; i < sizeof good / sizeof good[0]; ++i) {
        // -5 is a value no accepted text can give, so a parse that reports success without storing
        // its result is caught. In the refusal loop below the same marker shows that a failed
        // parse leaves the caller's variable alone.
        int32_t value = -5;
        EXPECT_TRUE(parseCount(good[i], value)) << good[i];
        EXPECT_EQ(value, goodValues[i]) << good[i];
    }
    // 2147483648 is one past the int32_t range. 4294967296 is 2 to the 32nd, which would become 0
    // if it were cut down to 32 bits, so an overflow has to be noticed and not wrapped. The last
    // entry is a digit outside ASCII.
    const char* bad[] = {"",    "-1",  "+1",         " 1",         "1 ",          "1e3", "0x10",
                         "12a", "abc", "2147483648", "4294967296", "99999999999", "1.5", "٣"};
    for (const char* text : bad) {
        int32_t value = -5;
        EXPECT_FALSE(parseCount(text, value)) << text;
        EXPECT_EQ(value, -5) << text;
    }
}

// Hexadecimal text: 1 to maxDigits digits of either case, 0x optional unless asked for; both
// sides of the digit bound, and nothing else taken.
TEST(HeadlessOptions, HexNumbersAreDigitsToTheEnd) {
    struct Case {
        const char* text;
        // Counts the digits after any 0x: "0xA000" is six characters long and still passes with a
        // limit of 4, while "0x12345" has five digits and fails.
        size_t maxDigits;
        bool needPrefix;
        bool good;
        // Used for good rows only; for a refused row the loop expects the starting 7 to be still
        // there.
        uint32_t value;
    };
    const Case cases[] = {
        {"0", 4, false, true, 0},
        {"ffFF", 4, false, true, 0xFFFF},
        {"0xA000", 4, false, true, 0xA000},
        {"0XbEeF", 4, true, true, 0xBEEF},
        {"12345", 4, false, false, 0},
        {"0x12345", 4, false, false, 0},
        {"FFFFFFFF", 8, false, true, 0xFFFFFFFF},
        {"A000", 4, true, false, 0},
        {"0x", 4, false, false, 0},
        {"", 4, false, false, 0},
        {"-1", 4, false, false, 0},
        {"+1", 4, false, false, 0},
        {" 1", 4, false, false, 0},
        {"1 ", 4, false, false, 0},
        {"0x-1", 4, false, false, 0},
        {"g", 4, false, false, 0},
        {"0x0x1", 4, false, false, 0},
    };
    for (const Case& c : cases) {
        // No good row has the value 7, so the second check below tells a stored result from an
        // untouched one in both directions.
        uint32_t value = 7;
        EXPECT_EQ(parseHex(c.text, c.maxDigits, c.needPrefix, value), c.good) << c.text;
        EXPECT_EQ(value, c.good ? c.value : 7u) << c.text;
    }
}

// One options object goes through three parses: defaults, every option, then a ROM name after
// "--". The expectations after each call therefore also depend on what the earlier calls left in
// it.
TEST(HeadlessOptions, DefaultsAndEveryOption) {
    HeadlessOptions options;
    std::string error;
    ASSERT_TRUE(parse({"game.gb"}, options, error)) << error;
    EXPECT_EQ(options.romPath, "game.gb");
    EXPECT_EQ(options.frames, 60);
    EXPECT_FALSE(options.fastPreset);
    EXPECT_TRUE(options.input.empty());
    EXPECT_TRUE(options.until.empty());
    EXPECT_TRUE(options.failIf.empty());
    EXPECT_TRUE(options.symbolsPath.empty());
    EXPECT_TRUE(options.expectPath.empty());
    EXPECT_EQ(options.scale, 1);
    EXPECT_EQ(options.recordEvery, 1);
    EXPECT_EQ(options.audioRate, 48000);
    // Walks the whole array and not a list of OUTPUT_ names, so an output added later is covered
    // by the default check without a change here.
    for (const std::string& path : options.outputPath) {
        EXPECT_TRUE(path.empty());
    }

    // The ROM name stands between options to show that its place is free, and values come both as
    // the next argument and after an equals sign. In "--until=B=03,C=05" only the first equals
    // sign ends the option name; the rest belongs to the value. A lone "-" is taken as the value
    // of --serial and not as an option.
    ASSERT_TRUE(parse({"--quiet",
                       "--frames",
                       "5",
                       "--preset",
                       "fast",
                       "game.gb",
                       "--input",
                       "2:down:x",
                       "--screenshot",
                       "a.png",
                       "--framebuffer=b.pgm",
                       "--state",
                       "c.json",
                       "--memory",
                       "d.bin",
                       "--until",
                       "still=3",
                       "--until=B=03,C=05",
                       "--fail-if",
                       "ldbb",
                       "--fail-if",
                       "wResult=01",
                       "--symbols",
                       "game.noi",
                       "--serial",
                       "-",
                       "--expect",
                       "e.png",
                       "--diff",
                       "f.png",
                       "--record",
                       "g.gif",
                       "--record-every=4",
                       "--scale",
                       "3",
                       "--audio",
                       "h.wav",
                       "--audio-rate=8000"},
                      options, error))
        << error;
    EXPECT_EQ(options.romPath, "game.gb");
    EXPECT_EQ(options.frames, 5);
    EXPECT_TRUE(options.fastPreset);
    ASSERT_EQ(options.input.size(), 1u);
    EXPECT_EQ(options.outputPath[OUTPUT_SCREENSHOT], "a.png");
    EXPECT_EQ(options.outputPath[OUTPUT_FRAMEBUFFER], "b.pgm");
    EXPECT_EQ(options.outputPath[OUTPUT_STATE], "c.json");
    EXPECT_EQ(options.outputPath[OUTPUT_MEMORY], "d.bin");
    EXPECT_EQ(options.outputPath[OUTPUT_DIFF], "f.png");
    EXPECT_EQ(options.outputPath[OUTPUT_RECORD], "g.gif");
    // --until and --fail-if may be repeated, unlike --frames or --symbols, and their conditions
    // are kept in command-line order. The size is asserted first because the next lines index into
    // the vector.
    ASSERT_EQ(options.until.size(), 2u);
    EXPECT_EQ(options.until[0].text, "still=3");
    EXPECT_EQ(options.until[1].text, "B=03,C=05");
    ASSERT_EQ(options.failIf.size(), 2u);
    EXPECT_EQ(options.failIf[0].text, "ldbb");
    EXPECT_EQ(options.failIf[1].text, "wResult=01");
    EXPECT_EQ(options.symbolsPath, "game.noi");
    EXPECT_EQ(options.outputPath[OUTPUT_SERIAL], "-");
    EXPECT_EQ(options.expectPath, "e.png");
    EXPECT_EQ(options.recordEvery, 4);
    EXPECT_EQ(options.scale, 3);
    EXPECT_EQ(options.outputPath[OUTPUT_AUDIO], "h.wav");
    EXPECT_EQ(options.audioRate, 8000);
    EXPECT_TRUE(options.quiet);

    // After "--" a name that starts with a dash is the ROM.
    ASSERT_TRUE(parse({"--frames", "0", "--", "--odd.gb"}, options, error)) << error;
    EXPECT_EQ(options.romPath, "--odd.gb");
    // The previous parse of this same object had already been given --frames 5. Giving it again in
    // a new call is no repeat, and the 0 replaces the 5.
    EXPECT_EQ(options.frames, 0);
}

// Every refusal must also leave a message in error, whether the cause is a missing ROM, a second
// ROM, an unknown option, a repeat, a bad value or an option without the one it depends on.
TEST(HeadlessOptions, BadCommandLinesAreRefused) {
    // Where a row tests a bad value of a dependent option, the option it needs is there too:
    // "--scale 0" comes with --screenshot, and "--audio-rate 7999" with --audio. Otherwise the row
    // would be refused for the missing partner and the range check would go untested. 7999 lies
    // just below the 8000 accepted in the test above.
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
        {"a.gb", "--quiet=yes"},
        {"a.gb", "--quiet", "--quiet"},
        {"a.gb", "-f", "2"},
        {"a.gb", "--state", ""},
        {"a.gb", "--screenshot="},
        {"a.gb", "--until", "still"},
        {"a.gb", "--fail-if", "still=0"},
        {"a.gb", "--symbols", ""},
        {"a.gb", "--symbols", "a.noi", "--symbols", "b.noi"},
        {"a.gb", "--serial", "a.txt", "--serial", "b.txt"},
        {"a.gb", "--expect", ""},
        {"a.gb", "--diff", "d.png"},      // --diff needs --expect
        {"a.gb", "--record-every", "2"},  // needs --record
        {"a.gb", "--record", "r.gif", "--record-every", "0"},
        {"a.gb", "--record", "r.gif", "--record-every", "-1"},
        {"a.gb", "--scale", "2"},  // needs a picture to enlarge
        {"a.gb", "--screenshot", "s.png", "--scale", "0"},
        {"a.gb", "--screenshot", "s.png", "--scale", "65"},
        {"a.gb", "--screenshot", "s.png", "--scale", "1.5"},
        {"a.gb", "--audio-rate", "44100"},  // needs --audio
        {"a.gb", "--audio", "a.wav", "--audio-rate", "7999"},
        {"a.gb", "--audio", "a.wav", "--audio-rate", "192001"},
        {"a.gb", "--audio", "a.wav", "--audio-rate", "48k"},
        {"a.gb", "--audio", ""},
    };
    // Options and error are new for each row, so neither a leftover setting nor an old message can
    // decide the outcome. The message prints the last argument, and the empty row needs its own
    // text because back() on an empty vector is undefined.
    for (const auto& args : cases) {
        HeadlessOptions options;
        std::string error;
        EXPECT_FALSE(parse(args, options, error)) << (args.empty() ? "(none)" : args.back());
        EXPECT_FALSE(error.empty());
    }
}

// Event i is written for frame i, so the frame check in the loop also proves that the events keep
// their script order. In "7:down:down" the same word is first the action and then the arrow key,
// so a field's meaning comes from its position.
TEST(HeadlessOptions, ScriptKeysCarryTheDesktopKeySymbols) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(
        parseInputScript("0:down:x,1:up:z,2:down:a,3:down:s,4:down:right,5:down:left,6:down:up,7:down:down,8:"
                         "down:f2,9:down:f3",
                         events, error))
        << error;
    // In the order of the script above. They are written as plain numbers and not as the KEY_
    // constants, so a change to a constant shows up here. The four letters have their ASCII codes,
    // such as 120 for x.
    const int32_t syms[] = {120, 122, 97, 115, 275, 276, 273, 274, 283, 284};
    ASSERT_EQ(events.size(), 10u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].frame, static_cast<int32_t>(i));
        EXPECT_EQ(events[i].sym, syms[i]) << i;
        // The second event is the one release in the script; the others are presses.
        EXPECT_EQ(events[i].type, i == 1 ? EVENT_KEYUP : EVENT_KEYDOWN) << i;
    }
}

// The Game Boy names stand for the same keys as the keyboard names; names that could mean two
// things (b: a keyboard key or the B button?) or differ only in case are refused.
TEST(HeadlessOptions, GameBoyNamesAreAliasesOfTheirKeys) {
    // "a" is the keyboard key, 97, the same as "select", while the A button is "button-a", 120,
    // the same as "x". Mixing up the two would press the wrong button without any error.
    const std::pair<const char*, int32_t> names[] = {
        {"button-a", 120}, {"button-b", 122}, {"select", 97}, {"start", 115}, {"a", 97}, {"x", 120},
    };
    for (const auto& n : names) {
        std::vector<ScriptEvent> events;
        std::string error;
        ASSERT_TRUE(parseInputScript(std::string("3:down:") + n.first, events, error))
            << n.first << ": " << error;
        // at() throws on an empty vector, so a parse that succeeds without producing an event
        // fails the test instead of reading out of bounds.
        EXPECT_EQ(events.at(0).sym, n.second) << n.first;
    }
    const char* refused[] = {"b",       "A",     "Start", "SELECT", "button-A",
                             "buttona", "btn-a", "ba",    "pause",  "f1"};
    for (const char* name : refused) {
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(parseInputScript(std::string("3:down:") + name, events, error)) << name;
        // Looking for one accepted name in the message shows that it tells the user what may be
        // written, and not just that the name was wrong.
        EXPECT_NE(error.find("button-a"), std::string::npos) << "the message lists the names: " << error;
    }
}

// --help names every key of the script with the Game Boy button it stands for, on one line.
TEST(HeadlessOptions, HelpListsEveryKeyWithItsButton) {
    const std::string usage = headlessUsage();
    // Paired by index with the buttons below, so an entry added to one list needs its partner in
    // the other.
    const char* lines[] = {"x or button-a",
                           "z or button-b",
                           "a or select",
                           "s or start",
                           "right",
                           "left",
                           "up",
                           "down",
                           "f2",
                           "f3"};
    const char* buttons[] = {"A button",
                             "B button",
                             "Select",
                             "Start",
                             "direction pad right",
                             "direction pad left",
                             "direction pad up",
                             "direction pad down",
                             "fast cycle budgets",
                             "normal cycle budgets"};
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) {
        // The six leading spaces and the one after the name tie the match to the key column.
        // Without them a short name such as "up" or "down" could be found inside some other word
        // of the help text. A change to the indentation of the help has to be made here too.
        size_t at = usage.find(std::string("      ") + lines[i] + " ");
        // Has to stop the test at this point: substr throws when it starts at npos.
        ASSERT_NE(at, std::string::npos) << lines[i];
        // Cuts out the text from the match to the end of its line, so a button name on another
        // line does not count.
        std::string line = usage.substr(at, usage.find('\n', at) - at);
        EXPECT_NE(line.find(buttons[i]), std::string::npos) << line;
    }
}

// Covers empty entries at either end of the list, too few and too many fields, an unknown action,
// capitals, spaces and wrong separators. Frame 3000000000 is past the int32_t maximum of
// 2147483647. One bad entry refuses the whole script, as "1:down:x," shows with its valid first
// event.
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
    // Each row is the type and key expected from one pass. At pass 0 the search has to go past
    // four events that are not yet due to reach the last one, and at pass 3 it goes past the
    // frame-4 event to the frame-1 event behind it. A queue that looked at its front alone would
    // get stuck there.
    const int32_t expected[][2] = {
        {EVENT_KEYDOWN, KEY_A},   // pass 0: only the frame-0 event is due
        {EVENT_KEYDOWN, KEY_X},   // pass 1
        {EVENT_KEYUP, KEY_X},     // pass 2: still frame-1 events waiting
        {EVENT_KEYDOWN, KEY_UP},  // pass 3
        {EVENT_KEYDOWN, KEY_Z},   // pass 4
        {0, 0},                   // pass 5: queue empty
    };
    // An event is due once its frame is at or before the pass number, so the late frame-1 events
    // still come out at passes 2 and 3. A taken event leaves the queue, which is why the passes
    // must run in order on the same queue.
    for (int32_t pass = 0; pass < 6; ++pass) {
        ScriptEvent event = {0, 0, 0};
        bool taken = takeScriptEvent(queue, pass, event);
        // A type of 0 in the table means that nothing is taken, which relies on the event types
        // themselves not being 0.
        EXPECT_EQ(taken, expected[pass][0] != 0) << "pass " << pass;
        if (taken) {
            EXPECT_EQ(event.type, expected[pass][0]) << "pass " << pass;
            EXPECT_EQ(event.sym, expected[pass][1]) << "pass " << pass;
        }
    }
}

// The top three bits are red, the next three green and the low two blue, each stretched to 0 to
// 255 and rounded. For 200, binary 110 010 00, red is 6 x 255 / 7 = 218.6, so 219; green is 2 x
// 255 / 7 = 72.9, so 73; blue is 0.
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
        // The cast makes the stream print a number; a uint8_t would come out as a character.
        EXPECT_EQ(colour.r, c.r) << int(c.value);
        EXPECT_EQ(colour.g, c.g) << int(c.value);
        EXPECT_EQ(colour.b, c.b) << int(c.value);
    }
}

// ---------------------------------------------------------------------------------------------
// --expect's reference pictures and the comparison

// A frame with a few distinct values, so a misplaced pixel shows.
std::vector<uint8_t> patternFrame() {
    // Rows follow each other without padding, so pixel x, y is at y * 160 + x, the index used
    // throughout these tests.
    std::vector<uint8_t> frame(160 * 144, 255);
    for (int y = 0; y < 144; ++y) {
        for (int x = 0; x < 160; ++x) {
            // Picks diagonal bands of 8 x 8 tiles and fills them with a one-pixel checkerboard: at
            // y 0, x 8 gets 0 and x 9 gets 224. A shift by one pixel or by one tile both change
            // the picture.
            if ((x / 8 + y / 8) % 3 == 1) {
                frame[static_cast<size_t>(y * 160 + x)] = (x + y) % 2 ? 224 : 0;
            }
        }
    }
    // 200 and 246 occur once each, in opposite corners, so a picture that is mirrored or turned
    // upside down cannot match.
    frame[159] = 200;        // top right
    frame[143 * 160] = 246;  // bottom left
    return frame;
}

// Joins header and pixels without checking that they agree, which lets the refusal test build
// files with a wrong size. The header must bring its own final newline, since the pixel bytes
// start right after it.
std::vector<uint8_t> pgmBytes(const std::string& header, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

// Goes through a temporary file because writePng writes to a FILE. The position after writing is
// taken as the length, so it must be read before the rewind, and the rewind is also what C
// requires between writing to a stream and reading from it. A null marked means a picture without
// marks.
std::vector<uint8_t> pngBytes(const std::vector<uint8_t>& frame, int scale, const uint8_t* marked = nullptr) {
    FILE* file = std::tmpfile();
    EXPECT_TRUE(writePng(file, frame.data(), 160, scale, marked));
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// The way back from pgmBytes and pngBytes: puts the bytes in a temporary file and returns the
// verdict of readExpectedPicture, with its picture and error.
bool readReference(const std::vector<uint8_t>& bytes, ExpectedPicture& picture, std::string& error) {
    FILE* file = std::tmpfile();
    // With no bytes the file stays empty, which is the "empty" case of the refusal test; data() of
    // an empty vector may be null and is not handed to fwrite.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    // Without this the reader would start at the end of what was just written and find nothing.
    std::rewind(file);
    bool read = readExpectedPicture(file, picture, error);
    std::fclose(file);
    return read;
}

// A reference read back from what --screenshot (any scale) or --framebuffer writes matches the
// frame it was written from in every pixel.
TEST(HeadlessExpect, ReferencesAsTheProgramWritesThemMatchTheirFrame) {
    const std::vector<uint8_t> frame = patternFrame();
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"PNG", pngBytes(frame, 1)},
        {"PNG x3", pngBytes(frame, 3)},
        {"PGM", pgmBytes("P5\n160 144\n255\n", frame)},
        {"PGM with a comment and spaces", pgmBytes("P5 # made by hand\n160  144\t255\n", frame)},
    };
    for (const auto& c : cases) {
        ExpectedPicture picture;
        std::string error;
        ASSERT_TRUE(readReference(c.second, picture, error)) << c.first << ": " << error;
        PictureDifference difference = comparePicture(frame.data(), picture);
        EXPECT_EQ(difference.count, 0) << c.first;
        // -1 stands for no difference, since 0 is a real column.
        EXPECT_EQ(difference.firstX, -1) << c.first;
    }
}

TEST(HeadlessExpect, DifferencesAreCountedAndTheFirstInReadingOrderIsNamed) {
    const std::vector<uint8_t> frame = patternFrame();
    std::vector<uint8_t> other = frame;
    // x 100 is changed before x 7, but in reading order index 807 comes before index 900, so the
    // first difference has to be x 7. Flipping the low bit turns 255 into 254, a change in blue
    // alone, so even the smallest step in a value must count.
    other[5 * 160 + 100] ^= 1;  // x 100, y 5
    other[5 * 160 + 7] = 200;   // x 7, y 5: first
    other[143 * 160 + 159] = 0;
    std::vector<uint8_t> enlargedMixed = pngBytes(frame, 2);
    // The PGM and the doubled PNG must give the same answers: counts and positions are in frame
    // pixels, not in pixels of the enlarged file.
    for (const auto& reference : {pgmBytes("P5\n160 144\n255\n", other), pngBytes(other, 2)}) {
        ExpectedPicture picture;
        std::string error;
        ASSERT_TRUE(readReference(reference, picture, error)) << error;
        PictureDifference difference = comparePicture(frame.data(), picture);
        EXPECT_EQ(difference.count, 3);
        EXPECT_EQ(difference.firstX, 7);
        EXPECT_EQ(difference.firstY, 5);
        // One entry for each frame pixel, checked before the lines below index into it.
        ASSERT_EQ(difference.marked.size(), 160u * 144u);
        EXPECT_EQ(difference.marked[5 * 160 + 7], 1);
        EXPECT_EQ(difference.marked[5 * 160 + 100], 1);
        EXPECT_EQ(difference.marked[143 * 160 + 159], 1);
        EXPECT_EQ(difference.marked[5 * 160 + 8], 0);
    }
}

// --diff's marks are pure green, a colour no pixel value the renderer writes has; a block of an
// enlarged reference that holds two colours matches no frame pixel.
TEST(HeadlessExpect, MarkedPixelsArePureGreenAndMixedBlocksNeverMatch) {
    const std::vector<uint8_t> frame = patternFrame();
    std::vector<uint8_t> marks(160 * 144, 0);
    // The pixel at x 20, y 10. patternFrame leaves it at 255, which is white, so a green mark
    // there is a difference and the count below is exactly 1.
    marks[10 * 160 + 20] = 1;
    ExpectedPicture plain, marked;
    std::string error;
    ASSERT_TRUE(readReference(pngBytes(frame, 2), plain, error)) << error;
    ASSERT_TRUE(readReference(pngBytes(frame, 2, marks.data()), marked, error)) << error;
    EXPECT_EQ(marked.colour[10 * 160 + 20], 0x00FF00);  // the mark is pure green
    EXPECT_EQ(comparePicture(frame.data(), marked).count, 1);
    // Set by hand in the picture already read, so this checks how comparePicture treats the value,
    // not how the reader finds mixed blocks. The other pixels still match, hence a count of 1.
    plain.colour[10 * 160 + 20] = MIXED_BLOCK;
    EXPECT_EQ(comparePicture(frame.data(), plain).count, 1);
}

TEST(HeadlessExpect, WrongSizeOrFormatIsRefusedWithAReason) {
    const std::vector<uint8_t> frame = patternFrame();
    // The first 72 rows, as many as the "PGM 160 x 72" header announces, so that file agrees with
    // itself and can be refused only for its size.
    std::vector<uint8_t> half(frame.begin(), frame.begin() + 160 * 72);
    std::vector<uint8_t> pgm = pgmBytes("P5\n160 144\n255\n", frame);
    // One byte short here and one byte too long below: the pixel data must be exactly 160 x 144 =
    // 23040 bytes.
    std::vector<uint8_t> truncated(pgm.begin(), pgm.end() - 1);
    std::vector<uint8_t> longer = pgm;
    longer.push_back(0);
    std::vector<uint8_t> png = pngBytes(frame, 1);
    std::vector<uint8_t> brokenPng(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    // The 144 x 160 file has the right number of bytes, so a check of the length alone would let
    // it through. "PGM header cut" ends before the maximum value, and the last row keeps just the
    // eight signature bytes of a PNG.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"ASCII PGM", pgmBytes("P2\n160 144\n255\n", {})},
        {"PGM 160 x 72", pgmBytes("P5\n160 72\n255\n", half)},
        {"PGM 144 x 160", pgmBytes("P5\n144 160\n255\n", frame)},
        {"PGM maxval 65535", pgmBytes("P5\n160 144\n65535\n", frame)},
        {"PGM header cut", pgmBytes("P5\n160 144\n", {})},
        {"PGM cut short", truncated},
        {"PGM with a byte more", longer},
        {"PNG cut in half", brokenPng},
        {"PNG signature alone", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
    };
    for (const auto& c : cases) {
        ExpectedPicture picture;
        std::string error;
        EXPECT_FALSE(readReference(c.second, picture, error)) << c.first;
        EXPECT_FALSE(error.empty()) << c.first;
    }
}

// The GIF clock: pass p ends at 100 p x 70,224 / 4,194,304 hundredths of a second, rounded. Each
// frame of an every-pass recording lasts 1 or 2 hundredths, and the total never drifts.
TEST(HeadlessRecord, GifTimeFollowsTheGameBoyFrameRate) {
    // One pass is about 1.674 hundredths, so the first five end at 2, 3, 5, 7 and 8 and last 2, 1,
    // 2, 2 and 1. The rounding is done on the running total: rounding each pass to 2 would give
    // 2000 after 1000 passes and not 1674. The last result is beyond int32_t, so the time needs 64
    // bits.
    const std::pair<int64_t, int64_t> cases[] = {
        {0, 0},
        {1, 2},
        {2, 3},
        {3, 5},
        {4, 7},
        {5, 8},
        {1000, 1674},              // 1674.27
        {4194304, 7022400},        // exactly 70,224 seconds
        {2147483647, 3595468798},  // 3595468798.3
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gifTime(c.first), c.second) << c.first;
    }
}

}  // namespace

// Every ASCII byte, alone and between letters, comes back as itself through a strict JSON parser:
// the control bytes 0x00-0x1F must be escaped (0x1F and 0x20 are the two sides of that bound), the
// quote and the backslash too.
TEST(RunReport, EveryAsciiByteSurvivesAStrictParser) {
    for (int byte = 0x00; byte <= 0x7F; ++byte) {
        // Built from a count and a character, because a C string holding byte 0x00 would end there
        // and the test would run on empty text.
        for (const std::string& text :
             {std::string(1, static_cast<char>(byte)), "a" + std::string(1, static_cast<char>(byte)) + "b"}) {
            // Adds the byte's number to a failure message, where a control character would not be
            // readable.
            SCOPED_TRACE(byte);
            const std::string json = jsonString(text);
            nlohmann::json parsed;
            ASSERT_NO_THROW(parsed = nlohmann::json::parse(json)) << json;
            ASSERT_TRUE(parsed.is_string());
            EXPECT_EQ(parsed.get<std::string>(), text);
            // The parser check shows that the text can be read back; this looks at the raw output
            // itself. The cast matters where char is signed, since bytes from 0x80 up would count
            // as negative.
            for (const char c : json) {
                EXPECT_GE(static_cast<unsigned char>(c), 0x20) << json;  // nothing raw below 0x20
            }
        }
    }
}

TEST(RunReport, TextsAreJsonStringsWhateverTheyHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"quote \" and \\", "\"quote \\\" and \\\\\""},
        {std::string("tab\tnew\nzero\0end", 16), "\"tab\\u0009new\\u000azero\\u0000end\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE\""},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
        {"a\x80"
         "b\xC3",
         "\"a\\ufffdb\\ufffd\""},
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c.first), c.second) << c.second;
    }
}
