// pelmora-headless run as a program on small hand-assembled ROMs: its exit statuses, its standard
// output, and the state, image and frame it writes, against values worked out by hand.
#include <acl/libacl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/acl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/headlessRun.h"
#include "tests/romBuilder.h"

namespace {

// A 32 KiB ROM titled "E2E" with the given size code, code placed from 0x100.
std::vector<uint8_t> romWithCode(const std::vector<uint8_t>& code, uint8_t sizeCode = 0,
                                 size_t size = 0x8000) {
    std::vector<uint8_t> rom = blankRom("E2E", sizeCode, size);
    placeBytes(rom, 0x100, code);
    return rom;
}

// LD A,0x42; LD B,7; LD (0xC000),A; LD HL,0xC110; LD (HL),B; then JR -2 forever at 0x010B.
const std::vector<uint8_t> storeCode = {0x3E, 0x42, 0x06, 0x07, 0xEA, 0x00, 0xC0,
                                        0x21, 0x10, 0xC1, 0x70, 0x18, 0xFE};

// The header occupies 0x104-0x14F, so fixtures whose code is longer jump over it to 0x150.
std::vector<uint8_t> romWithLongCode(const std::vector<uint8_t>& code, uint8_t sizeCode = 0,
                                     size_t size = 0x8000) {
    std::vector<uint8_t> rom = romWithCode(JUMP_OVER_HEADER, sizeCode, size);
    placeBytes(rom, 0x150, code);
    return rom;
}

// Tile 1 rows 0xFF,0x00 (colour 1); tile 2 rows 0x00,0xFF (colour 2); map (0,1) = 1 and (1,0) = 2;
// then `then`. Drawn from frame 0 on: the tile of colour 1 at x 8-15, y 0-7, the tile of colour 2
// at x 0-7, y 8-15.
std::vector<uint8_t> tilesCode(const std::vector<uint8_t>& then) {
    static const std::vector<uint8_t> setup = {
        0x21, 0x10, 0x80,              // LD HL,0x8010
        0x06, 0x08,                    // LD B,8
        0x3E, 0xFF, 0x22, 0xAF, 0x22,  // LD A,0xFF; LD (HL+),A; XOR A; LD (HL+),A
        0x05, 0x20, 0xF8,              // DEC B; JR NZ,-8
        0x06, 0x08,                    // LD B,8
        0xAF, 0x22, 0x3E, 0xFF, 0x22,  // XOR A; LD (HL+),A; LD A,0xFF; LD (HL+),A
        0x05, 0x20, 0xF8,              // DEC B; JR NZ,-8
        0x3E, 0x01, 0xEA, 0x01, 0x98,  // LD A,1; LD (0x9801),A
        0x3E, 0x02, 0xEA, 0x20, 0x98,  // LD A,2; LD (0x9820),A
    };
    std::vector<uint8_t> code = setup;
    for (uint8_t byte : then) {
        code.push_back(byte);
    }
    return code;
}
const std::vector<uint8_t> JR_HERE = {0x18, 0xFE};  // JR -2: stand still
// LDH A,(DIV); LDH (SCX),A; JR -6: the background scrolls with DIV, which grows by 32 a frame (2 per
// visible line), so every frame shows the tiles somewhere else.
const std::vector<uint8_t> SCROLL_BY_DIV = {0xF0, 0x04, 0xE0, 0x43, 0x18, 0xFA};

const std::string expectedReport = "\nGame title:             E2E" + std::string(8, '\0') +
                                   "\nRom Type:               00  (ROM ONLY)\nRom Size:               "
                                   "256kBit = 32kB = 2 banks\nRam Size:               None";

class HeadlessRun : public ::testing::Test {
   protected:
    std::string rom(const std::vector<uint8_t>& bytes, const std::string& name = "game.gb") {
        std::string path = roms.file(name);
        writeFile(path, bytes);
        return path;
    }
    std::string out(const std::string& name) {
        return outputs.file(name);
    }
    std::vector<std::string> listing(const TempFolder& folder) {
        std::vector<std::string> names;
        std::string command = "ls -A '" + folder.path() + "'";
        FILE* ls = popen(command.c_str(), "r");
        char line[4096];
        while (ls != nullptr && std::fgets(line, sizeof line, ls) != nullptr) {
            names.push_back(line);
        }
        if (ls != nullptr) {
            pclose(ls);
        }
        return names;
    }
    TempFolder roms;
    TempFolder outputs;
};

// ---------------------------------------------------------------------------------------------
// Runs on working ROMs

TEST_F(HeadlessRun, StoresLandInMemoryAndEchoAndRegistersHoldTheirValues) {
    std::string game = rom(romWithCode(storeCode));
    HeadlessResult run = runHeadless({game, "--frames", "1", "--state", out("s.json"), "--memory",
                                      out("m.bin"), "--framebuffer", out("f.pgm")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expectedReport);
    EXPECT_EQ(run.err, "");

    std::map<std::string, long long> s = readState(out("s.json"));
    const std::map<std::string, long long> expected = {
        {"A", 0x42},
        {"B", 7},
        {"C", 0x13},
        {"D", 0},
        {"E", 0xD8},
        {"H", 0xC1},
        {"L", 0x10},
        {"PC", 0x010B},
        {"SP", 0xFFFE},
        {"flagZ", 1},
        {"flagN", 0},
        {"flagH", 1},
        {"flagC", 1},
        {"ime", 0},
        // The frame's last slice (HBlank, 206) runs JR at 3 each: 69 of them.
        {"cycles", 207},
        {"romSizeKB", 32},
        {"directionLatch", 0xCF},
        {"buttonLatch", 0xCF},
        {"vblankLineBudget", 465},
        {"hblankBudget", 206},
        {"oamScanBudget", 78},
        {"transferBudget", 172},
        {"framesPresented", 1},
    };
    EXPECT_EQ(s, expected);

    std::vector<uint8_t> memory = readFile(out("m.bin"));
    ASSERT_EQ(memory.size(), 65536u);
    EXPECT_EQ(memory[0xC000], 0x42);
    EXPECT_EQ(memory[0xE000], 0x42);
    EXPECT_EQ(memory[0xC110], 0x07);
    EXPECT_EQ(memory[0xE110], 0x07);
    EXPECT_EQ(memory[0x010B], 0x18);  // the ROM is in place
    EXPECT_EQ(memory[0xFF44], 144);   // LY after a frame
    EXPECT_EQ(memory[0xFF41], 0x01);  // STAT: mode 1
    EXPECT_EQ(memory[0xFF04], 32);    // DIV: 2 per visible line
    EXPECT_EQ(memory[0xFF0F], 0x01);  // the VBlank request, not entered
    EXPECT_EQ(memory[0xFF40], 0x91);

    // Nothing is drawn (VRAM is empty): the first frame is the surface as it was handed over.
    std::vector<uint8_t> frame = readPgmPixels(out("f.pgm"));
    EXPECT_EQ(frame, std::vector<uint8_t>(160 * 144, 0));

    // Only the ROM is in its folder.
    EXPECT_EQ(listing(roms), std::vector<std::string>{"game.gb\n"});
}

TEST_F(HeadlessRun, TilesAreDrawnAndTheSurfaceIsClearedAfterEachFrame) {
    const std::vector<uint8_t> code = tilesCode(JR_HERE);
    std::string game = rom(romWithLongCode(code));
    for (int frames : {1, 2}) {
        std::string pgm = out("f" + std::to_string(frames) + ".pgm");
        std::string png = out("s" + std::to_string(frames) + ".png");
        HeadlessResult run = runHeadless(
            {game, "--frames", std::to_string(frames), "--framebuffer", pgm, "--screenshot", png});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<uint8_t> frame = readPgmPixels(pgm);
        ASSERT_EQ(frame.size(), 160u * 144u);
        // Undrawn pixels: 0 in the first frame (the surface as handed over), 255 after a clear.
        uint8_t undrawn = frames == 1 ? 0 : 255;
        for (int y = 0; y < 144; ++y) {
            for (int x = 0; x < 160; ++x) {
                uint8_t want = undrawn;
                if (y < 8 && x >= 8 && x < 16) {
                    want = 224;
                } else if (y >= 8 && y < 16 && x < 8) {
                    want = 200;
                }
                ASSERT_EQ(frame[y * 160 + x], want) << "frames " << frames << " at " << x << "," << y;
            }
        }

        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << png;
        EXPECT_EQ(image.width, 160u);
        EXPECT_EQ(image.height, 144u);
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        auto pixel = [&](int x, int y) {
            const uint8_t* p = &rgb[(y * 160 + x) * 3];
            return std::vector<int>{p[0], p[1], p[2]};
        };
        EXPECT_EQ(pixel(8, 0), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(pixel(15, 7), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(pixel(0, 8), (std::vector<int>{219, 73, 0}));
        EXPECT_EQ(pixel(100, 100),
                  frames == 1 ? (std::vector<int>{0, 0, 0}) : (std::vector<int>{255, 255, 255}));
    }
}

TEST_F(HeadlessRun, ScriptedKeysReachTheGameThroughP1) {
    // LD A,0x20; LD (0xFF00),A; LD A,(0xFF00); LD (0xC000),A; JR back to 0x0100.
    const std::vector<uint8_t> code = {0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xEA, 0x00, 0xC0, 0x18, 0xF5};
    std::string game = rom(romWithLongCode(code));
    struct Case {
        const char* frames;
        const char* script;
        int seen;  // what the game stored from P1
        int directionLatch;
        int interruptFlags;
    };
    const Case cases[] = {
        {"3", "1:down:right,3:up:right", 0xCE, 0xCE, 0x11},  // the key-up would come in pass 3
        {"4", "1:down:right,3:up:right", 0xCF, 0xCF, 0x11},
        {"4", "0:down:right,0:down:left", 0xCD, 0xCD, 0x11},  // one event per pass
        {"3", "0:down:x,1:up:x", 0xCF, 0xCF, 0x11},           // buttons are not selected
        {"2", "1:down:up", 0xCB, 0xCB, 0x11},
    };
    for (const Case& c : cases) {
        HeadlessResult run = runHeadless({game, "--frames", c.frames, "--input", c.script, "--state",
                                          out("s.json"), "--memory", out("m.bin")});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<uint8_t> memory = readFile(out("m.bin"));
        ASSERT_EQ(memory.size(), 65536u);
        EXPECT_EQ(memory[0xC000], c.seen) << c.script << " / " << c.frames;
        EXPECT_EQ(readState(out("s.json"))["directionLatch"], c.directionLatch) << c.script;
        EXPECT_EQ(memory[0xFF0F], c.interruptFlags) << c.script;
    }
}

TEST_F(HeadlessRun, HaltWaitsForTheVBlankEntryOfEachFrame) {
    std::vector<uint8_t> bytes = romWithCode({
        0x21, 0x00, 0xC0,  // 0x100 LD HL,0xC000
        0x3E, 0x01,        // 0x103 LD A,1
        0xE0, 0xFF,        // 0x105 LD (0xFFFF),A: IE = VBlank
        0xFB,              // 0x107 EI
        0x76,              // 0x108 HALT
        0x18, 0xFD,        // 0x109 JR -3, back to the HALT
    });
    placeBytes(bytes, 0x40, {0x34, 0xD9});  // INC (HL); RETI
    std::string game = rom(bytes);
    HeadlessResult run =
        runHeadless({game, "--frames", "5", "--state", out("s.json"), "--memory", out("m.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, long long> s = readState(out("s.json"));
    // The fifth frame has just entered the handler; it ran four times in frames 2-5.
    EXPECT_EQ(s["PC"], 0x40);
    EXPECT_EQ(s["SP"], 0xFFFC);
    EXPECT_EQ(s["ime"], 0);
    EXPECT_EQ(s["cycles"], 206);  // the last HBlank slice spun on HALT at 1 each
    EXPECT_EQ(s["framesPresented"], 5);
    std::vector<uint8_t> memory = readFile(out("m.bin"));
    ASSERT_EQ(memory.size(), 65536u);
    EXPECT_EQ(memory[0xC000], 4);
    EXPECT_EQ(memory[0xE000], 4);
    EXPECT_EQ(memory[0xFFFC], 0x09);  // return address: past the HALT
    EXPECT_EQ(memory[0xFFFD], 0x01);
    EXPECT_EQ(memory[0xFF0F], 0x00);
}

TEST_F(HeadlessRun, PresetsFromTheCommandLineAndFromTheScript) {
    std::string game = rom(romWithCode(storeCode));
    struct Case {
        std::vector<std::string> options;
        long long vblank, hblank, oam, transfer, cycles;
    };
    const Case cases[] = {
        {{"--preset", "normal"}, 465, 206, 78, 172, 207},
        {{"--preset", "fast"}, 114, 45, 15, 35, 45},
        {{"--input", "0:down:f2"}, 114, 45, 15, 35, 45},
        {{"--preset", "fast", "--input", "1:down:f3"}, 465, 206, 78, 172, 207},
        {{"--preset", "fast", "--input", "2:down:f3"}, 114, 45, 15, 35, 45},  // pass 2 never runs
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {game, "--frames", "2", "--state", out("s.json")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        HeadlessResult run = runHeadless(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::map<std::string, long long> s = readState(out("s.json"));
        EXPECT_EQ(s["vblankLineBudget"], c.vblank) << c.options.back();
        EXPECT_EQ(s["hblankBudget"], c.hblank) << c.options.back();
        EXPECT_EQ(s["oamScanBudget"], c.oam) << c.options.back();
        EXPECT_EQ(s["transferBudget"], c.transfer) << c.options.back();
        EXPECT_EQ(s["cycles"], c.cycles) << c.options.back();
    }
}

TEST_F(HeadlessRun, ZeroFramesWritesTheStateAfterTheReset) {
    std::string game = rom(romWithCode(storeCode));
    HeadlessResult run = runHeadless({game, "--frames", "0", "--state", out("s.json"), "--framebuffer",
                                      out("f.pgm"), "--memory", out("m.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expectedReport);
    std::map<std::string, long long> s = readState(out("s.json"));
    EXPECT_EQ(s["PC"], 0x0100);
    EXPECT_EQ(s["A"], 0x01);
    EXPECT_EQ(s["framesPresented"], 0);
    EXPECT_EQ(s["cycles"], 0);
    EXPECT_EQ(readPgmPixels(out("f.pgm")), std::vector<uint8_t>(160 * 144, 0));
    std::vector<uint8_t> memory = readFile(out("m.bin"));
    ASSERT_EQ(memory.size(), 65536u);
    EXPECT_EQ(memory[0xFF40], 0x91);
    EXPECT_EQ(memory[0xC000], 0);
}

TEST_F(HeadlessRun, BankSwitchShowsBanksAndTheFFPastTheEndOfAShortFile) {
    // Declares 64 KiB, holds 0xE000 bytes: bank 2 is 0xB2, bank 3 is 0xB3 for its first half only.
    const std::vector<uint8_t> code = {
        0x3E, 0x02, 0xEA, 0x00, 0x20,  // LD A,2; LD (0x2000),A: bank 2 to 0x4000
        0xFA, 0x00, 0x40,              // LD A,(0x4000)
        0xEA, 0x00, 0xC0,              // LD (0xC000),A
        0x3E, 0x03, 0xEA, 0x00, 0x20,  // LD A,3; LD (0x2000),A: bank 3
        0x18, 0xFE,                    // JR -2
    };
    std::vector<uint8_t> bytes = romWithLongCode(code, 1, 0xE000);
    std::memset(&bytes[0x8000], 0xB2, 0x4000);
    std::memset(&bytes[0xC000], 0xB3, 0x2000);
    std::string game = rom(bytes);
    HeadlessResult run =
        runHeadless({game, "--frames", "1", "--memory", out("m.bin"), "--state", out("s.json")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readState(out("s.json"))["romSizeKB"], 64);
    std::vector<uint8_t> memory = readFile(out("m.bin"));
    ASSERT_EQ(memory.size(), 65536u);
    EXPECT_EQ(memory[0xC000], 0xB2);
    EXPECT_EQ(memory[0x4000], 0xB3);
    EXPECT_EQ(memory[0x5FFF], 0xB3);
    EXPECT_EQ(memory[0x6000], 0xFF);
    EXPECT_EQ(memory[0x7FFF], 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Odd files

// A title holding control bytes (an escape sequence that would clear the screen, DEL, BEL) goes
// through a pipe byte for byte, while a terminal is shown them as \xNN escapes.
TEST_F(HeadlessRun, TitleControlBytesAreEscapedOnlyOnATerminal) {
    std::vector<uint8_t> bytes = romWithCode(JR_HERE);
    const uint8_t title[11] = {'E', 0x1B, '[', '2', 'J', 0x7F, 0x07, 'z', 0x9B, 0, 0};
    std::copy(title, title + 11, bytes.begin() + 0x134);
    const std::string path = rom(bytes);
    const std::string raw(reinterpret_cast<const char*>(title), 11);
    const std::string rest = "\nRom Type:               00  (ROM ONLY)";

    HeadlessLimits piped;
    piped.outputToPipe = true;
    HeadlessResult run = runHeadless({path, "--frames", "1"}, piped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nGame title:             " + raw + rest), std::string::npos) << run.out;

    HeadlessLimits terminal;
    terminal.outputToTerminal = true;
    run = runHeadless({path, "--frames", "1"}, terminal);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nGame title:             E\\x1B[2J\\x7F\\x07z\x9B\\x00\\x00" + rest),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find('\x1B'), std::string::npos);
}

TEST_F(HeadlessRun, OddFilesGetTheirBehaviourOrAClearFailure) {
    const std::string ff11(11, '\xFF');
    const std::string shortReport =
        "\nGame title:             " + ff11 +
        "\nRom Type:               ffffffff\nRom Size:             \nRam Size:             ";
    std::string unknown5 = rom(romWithCode(storeCode, 5), "code5.gb");
    std::string unknown52 = rom(romWithCode(storeCode, 0x52), "code52.gb");
    std::string unknownFF = rom(romWithCode(storeCode, 0xFF), "codeFF.gb");
    std::string code4Small = rom(romWithCode(storeCode, 4, 0x10000), "code4small.gb");
    std::string empty = rom({}, "empty.gb");
    std::string oneByte = rom({0x00}, "one.gb");
    std::string shortHeader = rom(std::vector<uint8_t>(0x140, 0), "short.gb");
    std::string huge = rom(romWithCode(storeCode, 3), "huge.gb");
    ASSERT_EQ(truncate(huge.c_str(), 1LL << 30), 0);
    std::string fifo = roms.file("pipe.gb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        int status;
        long long romSizeKB;  // -1: no state written
        std::string out;      // empty: not checked
    };
    const std::string cannotOpen = "Cannot open file or file does not exist";
    const std::vector<Case> cases = {
        {roms.file("missing.gb"), 1, -1, cannotOpen},
        {roms.path(), 1, -1, cannotOpen},
        {fifo, 1, -1, cannotOpen},
        {"", 1, -1, cannotOpen},
        // Shorter than a cartridge header: the report, then status 1 and no run.
        {empty, 1, -1, shortReport},
        {oneByte, 1, -1, shortReport},
        {shortHeader, 1, -1,
         "\nGame title:             " + std::string(11, '\0') +
             "\nRom Type:               ffffffff\nRom Size:             \nRam Size:             "},
        {unknown5, 0, 0, ""},
        {unknown52, 0, 0, ""},
        {unknownFF, 0, 0, ""},
        {code4Small, 0, 512, ""},
        {huge, 0, 256, ""},
    };
    for (const Case& c : cases) {
        std::string state = out("s.json");
        unlink(state.c_str());
        HeadlessResult run = runHeadless({c.path, "--frames", "2", "--state", state});
        EXPECT_EQ(run.status, c.status) << c.path << ": " << run.err;
        if (!c.out.empty()) {
            EXPECT_EQ(run.out, c.out) << c.path;
        }
        if (c.romSizeKB < 0) {
            EXPECT_NE(access(state.c_str(), F_OK), 0) << c.path;
            EXPECT_EQ(listing(outputs), std::vector<std::string>{}) << c.path;
        } else {
            EXPECT_EQ(readState(state)["romSizeKB"], c.romSizeKB) << c.path;
        }
    }
}

TEST_F(HeadlessRun, UnreadableFileCannotBeOpened) {
    std::string game = rom(romWithCode(storeCode));
    chmod(game.c_str(), 0);
    // Root reads every file: run as nobody then, with the ROM's folder open to it, so only the
    // file's own permission stands in the way.
    bool asRoot = geteuid() == 0;
    if (asRoot) {
        chmod(roms.path().c_str(), 0755);
    }
    HeadlessResult run = runHeadless({game}, {0, asRoot});
    if (run.status == EXIT_NOT_NOBODY) {
        GTEST_SKIP() << "running as root, but the switch to the user nobody was refused";
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "Cannot open file or file does not exist");
}

TEST_F(HeadlessRun, OddNamesAreJustNames) {
    const std::string names[] = {"with space.gb",    "it's \"quoted\".gb", "new\nline.gb",
                                 "latin\xE9\xFF.gb", "-dash.gb",           "$(touch pwned).gb"};
    for (const std::string& name : names) {
        std::string game = rom(romWithCode(storeCode), name);
        std::string state = out(name + ".json");
        HeadlessResult run = runHeadless({"--frames", "1", "--state", state, "--", game});
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(run.out, expectedReport) << name;
        EXPECT_EQ(readState(state)["PC"], 0x010B) << name;
    }
    EXPECT_EQ(access("pwned", F_OK), -1);
}

// ---------------------------------------------------------------------------------------------
// Bad usage and outputs that cannot be written

TEST_F(HeadlessRun, BadUsageEndsWithStatus2AndWritesNothing) {
    std::string game = rom(romWithCode(storeCode));
    std::string state = out("s.json");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {game, "--frames"},
        {game, "--frames", "-1"},
        {game, "--frames", "1x"},
        {game, "--frames", "2147483648"},
        {game, "--preset", "slow"},
        {game, "--input", "1:down:f1"},
        {game, "--input", "x:down:a"},
        {game, "--input", "1:down:a,"},
        {game, "--bogus"},
        {game, game},
        {game, "--memory", outputs.path()},               // a folder
        {game, "--memory", outputs.file("no/such.bin")},  // no such folder
        {game, "--memory", game},                         // the ROM itself
        {game, "--memory", out("same"), "--state", out("same")},
    };
    for (const auto& args : cases) {
        std::vector<std::string> withState = args;
        if (!args.empty()) {
            withState.push_back("--screenshot");
            withState.push_back(out("shot.png"));
        }
        HeadlessResult run = runHeadless(withState);
        std::string shown = args.empty() ? "(no arguments)" : args.back();
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err, "") << shown;
        EXPECT_EQ(listing(outputs), std::vector<std::string>{}) << shown;
    }
    EXPECT_EQ(readFile(game), romWithCode(storeCode));
}

TEST_F(HeadlessRun, FailedRunLeavesAnExistingOutputAlone) {
    std::string state = out("s.json");
    writeFile(state, {'o', 'l', 'd'});
    HeadlessResult run = runHeadless({roms.file("missing.gb"), "--state", state});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(state), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(listing(outputs), std::vector<std::string>{"s.json\n"});
}

TEST_F(HeadlessRun, OutputThatCannotBeWrittenCompletelyIsNotLeftHalfWritten) {
    std::string game = rom(romWithLongCode(tilesCode(SCROLL_BY_DIV)));
    // Files may not grow past 4 KiB: the 64 KiB image cannot be written, nor a recording of 60
    // moving frames (written while the run goes).
    const std::pair<const char*, const char*> cases[] = {{"--memory", "m.bin"}, {"--record", "r.gif"}};
    for (const auto& c : cases) {
        std::string path = out(c.second);
        writeFile(path, {'o', 'l', 'd'});
        HeadlessResult run = runHeadless({game, "--frames", "60", c.first, path}, {4096, false});
        EXPECT_EQ(run.status, 2) << c.first;
        EXPECT_NE(run.err.find(std::string("cannot write ") + c.first), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "\nFormat:                 Gameboy ROM" + expectedReport);
        EXPECT_EQ(readFile(path), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.first;
        EXPECT_EQ(listing(outputs), std::vector<std::string>{std::string(c.second) + "\n"});
        unlink(path.c_str());
    }
}

TEST_F(HeadlessRun, HelpGoesToStandardOutput) {
    HeadlessResult run = runHeadless({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: pelmora-headless ROM", 0), 0u);
}

// --version prints the project's version alone and runs nothing, whatever else is on the line.
TEST_F(HeadlessRun, VersionIsTheProjectVersion) {
    const std::vector<std::string> lines[] = {
        {"--version"},
        {out("missing.gb"), "--frames", "10", "--version"},
        {"--version", "--no-such-option"},
    };
    for (const std::vector<std::string>& line : lines) {
        HeadlessResult run = runHeadless(line);
        EXPECT_EQ(run.status, 0) << line.back();
        EXPECT_EQ(run.out, "pelmora-headless " PELMORA_VERSION "\n");
        EXPECT_EQ(run.err, "");
    }
}

// ---------------------------------------------------------------------------------------------
// The ROM author's CI options: --until, --expect and --diff, --record, --scale, messages

// The picture of the tiles ROM from the second frame on (the first is drawn over the 0s of the new
// surface): colour 1 (224) at x 8-15, y 0-7, colour 2 (200) at x 0-7, y 8-15, the rest cleared.
std::vector<uint8_t> tilesPicture() {
    std::vector<uint8_t> frame(160 * 144, 255);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (y < 8 && x >= 8) {
                frame[static_cast<size_t>(y * 160 + x)] = 224;
            } else if (y >= 8 && x < 8) {
                frame[static_cast<size_t>(y * 160 + x)] = 200;
            }
        }
    }
    return frame;
}

// The window's colours of the pixel values the renderer writes.
std::vector<uint8_t> windowColour(uint8_t value) {
    switch (value) {
        case 0: return {0, 0, 0};
        case 200: return {219, 73, 0};
        case 224: return {255, 0, 0};
        case 246: return {255, 182, 170};
        default: return {255, 255, 255};
    }
}

// A PNG of frame in the window's colours, each pixel scale x scale, written with libpng's simple API.
void writeReferencePng(const std::string& path, const std::vector<uint8_t>& frame, int scale) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(160 * scale);
    image.height = static_cast<png_uint_32>(144 * scale);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 144 * scale; ++y) {
        for (int x = 0; x < 160 * scale; ++x) {
            std::vector<uint8_t> c = windowColour(frame[static_cast<size_t>(y / scale * 160 + x / scale)]);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    }
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
}

// A PNG as RGB bytes, with its size.
struct RgbPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(y * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

RgbPicture readPng(const std::string& path) {
    RgbPicture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot read " << path;
        return RgbPicture{};
    }
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

// Every pixel of picture is a scale x scale block in the window's colour of frame's pixel (or
// green where marked[i] is set).
void expectPictureShowsFrame(const RgbPicture& picture, const std::vector<uint8_t>& frame, uint32_t scale,
                             const std::vector<int>& marked = {}) {
    ASSERT_EQ(picture.width, 160 * scale);
    ASSERT_EQ(picture.height, 144 * scale);
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            size_t i = (y / scale) * 160 + x / scale;
            bool isMarked = std::find(marked.begin(), marked.end(), static_cast<int>(i)) != marked.end();
            std::vector<uint8_t> want = isMarked ? std::vector<uint8_t>{0, 255, 0} : windowColour(frame[i]);
            ASSERT_EQ(picture.at(x, y), want) << "at " << x << "," << y;
        }
    }
}

TEST_F(HeadlessRun, ExpectedPictureEqualOrDifferent) {
    std::string game = rom(romWithLongCode(tilesCode(JR_HERE)));
    const std::vector<uint8_t> picture = tilesPicture();
    std::vector<uint8_t> changed = picture;
    changed[3 * 160 + 9] = 255;    // x 9, y 3: first in reading order
    changed[3 * 160 + 150] = 0;    // x 150, y 3
    changed[100 * 160 + 4] = 224;  // x 4, y 100
    const std::string header = "P5\n160 144\n255\n";
    auto pgm = [&](const std::vector<uint8_t>& pixels) {
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        return bytes;
    };
    std::string samePgm = out("same.pgm");
    std::string changedPgm = out("changed.pgm");
    std::string samePng = out("same.png");
    std::string samePng3 = out("same3.png");
    std::string changedPng2 = out("changed2.png");
    writeFile(samePgm, pgm(picture));
    writeFile(changedPgm, pgm(changed));
    writeReferencePng(samePng, picture, 1);
    writeReferencePng(samePng3, picture, 3);
    writeReferencePng(changedPng2, changed, 2);
    struct Case {
        std::string reference;
        int status;
        const char* err;  // standard error, after the program's name
    };
    const std::string differs = "the last presented frame differs from '";
    const std::vector<Case> cases = {
        {samePgm, 0, ""},
        {samePng, 0, ""},
        {samePng3, 0, ""},
        {changedPgm, 3, " in 3 of 23040 pixels, the first at x 9, y 3\n"},
        {changedPng2, 3, " in 3 of 23040 pixels, the first at x 9, y 3\n"},
    };
    for (const Case& c : cases) {
        for (int scale : {1, 2}) {
            std::string diff = out("diff.png");
            std::string shot = out("shot.png");
            std::string state = out("s.json");
            HeadlessResult run =
                runHeadless({game, "--frames", "3", "--expect", c.reference, "--diff", diff, "--screenshot",
                             shot, "--state", state, "--scale", std::to_string(scale)});
            EXPECT_EQ(run.status, c.status) << c.reference << ": " << run.err;
            EXPECT_EQ(run.out, "\nFormat:                 Gameboy ROM" + expectedReport);
            std::string wantErr =
                c.status == 0 ? "" : "pelmora-headless: " + differs + c.reference + "'" + c.err;
            EXPECT_EQ(run.err, wantErr);
            // The other outputs are written either way; the diff is the screenshot with the
            // differing pixels in green.
            EXPECT_EQ(readState(state)["framesPresented"], 3) << c.reference;
            expectPictureShowsFrame(readPng(shot), picture, static_cast<uint32_t>(scale));
            std::vector<int> marked;
            if (c.status != 0) {
                marked = {3 * 160 + 9, 3 * 160 + 150, 100 * 160 + 4};
            }
            expectPictureShowsFrame(readPng(diff), picture, static_cast<uint32_t>(scale), marked);
        }
    }
}

TEST_F(HeadlessRun, ReferenceOfTheWrongSizeOrFormatIsBadUsage) {
    std::string game = rom(romWithLongCode(tilesCode(JR_HERE)));
    // 161 x 144, one pixel too wide.
    std::string wide = out("wide.png");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 161;
    image.height = 144;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(161 * 144 * 3, 255);
    ASSERT_TRUE(png_image_write_to_file(&image, wide.c_str(), 0, rgb.data(), 0, nullptr));
    std::string small = out("small.pgm");
    std::string text = out("notes.txt");
    std::string ascii = out("ascii.pgm");
    std::string header = "P5\n80 72\n255\n";
    std::vector<uint8_t> smallBytes(header.begin(), header.end());
    smallBytes.resize(header.size() + 80 * 72, 255);
    writeFile(small, smallBytes);
    writeFile(text, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'});
    writeFile(ascii, {'P', '2', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', '0', '\n'});
    struct Case {
        std::string reference;
        std::string reason;  // in the message
    };
    const std::vector<Case> cases = {
        {wide, "a PNG of 161 x 144"},
        {small, "a PGM of 80 x 72"},
        {text, "neither a PNG nor a binary PGM"},
        {ascii, "neither a PNG nor a binary PGM"},
        {out("missing.png"), std::strerror(ENOENT)},
        {outputs.path(), std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        HeadlessResult run = runHeadless({game, "--expect", c.reference, "--state", out("s.json")});
        EXPECT_EQ(run.status, 2) << c.reference;
        EXPECT_EQ(run.out, "") << c.reference;
        EXPECT_NE(run.err.find("--expect '" + c.reference + "': "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_NE(access(out("s.json").c_str(), F_OK), 0) << "nothing written for " << c.reference;
    }
}

// DIV grows by 2 per visible line, 288 a frame: after pass k it is 32 k modulo 256. The picture
// of the store ROM is the 0s of the new surface after pass 1 and the cleared 255s from pass 2 on.
TEST_F(HeadlessRun, UntilEndsTheRunAtTheFirstPassAfterWhichItHolds) {
    std::string game = rom(romWithCode(storeCode));
    struct Case {
        const char* condition;
        const char* frames;
        int status;
        long long framesRun;
    };
    const Case cases[] = {
        {"0xC000=42", "10", 0, 1},          // stored in the first frame
        {"0xC10F=00,07,0x00", "10", 0, 1},  // a run of bytes around 0xC110 = 7
        {"0xE000=0x42", "10", 0, 1},        // the echo of 0xC000
        {"0xFF04=A0", "10", 0, 5},          // DIV 160 = 32 x 5
        {"0xFF04=00", "20", 0, 8},          // DIV 256 wraps to 0
        {"0xFF04=A0", "4", 4, 4},           // not yet within 4 passes
        {"0xFF04=10", "12", 4, 12},         // 16 is never a multiple of 32
        {"0xC000=42,01", "3", 4, 3},        // 0xC001 stays 0
        {"still=1", "10", 0, 1},            // pass 1 presents the same 0s as the start
        {"still=3", "10", 0, 5},            // pass 2 changes to 255; passes 3, 4, 5 do not
        {"still=10", "5", 4, 5},
        {"0xC000=42", "0", 4, 0},  // no pass runs, so nothing is ever checked
    };
    for (const Case& c : cases) {
        std::string state = out("s.json");
        HeadlessResult run =
            runHeadless({game, "--frames", c.frames, "--until", c.condition, "--state", state});
        EXPECT_EQ(run.status, c.status) << c.condition << ": " << run.err;
        EXPECT_EQ(run.out, expectedReport) << c.condition;
        if (c.status == 4) {
            EXPECT_EQ(run.err, "pelmora-headless: --until condition not met within " +
                                   std::to_string(c.framesRun) + " passes\n");
        } else {
            EXPECT_EQ(run.err, "") << c.condition;
        }
        EXPECT_EQ(readState(state)["framesRun"], c.framesRun) << c.condition;
    }
}

// A run --until ends equals a run of that many frames: state (but for the added framesRun),
// image, frame and screenshot byte for byte.
TEST_F(HeadlessRun, RunEndedByUntilEqualsARunOfThatManyFrames) {
    std::string game = rom(romWithLongCode(tilesCode(SCROLL_BY_DIV)));
    auto runTo = [&](const std::string& tag, std::vector<std::string> extra) {
        std::vector<std::string> args = {game,
                                         "--state",
                                         out(tag + ".json"),
                                         "--memory",
                                         out(tag + ".bin"),
                                         "--framebuffer",
                                         out(tag + ".pgm"),
                                         "--screenshot",
                                         out(tag + ".png")};
        args.insert(args.end(), extra.begin(), extra.end());
        HeadlessResult run = runHeadless(args);
        EXPECT_EQ(run.status, 0) << tag << ": " << run.err;
    };
    runTo("until", {"--frames", "100", "--until", "0xFF04=60", "--input", "1:down:x,2:up:x,3:down:start"});
    runTo("frames", {"--frames", "3", "--input", "1:down:x,2:up:x,3:down:start"});
    std::vector<uint8_t> untilState = readFile(out("until.json"));
    std::vector<uint8_t> framesState = readFile(out("frames.json"));
    std::string withCount(framesState.begin(), framesState.end());
    ASSERT_EQ(withCount.substr(withCount.size() - 2), "}\n");
    withCount.insert(withCount.size() - 2, ", \"framesRun\": 3");
    EXPECT_EQ(std::string(untilState.begin(), untilState.end()), withCount);
    for (const char* ext : {".bin", ".pgm", ".png"}) {
        EXPECT_TRUE(readFile(out(std::string("until") + ext)) == readFile(out(std::string("frames") + ext)))
            << ext;
    }
}

// The frames of a GIF decoded by giflib, each drawn over the ones before (every frame is opaque
// and left in place), as colour indexes; with its delay in hundredths of a second.
struct GifFrames {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> delays;
    std::vector<std::vector<uint8_t>> colours;  // the global colour table
};

GifFrames decodeGif(const std::string& path) {
    GifFrames result;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read " << path << ": " << GifErrorString(gif ? gif->Error : error);
        if (gif != nullptr) {
            DGifCloseFile(gif, &error);
        }
        return result;
    }
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            result.colours.push_back({c.Red, c.Green, c.Blue});
        }
    }
    std::vector<uint8_t> canvas(static_cast<size_t>(result.width * result.height), 0);
    for (int n = 0; n < gif->ImageCount; ++n) {
        const SavedImage& image = gif->SavedImages[n];
        const GifImageDesc& d = image.ImageDesc;
        EXPECT_EQ(d.ColorMap, nullptr) << "frame " << n << " has its own colour table";
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                canvas[static_cast<size_t>((d.Top + y) * result.width + d.Left + x)] =
                    image.RasterBits[y * d.Width + x];
            }
        }
        GraphicsControlBlock control;
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, n, &control), GIF_OK);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
        result.delays.push_back(control.DelayTime);
        result.frames.push_back(canvas);
    }
    DGifCloseFile(gif, &error);
    return result;
}

// Frame k of a recording is the framebuffer of a run of the pass it stands for, shown for the
// time since the frame before: pass p ends at round(100 p x 70,224 / 4,194,304) hundredths.
TEST_F(HeadlessRun, RecordedFramesAreTheFramebuffersOfShorterRuns) {
    std::string game = rom(romWithLongCode(tilesCode(SCROLL_BY_DIV)));
    const int passes = 9;
    const std::string script = "2:down:x,4:up:x";
    std::vector<std::vector<uint8_t>> framebuffers = {{}};  // [p]: after p passes
    for (int p = 1; p <= passes; ++p) {
        std::string pgm = out("f" + std::to_string(p) + ".pgm");
        HeadlessResult run =
            runHeadless({game, "--frames", std::to_string(p), "--input", script, "--framebuffer", pgm});
        ASSERT_EQ(run.status, 0) << run.err;
        framebuffers.push_back(readPgmPixels(pgm));
        ASSERT_EQ(framebuffers.back().size(), 160u * 144u);
    }
    int changes = 0;
    for (int p = 2; p <= passes; ++p) {
        changes += framebuffers[p] != framebuffers[p - 1];
    }
    ASSERT_GE(changes, 6) << "the fixture must move for the recording to show anything";

    struct Case {
        int every;
        int scale;
        std::vector<int> shows;   // the pass each GIF frame stands for
        std::vector<int> delays;  // hundredths of a second
    };
    // Pass ends: 0, 2, 3, 5, 7, 8, 10, 12, 13, 15 hundredths for passes 0 to 9.
    const Case cases[] = {
        {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 1, 2, 2, 1, 2, 2, 1, 2}},
        {4, 1, {4, 8, 9}, {7, 6, 2}},  // the run's end is recorded too
        {3, 2, {3, 6, 9}, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        std::string gif = out("r.gif");
        std::vector<std::string> args = {game,      "--frames", std::to_string(passes),
                                         "--input", script,     "--record",
                                         gif,       "--scale",  std::to_string(c.scale)};
        if (c.every != 1) {
            args.push_back("--record-every");
            args.push_back(std::to_string(c.every));
        }
        HeadlessResult run = runHeadless(args);
        ASSERT_EQ(run.status, 0) << run.err;
        GifFrames decoded = decodeGif(gif);
        ASSERT_EQ(decoded.width, 160 * c.scale);
        ASSERT_EQ(decoded.height, 144 * c.scale);
        ASSERT_EQ(decoded.colours.size(), 256u);
        for (int value : {0, 200, 224, 246, 255}) {
            EXPECT_EQ(decoded.colours[static_cast<size_t>(value)], windowColour(static_cast<uint8_t>(value)))
                << value;
        }
        EXPECT_EQ(decoded.delays, c.delays) << "every " << c.every;
        ASSERT_EQ(decoded.frames.size(), c.shows.size()) << "every " << c.every;
        for (size_t k = 0; k < c.shows.size(); ++k) {
            const std::vector<uint8_t>& want = framebuffers[static_cast<size_t>(c.shows[k])];
            for (int y = 0; y < decoded.height; ++y) {
                for (int x = 0; x < decoded.width; ++x) {
                    ASSERT_EQ(decoded.frames[k][static_cast<size_t>(y * decoded.width + x)],
                              want[static_cast<size_t>(y / c.scale * 160 + x / c.scale)])
                        << "every " << c.every << ", frame " << k << " at " << x << "," << y;
                }
            }
        }
    }
}

// A run of no pass records one picture, the one it starts with (all 0), as --screenshot writes it.
TEST_F(HeadlessRun, ARecordingOfNoPassHoldsTheStartingPicture) {
    std::string game = rom(romWithLongCode(tilesCode(SCROLL_BY_DIV)));
    std::string gif = out("none.gif");
    HeadlessResult run = runHeadless({game, "--frames", "0", "--record", gif});
    ASSERT_EQ(run.status, 0) << run.err;
    GifFrames decoded = decodeGif(gif);
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_EQ(decoded.frames[0], std::vector<uint8_t>(160 * 144, 0));
    EXPECT_EQ(decoded.delays, std::vector<int>{0});
}

// A ROM that cannot be opened: the one line on standard output and status 1 as always, and on
// standard error the path and the system's reason.
TEST_F(HeadlessRun, UnopenableRomSaysWhyOnStandardError) {
    std::string game = rom(romWithCode(storeCode));
    std::string fifo = roms.file("pipe.gb");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string socketPath = roms.file("socket.gb");
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::string loop = roms.file("loop.gb");
    ASSERT_EQ(symlink("loop.gb", loop.c_str()), 0);
    std::string locked = rom(romWithCode(storeCode), "locked.gb");
    chmod(locked.c_str(), 0);
    bool asRoot = geteuid() == 0;
    if (asRoot) {
        chmod(roms.path().c_str(), 0755);
    }
    struct Case {
        std::string path;
        std::string reason;
        bool asNobody;
    };
    const std::vector<Case> cases = {
        {roms.file("missing.gb"), std::strerror(ENOENT), false},
        {"", std::strerror(ENOENT), false},
        {roms.path(), std::strerror(EISDIR), false},
        {game + "/inside.gb", std::strerror(ENOTDIR), false},
        {fifo, "a named pipe, not a file", false},
        {socketPath, std::strerror(ENXIO), false},
        {loop, std::strerror(ELOOP), false},
        {locked, std::strerror(EACCES), asRoot},
        // A device is no cartridge: /dev/zero would run an image of zeros, /dev/null one of 0xFF.
        {"/dev/null", "a character device, not a file", false},
        {"/dev/zero", "a character device, not a file", false},
    };
    for (const Case& c : cases) {
        HeadlessResult run = runHeadless({c.path, "--frames", "1"}, {0, c.asNobody});
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.out, "Cannot open file or file does not exist") << c.path;
        EXPECT_EQ(run.err, "pelmora-headless: cannot open ROM '" + c.path + "': " + c.reason + "\n");
    }
    close(listener);
}

// The Game Boy names press the same buttons as the keyboard names: the button latch holds the
// pressed button's 0 bit (A 0xCE, B 0xCD, Select 0xCB, Start 0xD7).
TEST_F(HeadlessRun, GameBoyKeyNamesPressTheirButtons) {
    std::string game = rom(romWithCode(storeCode));
    const std::pair<const char*, long long> cases[] = {
        {"button-a", 0xCE}, {"x", 0xCE}, {"button-b", 0xCD}, {"z", 0xCD},
        {"select", 0xCB},   {"a", 0xCB}, {"start", 0xD7},    {"s", 0xD7},
    };
    for (const auto& c : cases) {
        std::string state = out("s.json");
        HeadlessResult run = runHeadless(
            {game, "--frames", "1", "--input", std::string("0:down:") + c.first, "--state", state});
        ASSERT_EQ(run.status, 0) << c.first << ": " << run.err;
        EXPECT_EQ(readState(state)["buttonLatch"], c.second) << c.first;
    }
}

TEST_F(HeadlessRun, EventsNeverTakenGiveAWarning) {
    std::string game = rom(romWithCode(storeCode));
    struct Case {
        const char* frames;
        const char* script;
        std::string err;
    };
    const std::string warning = "pelmora-headless: warning: input event '";
    const Case cases[] = {
        {"3", "1:down:x,2:up:x", ""},
        {"3", "1:down:x,3:up:button-a,7:down:start",
         warning + "3:up:x' was never taken: the run ended after 3 passes\n" + warning +
             "7:down:s' was never taken: the run ended after 3 passes\n"},
        // One event per pass: the third event due at pass 0 would be taken at pass 2.
        {"2", "0:down:x,0:up:x,0:down:z",
         warning + "0:down:z' was never taken: each pass takes one event and the run ended first\n"},
        {"0", "0:down:up", warning + "0:down:up' was never taken: the run ended after 0 passes\n"},
    };
    for (const Case& c : cases) {
        HeadlessResult run = runHeadless({game, "--frames", c.frames, "--input", c.script});
        EXPECT_EQ(run.status, 0) << c.script;
        EXPECT_EQ(run.err, c.err) << c.script;
    }
}

// ---------------------------------------------------------------------------------------------
// Serial output

// Sends "Hi" through the link port: SB written, then SC with bit 7 set (once through LDH, once
// through LD (nn),A); a write of SC without bit 7 between them sends nothing. Then SB is read back
// into 0xC000 (0xFF: no peer) and the program stands still.
const std::vector<uint8_t> SEND_HI = {
    0x3E, 0x48, 0xE0, 0x01,        // LD A,'H'; LDH (SB),A
    0x3E, 0x81, 0xE0, 0x02,        // LD A,0x81; LDH (SC),A: sends 'H'
    0x3E, 0x69, 0xE0, 0x01,        // LD A,'i'; LDH (SB),A
    0x3E, 0x01, 0xE0, 0x02,        // LD A,0x01; LDH (SC),A: bit 7 clear, nothing sent
    0x3E, 0x80, 0xEA, 0x02, 0xFF,  // LD A,0x80; LD (0xFF02),A: sends 'i'
    0xF0, 0x01, 0xEA, 0x00, 0xC0,  // LDH A,(SB); LD (0xC000),A
    0x18, 0xFE,                    // JR -2
};

TEST_F(HeadlessRun, SerialBytesGoToTheFileOrAfterTheReport) {
    std::string game = rom(romWithLongCode(SEND_HI));
    HeadlessResult run =
        runHeadless({game, "--frames", "3", "--serial", out("serial.txt"), "--memory", out("m.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(out("serial.txt")), (std::vector<uint8_t>{'H', 'i'}));
    // The machine is unchanged: SB reads 0xFF, SC holds what was written, no serial request.
    std::vector<uint8_t> image = readFile(out("m.bin"));
    ASSERT_EQ(image.size(), 65536u);
    EXPECT_EQ(image[0xC000], 0xFF);
    EXPECT_EQ(image[0xFF02], 0x80);
    EXPECT_EQ(image[0xFF0F] & 0x08, 0);

    run = runHeadless({game, "--frames", "3", "--serial", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\nFormat:                 Gameboy ROM" + expectedReport + "Hi");
    run = runHeadless({game, "--quiet", "--frames", "3", "--serial=-"});
    EXPECT_EQ(run.out, "Hi");
    // A run that sends nothing leaves an empty file.
    run = runHeadless({game, "--frames", "0", "--serial", out("serial.txt")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(out("serial.txt")), std::vector<uint8_t>{});
}

// ---------------------------------------------------------------------------------------------
// Conditions on registers and instructions, several --until, --fail-if

// Counts VBlank entries in 0xC000 (one per pass from pass 1 on: the entry at the end of a pass
// leaves the HALT, its handler runs at the start of the next); when the count reaches 5, in pass 5,
// disables interrupts, sets B C D E H L to 03 05 08 0D 15 22, runs LD B,B at 0x0171 and stands
// still at 0x0172. So: 0xC000 holds k after k + 1 passes, and the registers, the LD B,B and
// PC 0x0172 hold after 6.
const std::vector<uint8_t> COUNT_THEN_BREAK = {
    0x31, 0xFE, 0xFF,        // 0x0150: LD SP,0xFFFE
    0x3E, 0x01, 0xE0, 0xFF,  // LD A,1; LDH (IE),A: VBlank
    0xFB,                    // EI
    0x76,                    // 0x0158: HALT
    0xFA, 0x00, 0xC0,        // LD A,(0xC000)
    0x3C,                    // INC A
    0xEA, 0x00, 0xC0,        // LD (0xC000),A
    0xFE, 0x05,              // CP 5
    0x20, 0xF4,              // JR NZ,-12 (0x0158)
    0xF3,                    // 0x0164: DI
    0x06, 0x03, 0x0E, 0x05,  // LD B,3; LD C,5
    0x16, 0x08, 0x1E, 0x0D,  // LD D,8; LD E,0x0D
    0x26, 0x15, 0x2E, 0x22,  // LD H,0x15; LD L,0x22
    0x40,                    // 0x0171: LD B,B
    0x18, 0xFE,              // 0x0172: JR -2
};

std::vector<uint8_t> countThenBreakRom() {
    std::vector<uint8_t> rom = romWithLongCode(COUNT_THEN_BREAK);
    rom[0x40] = 0xD9;  // RETI
    return rom;
}

TEST_F(HeadlessRun, ConditionsOnMemoryRegistersAndInstructions) {
    std::string game = rom(countThenBreakRom());
    struct Case {
        std::vector<std::string> conditions;  // options and their values
        int status;
        long long framesRun;
        std::string err;  // standard error, exactly
    };
    const std::string notMet = "pelmora-headless: --until condition not met within 20 passes\n";
    const Case cases[] = {
        {{"--until", "0xC000=03"}, 0, 4, ""},
        {{"--until", "B=03,C=05,D=08,E=0D,H=15,L=22"}, 0, 6, ""},
        {{"--until", "B=3,C=0x05,D=08,E=d,H=15,L=22,PC=172,SP=0xFFFE,flagZ=1,flagC=0"}, 0, 6, ""},
        {{"--until", "ldbb"}, 0, 5, ""},
        {{"--until", "pc=0x0171"}, 0, 5, ""},
        {{"--until", "pc=0x0040"}, 0, 1, ""},  // the handler runs in pass 2 (1 passes ended)
        {{"--until", "pc=0x0164"}, 0, 5, ""},
        {{"--until", "pc=0x0158"}, 0, 0, ""},
        {{"--until", "pc=0x7000"}, 4, 20, notMet},
        // Several --until: all must hold after the same pass.
        {{"--until", "0xC000=05", "--until", "ldbb"}, 0, 5, ""},
        {{"--until", "0xC000=03", "--until", "B=03"}, 4, 20, notMet},
        // --fail-if: status 5 after the pass, and what it found.
        {{"--fail-if", "0xC000=03"},
         5,
         4,
         "pelmora-headless: --fail-if condition '0xC000=03' met after pass 4: 0xC000 held 03\n"},
        {{"--until", "0xC000=03", "--fail-if", "0xC000=03"},
         5,
         4,
         "pelmora-headless: --fail-if condition '0xC000=03' met after pass 4: 0xC000 held 03\n"},
        {{"--until", "ldbb", "--fail-if", "0xC000=09", "--fail-if", "0xD000=01"}, 0, 5, ""},
        {{"--until", "still=100", "--fail-if", "B=03,ldbb"},
         5,
         5,
         "pelmora-headless: --fail-if condition 'B=03,ldbb' met in pass 6, right after the instruction at "
         "0x0171: "
         "B held 0x03; LD B,B ran\n"},
        {{"--fail-if", "pc=0x0172"},
         5,
         5,
         "pelmora-headless: --fail-if condition 'pc=0x0172' met in pass 6, right after the instruction at "
         "0x0172: an instruction at 0x0172 ran\n"},
        {{"--fail-if", "0xC000=09"}, 0, 20, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {game, "--quiet", "--frames", "20", "--state", out("s.json")};
        args.insert(args.end(), c.conditions.begin(), c.conditions.end());
        HeadlessResult run = runHeadless(args);
        std::string shown = c.conditions[1];
        EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << shown;
        EXPECT_EQ(readState(out("s.json"))["framesRun"], c.framesRun) << shown;
    }

    // A run with conditions that watch instructions ends as a plain run of as many passes does.
    HeadlessResult watched = runHeadless({game, "--quiet", "--frames", "9", "--fail-if", "pc=0x7000",
                                          "--memory", out("w.bin"), "--framebuffer", out("w.pgm")});
    HeadlessResult plain = runHeadless(
        {game, "--quiet", "--frames", "9", "--memory", out("p.bin"), "--framebuffer", out("p.pgm")});
    EXPECT_EQ(watched.status, 0) << watched.err;
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(readFile(out("w.bin")) == readFile(out("p.bin")));
    EXPECT_TRUE(readFile(out("w.pgm")) == readFile(out("p.pgm")));
}

TEST_F(HeadlessRun, ConditionsThatCannotBeUsedAreBadUsage) {
    std::string game = rom(countThenBreakRom());
    writeFile(out("game.sym"), {'0', '0', ':', 'C', '0', '0', '0', ' ', 'c', 'o', 'u', 'n', 't', '\n'});
    writeFile(out("empty.sym"), {});
    const std::vector<std::vector<std::string>> cases = {
        {"--until", "count=05"},                                  // a name without --symbols
        {"--until", "C000=05"},                                   // likewise: an address needs 0x
        {"--until", "counter=05", "--symbols", out("game.sym")},  // not in the file
        {"--fail-if", "pc=nothing", "--symbols", out("game.sym")},
        {"--until", "count=05", "--symbols", out("empty.sym")},  // no symbols at all
        {"--until", "count=05", "--symbols", out("missing.sym")},
        {"--until", "count=05", "--symbols", outputs.path()},
        {"--until", "ldbb=1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {game, "--frames", "20", "--state", out("s.json")};
        args.insert(args.end(), c.begin(), c.end());
        HeadlessResult run = runHeadless(args);
        EXPECT_EQ(run.status, 2) << c[1];
        EXPECT_EQ(run.out, "") << c[1];
        EXPECT_NE(run.err, "") << c[1];
        EXPECT_EQ(access(out("s.json").c_str(), F_OK), -1) << c[1];
    }
    HeadlessResult named =
        runHeadless({game, "--frames", "20", "--until", "count=05", "--symbols", out("game.sym"), "--quiet"});
    EXPECT_EQ(named.status, 0) << named.err;
}

// The test ROM tests/roms/symbols.s, assembled by the build with SDCC, and the symbol file SDCC's
// linker wrote for it: its variables wResult (0x80, then 0x00 in pass 3) and wFrames (k after
// pass k), its label done (reached in pass 3, after LD B,B), and "ok\n" sent in pass 3.
TEST_F(HeadlessRun, SymbolsFromTheFileSdccWrites) {
    const std::string game = std::string(TEST_ROM_DIR) + "/symbols.gb";
    const std::string symbols = std::string(TEST_ROM_DIR) + "/symbols.noi";
    if (access(game.c_str(), R_OK) != 0 || access(symbols.c_str(), R_OK) != 0) {
        GTEST_SKIP() << game << " was not built (SDCC's sdasgb, sdldgb and makebin were not found)";
    }
    struct Case {
        std::vector<std::string> conditions;
        int status;
        long long framesRun;  // whole passes: a watch term ends the run inside the next one
        std::string err;
        bool sent = false;  // "ok\n" was sent before the run ended
    };
    const Case cases[] = {
        {{"--until", "wResult=00"}, 0, 4, "", true},
        {{"--until", "wFrames=02"}, 0, 3, ""},
        {{"--until", "wResult=00,03"}, 0, 4, "", true},  // wResult and the byte after it, wFrames
        {{"--until", "pc=done"}, 0, 3, "", true},
        {{"--until", "ldbb", "--until", "wResult=00"}, 0, 3, "", true},
        {{"--until", "pc=done", "--fail-if", "wFrames=02"},
         5,
         3,
         "pelmora-headless: --fail-if condition 'wFrames=02' met after pass 3: wFrames (0xC001) held 02\n"},
        {{"--until", "wNothing=00"},
         2,
         -1,
         "pelmora-headless: --until: condition 'wNothing=00': no symbol 'wNothing'\n"
         "Try 'pelmora-headless --help'.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {game,    "--quiet", "--frames",    "20",       "--symbols",
                                         symbols, "--state", out("s.json"), "--serial", out("serial.txt")};
        args.insert(args.end(), c.conditions.begin(), c.conditions.end());
        HeadlessResult run = runHeadless(args);
        const std::string shown = c.conditions[1];
        EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << shown;
        if (c.framesRun >= 0) {
            EXPECT_EQ(readState(out("s.json"))["framesRun"], c.framesRun) << shown;
            const std::vector<uint8_t> sent = readFile(out("serial.txt"));
            EXPECT_EQ(std::string(sent.begin(), sent.end()), c.sent ? "ok\n" : "") << shown;
        }
        unlink(out("s.json").c_str());
        unlink(out("serial.txt").c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// --report

// A report line: the fields every report starts with exactly as given (want without its closing
// brace), then where a watched instruction stopped the run, the ROM, the version, the serial text
// and the time, which JSON reads back.
void expectReportStartsAs(const std::string& line, const std::string& want, const std::string& romPath,
                          const nlohmann::json& stoppedAt = nullptr) {
    const std::string start = want.substr(0, want.size() - 2);
    EXPECT_EQ(line.substr(0, start.size()), start);
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(line)) << line;
    EXPECT_EQ(report["stoppedAt"], stoppedAt) << line;
    EXPECT_EQ(report["rom"]["path"], romPath) << line;
    EXPECT_EQ(report["version"], PELMORA_VERSION) << line;
    EXPECT_TRUE(report["serial"].is_string()) << line;
    EXPECT_TRUE(report["serialBytes"].is_number()) << line;
    EXPECT_TRUE(report["seconds"].is_number() && report["seconds"] >= 0) << line;
}

TEST_F(HeadlessRun, TheReportIsOneLineOfJsonForEveryEnd) {
    std::string game = rom(countThenBreakRom());
    writeReferencePng(out("ref.png"), std::vector<uint8_t>(160 * 144, 255), 1);
    const std::string report = out("report.json");
    const std::string state = out("s.json");
    struct Case {
        std::vector<std::string> args;  // after the ROM
        int status;
        std::string line;  // the report, exactly, up to the fields expectReportStartsAs reads
        nlohmann::json stoppedAt = nullptr;
    };
    const Case cases[] = {
        {{"--frames", "3", "--state", state},
         0,
         "{\"status\": 0, \"reason\": \"success\", \"passes\": 3, \"stoppedBy\": null, \"conditions\": [], "
         "\"differingPixels\": null, \"outputs\": [{\"option\": \"--state\", \"path\": \"" +
             state + "\"}], \"warnings\": []}\n"},
        {{"--frames", "20", "--until", "ldbb", "--until", "B=03"},
         0,
         "{\"status\": 0, \"reason\": \"success\", \"passes\": 5, \"stoppedBy\": \"--until\", "
         "\"conditions\": "
         "[\"ldbb\", \"B=03\"], \"differingPixels\": null, \"outputs\": [], \"warnings\": []}\n",
         {{"pass", 6}, {"instruction", "0x0171"}}},
        {{"--frames", "20", "--fail-if", "0xC000=03", "--serial", "-"},
         5,
         "{\"status\": 5, \"reason\": \"--fail-if condition '0xC000=03' met after pass 4: 0xC000 held 03\", "
         "\"passes\": 4, \"stoppedBy\": \"--fail-if\", \"conditions\": [\"0xC000=03\"], \"differingPixels\": "
         "null, \"outputs\": [{\"option\": \"--serial\", \"path\": \"-\"}], \"warnings\": []}\n"},
        {{"--frames", "2", "--until", "pc=0x7000"},
         4,
         "{\"status\": 4, \"reason\": \"--until condition not met within 2 passes\", \"passes\": 2, "
         "\"stoppedBy\": null, \"conditions\": [], \"differingPixels\": null, \"outputs\": [], \"warnings\": "
         "[]}\n"},
        // The program draws nothing: with the LCD off the picture stays the all-0 starting surface,
        // and every pixel differs from the white reference.
        {{"--frames", "1", "--expect", out("ref.png")},
         3,
         "{\"status\": 3, \"reason\": \"the last presented frame differs from '" + out("ref.png") +
             "' in 23040 pixels\", \"passes\": 1, \"stoppedBy\": null, \"conditions\": [], "
             "\"differingPixels\": "
             "23040, \"outputs\": [], \"warnings\": []}\n"},
        // A warning, and a path that is not UTF-8: shown as U+FFFD, and with its bytes.
        {{"--frames", "1", "--input", "5:down:a", "--state", out("latin\xE9.json")},
         0,
         "{\"status\": 0, \"reason\": \"success\", \"passes\": 1, \"stoppedBy\": null, \"conditions\": [], "
         "\"differingPixels\": null, \"outputs\": [{\"option\": \"--state\", \"path\": \"" +
             out("latin") + "\\ufffd.json\", \"pathBytes\": \"" + out("latin") +
             "\\\\xE9.json\"}], \"warnings\": [\"input event '5:down:a' was never taken: the run ended after "
             "1 pass\"]}\n"},
        {{"--frames", "1", "--memory", "/dev/full"},
         2,
         "{\"status\": 2, \"reason\": \"cannot write --memory '/dev/full': No space left on device\", "
         "\"passes\": 1, \"stoppedBy\": null, \"conditions\": [], \"differingPixels\": null, \"outputs\": "
         "[], \"warnings\": []}\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {game, "--quiet", "--report", report};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HeadlessResult run = runHeadless(args);
        EXPECT_EQ(run.status, c.status) << c.args[2] << ": " << run.err;
        std::vector<uint8_t> bytes = readFile(report);
        expectReportStartsAs(std::string(bytes.begin(), bytes.end()), c.line, game, c.stoppedAt);
        unlink(report.c_str());
    }

    // A ROM that cannot be opened, or is too short to be one: the report still says so.
    unlink(state.c_str());
    const std::pair<std::string, std::string> failures[] = {
        {roms.file("missing.gb"),
         "cannot open ROM '" + roms.file("missing.gb") + "': No such file or directory"},
        {rom({0x00, 0x01}, "short.gb"),
         "ROM '" + roms.file("short.gb") + "' is 2 bytes, shorter than a cartridge header (336 bytes)"},
    };
    for (const auto& failure : failures) {
        HeadlessResult run = runHeadless({failure.first, "--quiet", "--report", report, "--state", state});
        EXPECT_EQ(run.status, 1) << failure.first;
        std::vector<uint8_t> bytes = readFile(report);
        expectReportStartsAs(
            std::string(bytes.begin(), bytes.end()),
            "{\"status\": 1, \"reason\": \"" + failure.second +
                "\", \"passes\": 0, \"stoppedBy\": null, \"conditions\": [], \"differingPixels\": "
                "null, \"outputs\": [], \"warnings\": []}\n",
            failure.first);
        EXPECT_EQ(access(state.c_str(), F_OK), -1);
        unlink(report.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// Outputs that never harm: written where the path leads, never over an input or another output

bool isLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

mode_t modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(HeadlessRun, MendedFaultsOfOutputsStandardOutputAndRomSize) {
    std::string game = rom(romWithCode(storeCode));
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    const std::string stateStart = "{\"A\": 66, \"B\": 7";  // A 0x42, B 7 after storeCode
    auto startsWith = [](const std::vector<uint8_t>& bytes, const std::string& text) {
        return std::string(bytes.begin(), bytes.end()).rfind(text, 0) == 0;
    };
    // Folder entries: a file name that is exactly 250 characters (the system allows 255).
    const std::string longName(250, 'n');
    // A path of 4,090 bytes (the system allows 4,095), through folders of 200-byte names.
    std::string longFolder = outputs.path();
    while (longFolder.size() < 4090 - 250) {
        longFolder += "/" + std::string(200, 'd');
    }
    const std::string longPath = longFolder + "/" + std::string(4090 - longFolder.size() - 1, 'p');
    // Root replacing an ordinary user's file (a CI job in the user's checkout): what the file was.
    const bool asRoot = geteuid() == 0;
    bool aclSet = false;
    bool attributeSet = false;
    auto aclText = [](const std::string& path) {
        acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
        char* text = acl != nullptr ? acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS) : nullptr;
        std::string result = text != nullptr ? text : "";
        acl_free(text);
        acl_free(acl);
        return result;
    };
    const std::string userAcl = "user::rw-,user:1:rw-,group::r--,mask::rw-,other::---";
    const std::string syncLog = roms.file("syncs.log");
    setenv("COUNT_SYNCS", syncLog.c_str(), 1);
    HeadlessLimits syncsCounted;
    syncsCounted.preload = COUNT_SYNCS;
    HeadlessLimits outputClosed;
    outputClosed.closeOutput = true;
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<std::string> args;
        HeadlessLimits limits;
        int status;
        std::function<void(const HeadlessResult&)> check;
        std::string err = "";  // a part of standard error, when not empty
        std::optional<std::vector<uint8_t>> romBytes = std::nullopt;  // the ROM, when not storeCode's
    };
    const Case cases[] = {
        {"a link is followed to its target, and stays a link",
         [&] {
             writeFile(out("real.json"), old);
             symlink("real.json", out("link.json").c_str());
         },
         {"--state", out("link.json")},
         {},
         0,
         [&](const HeadlessResult&) {
             EXPECT_TRUE(isLink(out("link.json")));
             EXPECT_TRUE(startsWith(readFile(out("real.json")), stateStart));
         }},
        {"a link to a file not there yet makes the file",
         [&] { symlink("new.json", out("link.json").c_str()); },
         {"--state", out("link.json")},
         {},
         0,
         [&](const HeadlessResult&) {
             EXPECT_TRUE(isLink(out("link.json")));
             EXPECT_TRUE(startsWith(readFile(out("new.json")), stateStart));
         }},
        {"a replaced file keeps its permissions",
         [&] {
             writeFile(out("s.json"), old);
             chmod(out("s.json").c_str(), 0604);
         },
         {"--state", out("s.json")},
         {},
         0,
         [&](const HeadlessResult&) {
             EXPECT_EQ(modeOf(out("s.json")), 0604u);
             EXPECT_TRUE(startsWith(readFile(out("s.json")), stateStart));
         }},
        {"/dev/stdout through a pipe is written straight, after the report",
         [] {},
         {"--state", "/dev/stdout"},
         {0, false, false, true},
         0,
         [&](const HeadlessResult& run) {
             EXPECT_EQ(run.out.rfind(expectedReport + stateStart, 0), 0u) << run.out;
             EXPECT_EQ(run.out.back(), '\n');
             EXPECT_TRUE(isLink("/dev/stdout"));
         }},
        {"closed standard output and error take no output's place",
         [] {},
         {"--screenshot", out("c.png"), "--state", out("s.json")},
         {0, false, true, false},
         0,
         [&](const HeadlessResult&) {
             EXPECT_EQ(readPng(out("c.png")).width, 160u);
             EXPECT_TRUE(startsWith(readFile(out("s.json")), stateStart));
         }},
        {"a path of 4,090 bytes",
         [&] { std::filesystem::create_directories(longFolder); },
         {"--state", longPath},
         {},
         0,
         [&](const HeadlessResult&) { EXPECT_TRUE(startsWith(readFile(longPath), stateStart)); }},
        {"a replaced file keeps its owner, group, ACL and extended attributes",
         [&] {
             writeFile(out("s.json"), old);
             if (asRoot) {
                 EXPECT_EQ(chown(out("s.json").c_str(), 65534, 65534), 0);
             }
             acl_t acl = acl_from_text(userAcl.c_str());
             aclSet = acl != nullptr && acl_set_file(out("s.json").c_str(), ACL_TYPE_ACCESS, acl) == 0;
             acl_free(acl);
             attributeSet = setxattr(out("s.json").c_str(), "user.pelmora", "kept", 4, 0) == 0;
         },
         {"--state", out("s.json")},
         {},
         0,
         [&](const HeadlessResult&) {
             EXPECT_TRUE(startsWith(readFile(out("s.json")), stateStart));
             struct stat info = {};
             ASSERT_EQ(stat(out("s.json").c_str(), &info), 0);
             if (asRoot) {
                 EXPECT_EQ(info.st_uid, 65534u);
                 EXPECT_EQ(info.st_gid, 65534u);
             }
             if (aclSet) {
                 EXPECT_EQ(aclText(out("s.json")), userAcl);
                 EXPECT_EQ(info.st_mode & 0777, 0660u);  // the group bits are the ACL's mask
             }
             if (attributeSet) {
                 char value[16] = {};
                 EXPECT_EQ(getxattr(out("s.json").c_str(), "user.pelmora", value, sizeof value), 4);
                 EXPECT_STREQ(value, "kept");
             }
         }},
        {"a file with two names is written in place: both see the new bytes",
         [&] {
             writeFile(out("s.json"), old);
             link(out("s.json").c_str(), out("other.json").c_str());
         },
         {"--state", out("s.json")},
         {},
         0,
         [&](const HeadlessResult&) {
             EXPECT_TRUE(startsWith(readFile(out("other.json")), stateStart));
             struct stat one = {}, other = {};
             stat(out("s.json").c_str(), &one);
             stat(out("other.json").c_str(), &other);
             EXPECT_EQ(one.st_ino, other.st_ino);
             EXPECT_EQ(one.st_nlink, 2u);
         }},
        {"the written file is synced, then its folder (the new name)",
         [&] { std::remove(syncLog.c_str()); },
         {"--state", out("s.json")},
         syncsCounted,
         0,
         [&](const HeadlessResult&) {
             const std::vector<uint8_t> log = readFile(syncLog);
             EXPECT_EQ(std::string(log.begin(), log.end()), "file\nfolder\n");
         }},
        {"--serial - to a closed standard output",
         [] {},
         {"--serial", "-"},
         outputClosed,
         2,
         nullptr,
         "pelmora-headless: cannot write --serial '-': standard output is closed\n"},
        {"--state /dev/stdout to a closed standard output",
         [] {},
         {"--state", "/dev/stdout"},
         outputClosed,
         2,
         nullptr,
         "pelmora-headless: cannot write --state '/dev/stdout': standard output is closed\n"},
        {"--state /dev/null with standard output closed",
         [] {},
         {"--state", "/dev/null", "--screenshot", out("c.png")},
         outputClosed,
         0,
         [&](const HeadlessResult&) { EXPECT_EQ(readPng(out("c.png")).width, 160u); }},
        {"a file name near the system's limit",
         [] {},
         {"--state", out(longName)},
         {},
         0,
         [&](const HeadlessResult&) { EXPECT_TRUE(startsWith(readFile(out(longName)), stateStart)); }},
        {"the --expect reference as --diff",
         [&] { writeReferencePng(out("ref.png"), tilesPicture(), 1); },
         {"--expect", out("ref.png"), "--diff", out("ref.png")},
         {},
         2,
         nullptr},
        {"the --expect reference as --screenshot, spelled otherwise",
         [&] { writeReferencePng(out("ref.png"), tilesPicture(), 1); },
         {"--expect", out("ref.png"), "--screenshot", outputs.path() + "/./ref.png"},
         {},
         2,
         nullptr},
        {"the --expect reference as --screenshot through a link",
         [&] {
             writeReferencePng(out("ref.png"), tilesPicture(), 1);
             symlink("ref.png", out("link.png").c_str());
         },
         {"--expect", out("ref.png"), "--screenshot", out("link.png")},
         {},
         2,
         nullptr},
        {"two outputs that are one new file spelled twice",
         [] {},
         {"--state", out("o.json"), "--memory",
          outputs.path() + "/../" + std::filesystem::path(outputs.path()).filename().string() + "/o.json"},
         {},
         2,
         nullptr},
        {"the ROM as an output through a link",
         [&] { symlink(game.c_str(), out("rom-link.gb").c_str()); },
         {"--memory", out("rom-link.gb")},
         {},
         2,
         nullptr},
        {"standard output that cannot be written",
         [] {},
         {},
         {0, false, false, false, "/dev/full"},
         2,
         nullptr,
         "pelmora-headless: cannot write standard output: "},
        {"--help to standard output that cannot be written",
         [] {},
         {"--help"},
         {0, false, false, false, "/dev/full"},
         2,
         nullptr,
         "pelmora-headless: cannot write standard output: "},
        {"--quiet writes nothing to standard output",
         [] {},
         {"--quiet"},
         {0, false, false, false, "/dev/full"},
         0,
         [](const HeadlessResult& run) { EXPECT_EQ(run.err, ""); }},
        {"an empty ROM: the report, then status 1",
         [] {},
         {"--until", "still=120", "--state", out("s.json")},
         {},
         1,
         [&](const HeadlessResult& run) {
             EXPECT_EQ(
                 run.out,
                 "\nGame title:             " + std::string(11, '\xFF') +
                     "\nRom Type:               ffffffff\nRom Size:             \nRam Size:             ");
             EXPECT_EQ(access(out("s.json").c_str(), F_OK), -1);
         },
         "pelmora-headless: ROM '" + roms.file("game.gb") +
             "' is 0 bytes, shorter than a cartridge header (336 bytes)\n",
         std::vector<uint8_t>{}},
        {"a 100-byte ROM",
         [] {},
         {"--quiet"},
         {},
         1,
         [](const HeadlessResult& run) { EXPECT_EQ(run.out, ""); },
         "' is 100 bytes, shorter than a cartridge header (336 bytes)\n",
         std::vector<uint8_t>(100, 0)},
        {"a ROM larger than the 256 KiB that are ever mapped",
         [] {},
         {"--state", out("s.json")},
         {},
         0,
         [&](const HeadlessResult&) { EXPECT_TRUE(startsWith(readFile(out("s.json")), stateStart)); },
         "pelmora-headless: warning: ROM '" + roms.file("game.gb") +
             "' is 262145 bytes, but only its first 256 KiB",
         romWithCode(storeCode, 0, 256 * 1024 + 1)},
    };
    for (const Case& c : cases) {
        c.setup();
        const std::vector<std::string> before = listing(outputs);
        std::vector<uint8_t> ref = readFile(out("ref.png"));
        const std::vector<uint8_t> romBytes = c.romBytes ? *c.romBytes : romWithCode(storeCode);
        writeFile(game, romBytes);
        std::vector<std::string> args = {game, "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HeadlessResult run = runHeadless(args, c.limits);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        if (c.check) {
            c.check(run);
        }
        const std::string err = c.err.empty() && c.status == 2 ? "cannot write --" : c.err;
        EXPECT_NE(run.err.find(err), std::string::npos) << c.name << ": " << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err, "") << c.name;
            EXPECT_EQ(listing(outputs), before) << c.name;
            EXPECT_EQ(readFile(out("ref.png")), ref) << c.name;
        }
        EXPECT_EQ(readFile(game), romBytes) << c.name;
        std::filesystem::remove_all(outputs.path());
        mkdir(outputs.path().c_str(), 0700);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Save states

// A run of S passes saved, then loaded and run for R more, ends as a run of S + R passes does:
// registers, image and picture. The input script counts the passes of its own run.
TEST_F(HeadlessRun, RunFromASavedStateEndsAsTheRunCarriedStraightOn) {
    std::string game = rom(romWithLongCode(tilesCode(SCROLL_BY_DIV)));
    auto outputsOf = [&](const std::string& tag, std::vector<std::string> extra) {
        std::vector<std::string> args = {game,
                                         "--state",
                                         out(tag + ".json"),
                                         "--memory",
                                         out(tag + ".bin"),
                                         "--framebuffer",
                                         out(tag + ".pgm")};
        args.insert(args.end(), extra.begin(), extra.end());
        HeadlessResult run = runHeadless(args);
        EXPECT_EQ(run.status, 0) << tag << ": " << run.err;
        std::map<std::string, long long> state = readState(out(tag + ".json"));
        state.erase("framesPresented");  // counts the pictures of its own run
        return state;
    };
    for (int saved : {0, 1, 7}) {
        std::string tag = "saved" + std::to_string(saved);
        std::string script = "2:down:x,9:up:x";
        std::string later;  // the events after the save point, counted from it
        for (int frame : {2, 9}) {
            if (frame >= saved) {
                later += std::string(later.empty() ? "" : ",") + std::to_string(frame - saved) +
                         (frame == 2 ? ":down:x" : ":up:x");
            }
        }
        std::vector<std::string> save = {"--frames", std::to_string(saved), "--save-state",
                                         out(tag + ".png")};
        if (saved > 2) {
            save.insert(save.end(), {"--input", "2:down:x"});
        }
        outputsOf(tag + "-first", save);
        std::vector<std::string> fromState = {"--frames", std::to_string(12 - saved), "--load-state",
                                              out(tag + ".png")};
        if (!later.empty()) {
            fromState.insert(fromState.end(), {"--input", later});
        }
        auto continued = outputsOf(tag + "-continued", fromState);
        auto straight = outputsOf(tag + "-straight", {"--frames", "12", "--input", script});
        EXPECT_EQ(continued, straight) << tag;
        EXPECT_EQ(readFile(out(tag + "-continued.bin")), readFile(out(tag + "-straight.bin"))) << tag;
        EXPECT_EQ(readPgmPixels(out(tag + "-continued.pgm")), readPgmPixels(out(tag + "-straight.pgm")))
            << tag;
    }

    // --until stops the run, and the state is the one it stopped at: loaded and run for no pass,
    // it gives the same registers and image; its picture is the state file itself.
    auto until = outputsOf("until", {"--frames", "100", "--until", "0xFF04=60", "--save-state",
                                     out("until.png"), "--screenshot", out("until-shot.png")});
    until.erase("framesRun");
    auto loaded = outputsOf(
        "loaded", {"--frames", "0", "--load-state", out("until.png"), "--expect", out("until-shot.png")});
    EXPECT_EQ(loaded, until);
    EXPECT_EQ(readFile(out("loaded.bin")), readFile(out("until.bin")));
}

TEST_F(HeadlessRun, StateThatDoesNotLoadIsBadUsageBeforeAnyPass) {
    std::string game = rom(romWithCode(storeCode));
    std::vector<uint8_t> otherBytes = romWithCode(storeCode);
    std::memcpy(&otherBytes[0x134], "ELSEWHERE", 9);
    std::string other = rom(otherBytes, "other.gb");
    std::string otherState = roms.file("other.png");
    ASSERT_EQ(runHeadless({other, "--frames", "2", "--save-state", otherState}).status, 0);
    std::string text = roms.file("text.png");
    writeFile(text, {'h', 'e', 'l', 'l', 'o'});
    std::string empty = roms.file("empty.png");
    writeFile(empty, {});

    struct Case {
        std::string state;
        const char* reason;
    } cases[] = {
        {roms.file("missing.png"), "No such file or directory"},
        {roms.path(), "Is a directory"},
        {empty, "the file is empty"},
        {text, "not a PNG file"},
        {otherState, "made from another ROM: 'ELSEWHERE', not the loaded 'E2E'"},
    };
    for (const Case& c : cases) {
        HeadlessResult run =
            runHeadless({game, "--load-state", c.state, "--screenshot", out("shot.png"), "--frames", "5"});
        EXPECT_EQ(run.status, 2) << c.state;
        EXPECT_EQ(run.out, expectedReport) << c.state;  // the header report comes first, as always
        EXPECT_EQ(run.err.rfind("pelmora-headless: cannot load state '" + c.state + "': ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(listing(outputs), std::vector<std::string>{}) << c.state;
    }
    // The state is read, so it cannot be written by the same run; the state holds its budgets.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{game, "--load-state", otherState, "--save-state", otherState},
          std::vector<std::string>{game, "--load-state", otherState, "--preset", "fast"}}) {
        HeadlessResult run = runHeadless(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
    }
}

// ---------------------------------------------------------------------------------------------
// Battery-backed cartridge RAM

// LD A,(0xA000); INC A; LD (0xA000),A; JR -2: counts its starts in cartridge RAM.
const std::vector<uint8_t> countStarts = {0xFA, 0x00, 0xA0, 0x3C, 0xEA, 0x00, 0xA0, 0x18, 0xFE};

std::vector<uint8_t> counterRom(int type) {
    std::vector<uint8_t> rom = romWithCode(countStarts);
    rom[0x147] = static_cast<uint8_t>(type);
    return rom;
}

TEST_F(HeadlessRun, BatteryRamIsReadBeforeTheRunAndWrittenAfterIt) {
    for (int type : {0x03, 0x06, 0x09, 0x0D, 0x0F, 0x10, 0x13, 0x1B, 0x1E}) {
        std::string game = rom(counterRom(type));
        std::string save = out("game.sav");
        std::remove(save.c_str());
        for (int start = 1; start <= 3; ++start) {
            HeadlessResult run = runHeadless({game, "--frames", "1", "--battery", save});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            std::vector<uint8_t> ram = readFile(save);
            ASSERT_EQ(ram.size(), 8192u) << "type " << type;
            EXPECT_EQ(ram[0], start) << "type " << type;
        }
    }
}

TEST_F(HeadlessRun, BatteryFileOfACartridgeWithoutBatteryIsNeitherReadNorWritten) {
    for (int type : {0x00, 0x01, 0x02, 0x05}) {
        std::string game = rom(counterRom(type));
        HeadlessResult run = runHeadless({game, "--frames", "1", "--battery", out("game.sav")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("has no battery"), std::string::npos) << run.err;
        EXPECT_EQ(listing(outputs), std::vector<std::string>{}) << "type " << type;
    }
}

TEST_F(HeadlessRun, BatteryFileThatCannotBeUsedIsBadUsageAndStaysAsItWas) {
    std::string game = rom(counterRom(0x03));
    std::string small = out("small.sav");
    writeFile(small, std::vector<uint8_t>(4096, 7));
    HeadlessResult run = runHeadless({game, "--frames", "1", "--battery", small});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot read --battery '" + small + "': 4096 bytes, not the 8192"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(small), std::vector<uint8_t>(4096, 7));
    EXPECT_EQ(listing(outputs), std::vector<std::string>{"small.sav\n"});

    // The battery file is written, so it may be no other file of the run.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{game, "--battery", game},
          std::vector<std::string>{game, "--battery", small, "--memory", small}}) {
        run = runHeadless(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
    }
    EXPECT_EQ(readFile(small), std::vector<uint8_t>(4096, 7));
}

// Every file a run reads is refused at once when it is a named pipe (nobody may ever write it) or
// a device: the run never waits in open().
TEST_F(HeadlessRun, NoInputWaitsOnANamedPipeOrReadsADevice) {
    std::string game = rom(counterRom(0x03));
    std::string fifo = roms.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string pipeReason = "'" + fifo + "': a named pipe, not a file\n";
    const Case cases[] = {
        {{fifo}, "cannot open ROM " + pipeReason},
        {{game, "--expect", fifo}, "--expect " + pipeReason},
        {{game, "--load-state", fifo}, "cannot load state " + pipeReason},
        {{game, "--symbols", fifo, "--until", "pc=x"}, "--symbols " + pipeReason},
        {{game, "--battery", fifo}, "cannot read --battery " + pipeReason},
        {{game, "--load-state", "/dev/zero"},
         "cannot load state '/dev/zero': a character device, not a file\n"},
        {{game, "--battery", "/dev/zero"},
         "cannot read --battery '/dev/zero': a character device, not a file\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "1", "--quiet", "--state", out("s.json")});
        HeadlessLimits limits;
        limits.killAfterSeconds = 120;
        HeadlessResult run = runHeadless(args, limits);
        EXPECT_EQ(run.status, c.args.size() == 1 ? 1 : 2) << c.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(listing(outputs), std::vector<std::string>{}) << c.err;
    }
}

// A run killed where it stands (SIGKILL: no handler runs) leaves its report saying "running",
// never an earlier run's success; its temporary files are removed by the next run writing there.
TEST_F(HeadlessRun, AKilledRunLeavesARunningReportAndTheNextRunClearsItsTemporaries) {
    std::string game = rom(romWithLongCode(tilesCode(SCROLL_BY_DIV)));
    const std::string report = out("report.json");
    writeFile(report, {'o', 'l', 'd'});
    const std::vector<std::string> args = {PELMORA_HEADLESS, game,           "--quiet",   "--frames",
                                           "2000000000",     "--report",     report,      "--record",
                                           out("r.gif"),     "--screenshot", out("s.png")};
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    const std::string running = "{\"status\": \"running\", \"reason\": \"running\", \"passes\": 0";
    // Generous: a busy machine may take long to start the run.
    for (int wait = 0; wait < 6000 && readFile(report).size() <= 3; ++wait) {
        usleep(10000);
    }
    auto temporaries = [&] {
        std::vector<std::string> names = listing(outputs);
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& name) { return name.rfind(".pelmora-", 0) == 0; });
    };
    // A run writing into the same folder meanwhile leaves the live run's temporary files alone,
    // also the screenshot's, which has not changed since before it started.
    usleep(100000);
    HeadlessResult meanwhile = runHeadless({game, "--quiet", "--frames", "1", "--state", out("m.json")});
    EXPECT_EQ(meanwhile.status, 0) << meanwhile.err;
    EXPECT_EQ(temporaries(), 3) << "the report's, the recording's and the screenshot's";
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<uint8_t> left = readFile(report);
    EXPECT_EQ(std::string(left.begin(), left.end()).rfind(running, 0), 0u)
        << std::string(left.begin(), left.end());
    EXPECT_EQ(temporaries(), 3);

    usleep(100000);  // past the time the file system gives the files' last change
    HeadlessResult next = runHeadless({game, "--quiet", "--frames", "1", "--state", out("s.json")});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(listing(outputs), (std::vector<std::string>{"m.json\n", "report.json\n", "s.json\n"}));
}

// ---------------------------------------------------------------------------------------------
// What test suites need: verdicts from serial text, codes that vary, C symbols, both LD B,B
// register sets, stops at the instruction, JUnit, and outputs written after one failed

namespace {

// The bytes that send c through the link port: SB, then SC with bit 7 set.
std::vector<uint8_t> sendByte(char c) {
    return {0x3E, static_cast<uint8_t>(c), 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02};
}

// Code at 0x150 (the VBlank vector a RETI) that first enables the VBlank entry, so that a HALT in
// it waits for the end of the frame.
std::vector<uint8_t> suiteRom(const std::vector<std::vector<uint8_t>>& pieces) {
    std::vector<uint8_t> code = {0x3E, 0x01, 0xE0, 0xFF, 0xFB};  // LD A,1; LDH (IE),A; EI
    for (const std::vector<uint8_t>& piece : pieces) {
        code.insert(code.end(), piece.begin(), piece.end());
    }
    code.insert(code.end(), {0x18, 0xFE});  // JR -2
    std::vector<uint8_t> rom = romWithLongCode(code);
    rom[0x40] = 0xD9;  // RETI
    return rom;
}

const std::vector<uint8_t> WAIT_FOR_NEXT_FRAME = {0x76, 0x00};  // HALT; NOP

// "Pas" in the first frame, "sed\n" in the second.
std::vector<uint8_t> serialRom() {
    std::vector<std::vector<uint8_t>> pieces;
    for (char c : std::string("Pas")) {
        pieces.push_back(sendByte(c));
    }
    pieces.push_back(WAIT_FOR_NEXT_FRAME);
    for (char c : std::string("sed\n")) {
        pieces.push_back(sendByte(c));
    }
    return suiteRom(pieces);
}

// 0x80 ("running") in 0xC000, then the result code in the second frame.
std::vector<uint8_t> resultCodeRom(uint8_t code) {
    return suiteRom({{0x3E, 0x80, 0xEA, 0x00, 0xC0}, WAIT_FOR_NEXT_FRAME, {0x3E, code, 0xEA, 0x00, 0xC0}});
}

// B C D E H L set to 3 5 8 13 21 34 (passed) or all 0x42 (failed), then LD B,B.
std::vector<uint8_t> breakpointRom(bool passed) {
    const uint8_t v[6] = {3, 5, 8, 13, 21, 34};
    std::vector<uint8_t> code;
    const uint8_t loads[6] = {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E};
    for (int i = 0; i < 6; ++i) {
        code.insert(code.end(), {loads[i], passed ? v[i] : static_cast<uint8_t>(0x42)});
    }
    code.push_back(0x40);  // LD B,B
    return suiteRom({code});
}

// 0xC000 set to 1 and cleared again within one frame, then a read of 0xC100, in a loop:
//   0x0155 LD A,1; 0x0157 LD (0xC000),A; 0x015A XOR A; 0x015B LD (0xC000),A; 0x015E LD A,(0xC100)
std::vector<uint8_t> setAndClearRom() {
    return suiteRom({{0x3E, 0x01, 0xEA, 0x00, 0xC0, 0xAF, 0xEA, 0x00, 0xC0, 0xFA, 0x00, 0xC1}});
}

}  // namespace

TEST_F(HeadlessRun, TheConventionsOfTestSuitesAreJudgedRight) {
    const std::string noi = out("result.noi");
    writeFile(noi, std::vector<uint8_t>{'D', 'E', 'F', ' ', '_', 'w', 'R', 'e', 's', 'u',
                                        'l', 't', ' ', '0', 'x', 'C', '0', '0', '0', '\n'});
    struct Case {
        const char* what;
        std::vector<uint8_t> rom;
        std::vector<std::string> args;
        int status;
        std::string err;      // a part of standard error ("" : it must be empty)
        int64_t stopPass;     // the report's stoppedAt pass, 0 for none
        uint32_t stopAt;      // and its instruction
        int32_t memory = -1;  // what 0xC000 holds in --memory, -1: not looked at
    };
    const Case cases[] = {
        {"serial text in pieces",
         serialRom(),
         {"--until", "serial~Passed", "--fail-if", "serial~Failed"},
         0,
         "",
         0,
         0},
        {"serial escapes", serialRom(), {"--until", "serial~sed\\n"}, 0, "", 0, 0},
        {"serial failure",
         serialRom(),
         {"--until", "serial~Passed", "--fail-if", "serial~Pas"},
         5,
         "--fail-if condition 'serial~Pas' met after pass 1: the serial text held 'Pas'",
         0,
         0},
        {"a byte set and cleared in a frame",
         setAndClearRom(),
         {"--until", "0xC000=01"},
         4,
         "--until condition not met within 20 passes",
         0,
         0},
        {"the write that set it", setAndClearRom(), {"--until", "write=0xC000"}, 0, "", 1, 0x0157, 1},
        {"the write that cleared it",
         setAndClearRom(),
         {"--until", "write=0xC000,0xC000=00"},
         0,
         "",
         1,
         0x015B,
         0},
        {"a read",
         setAndClearRom(),
         {"--fail-if", "read=0xC0FF-0xC1FF"},
         5,
         "met in pass 1, right after the instruction at 0x015E: a read of 0xC0FF-0xC1FF happened",
         1,
         0x015E,
         0},
        {"a code that passes",
         resultCodeRom(0x00),
         {"--until", "0xC000=00", "--fail-if", "0xC000!=00|80"},
         0,
         "",
         0,
         0,
         0},
        {"a code that fails",
         resultCodeRom(0x03),
         {"--until", "0xC000=00", "--fail-if", "0xC000!=00|80"},
         5,
         "met after pass 2: 0xC000 held 03",
         0,
         0,
         3},
        {"a masked code",
         resultCodeRom(0x83),
         {"--fail-if", "0xC000&0x7F!=00"},
         5,
         "0xC000 held 83",
         0,
         0,
         0x83},
        {"a C symbol", resultCodeRom(0x00), {"--symbols", noi, "--until", "_wResult=00"}, 0, "", 0, 0},
        {"a C name without its _",
         resultCodeRom(0x00),
         {"--symbols", noi, "--until", "wResult=00"},
         2,
         "no symbol 'wResult' (C names carry SDCC's '_': did you mean '_wResult'?)",
         0,
         0},
        {"LD B,B, passed",
         breakpointRom(true),
         {"--until", "ldbb", "--fail-if", "ldbb,B!=03"},
         0,
         "",
         1,
         0x0161},
        {"LD B,B, failed",
         breakpointRom(false),
         {"--until", "ldbb", "--fail-if", "ldbb,B!=03"},
         5,
         "right after the instruction at 0x0161: LD B,B ran; B held 0x42",
         1,
         0x0161},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = rom(c.rom);
        std::vector<std::string> args = {game,       "--quiet",     "--frames", "20",
                                         "--report", out("r.json"), "--memory", out("m.bin")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HeadlessResult run = runHeadless(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
        if (c.status == 2) {
            continue;  // bad usage: nothing ran
        }
        const std::vector<uint8_t> bytes = readFile(out("r.json"));
        const nlohmann::json report = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
        if (c.stopPass > 0) {
            char at[8];
            std::snprintf(at, sizeof at, "0x%04X", c.stopAt);
            EXPECT_EQ(report["stoppedAt"], (nlohmann::json{{"pass", c.stopPass}, {"instruction", at}}));
        } else {
            EXPECT_TRUE(report["stoppedAt"].is_null()) << report;
        }
        if (c.memory >= 0) {
            EXPECT_EQ(readFile(out("m.bin")).at(0xC000), c.memory);
        }
    }
}

// The JUnit file as CI services read it, back through Python's XML parser: the required elements
// and attributes, a failure or an error with the reason, the serial text as the test's output.
TEST_F(HeadlessRun, JunitReportsTheRunAsOneTestCase) {
    if (system("python3 -c 'import xml.etree.ElementTree' 2>/dev/null") != 0) {
        GTEST_SKIP() << "python3 is needed to read the XML back";
    }
    const std::string game = rom(serialRom(), "serial&test.gb");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outcome;  // "", "failure" or "error"
    };
    const Case cases[] = {
        {{"--until", "serial~Passed"}, 0, ""},
        {{"--until", "serial~Passed", "--fail-if", "serial~Pas"}, 5, "failure"},
        {{"--until", "serial~Never", "--frames", "3"}, 4, "failure"},
        {{"--until", "serial~Passed", "--memory", "/dev/full"}, 2, "error"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {game, "--quiet", "--junit", out("j.xml")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HeadlessResult run = runHeadless(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string check =
            "python3 - '" + out("j.xml") + "' '" + c.outcome +
            "' <<'PY'\n"
            "import sys, xml.etree.ElementTree as E\n"
            "root = E.parse(sys.argv[1]).getroot()\n"
            "assert root.tag == 'testsuites', root.tag\n"
            "suites = root.findall('testsuite')\n"
            "assert len(suites) == 1\n"
            "suite = suites[0]\n"
            "for a in ('name', 'tests', 'failures', 'errors', 'time'):\n"
            "    assert a in suite.attrib, a\n"
            "assert suite.get('tests') == '1'\n"
            "case = suite.find('testcase')\n"
            "assert case.get('name') == 'serial&test.gb' and case.get('classname'), case.attrib\n"
            "outcome = sys.argv[2]\n"
            "for kind in ('failure', 'error'):\n"
            "    found = case.find(kind)\n"
            "    assert (found is not None) == (kind == outcome), kind\n"
            "    assert found is None or found.get('message'), kind\n"
            "    assert suite.get(kind + 's') == ('1' if kind == outcome else '0')\n"
            "out = case.find('system-out').text or ''\n"
            "assert out.startswith('Pas'), out\n"
            "PY";
        EXPECT_EQ(system(check.c_str()), 0) << c.args[1];
    }
}

// An output that cannot be written (/dev/full: the disk is full) leaves the others written: the
// serial text, the recording, the state, the JUnit file; the status says which failed, and the
// report lists what was and was not written.
TEST_F(HeadlessRun, OutputsAfterOneThatFailedAreStillWritten) {
    const std::string game = rom(serialRom());
    HeadlessResult run =
        runHeadless({game, "--quiet", "--until", "serial~Passed", "--memory", "/dev/full", "--serial",
                     out("s.txt"), "--record", out("r.gif"), "--save-state", out("st.png"), "--junit",
                     out("j.xml"), "--report", out("r.json"), "--screenshot", "/dev/full"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write --memory '/dev/full': No space left on device"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("cannot write --screenshot '/dev/full'"), std::string::npos) << run.err;
    const std::vector<uint8_t> sent = readFile(out("s.txt"));
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "Passed\n");
    for (const char* name : {"r.gif", "st.png", "j.xml"}) {
        EXPECT_GT(readFile(out(name)).size(), 0u) << name;
    }
    const std::vector<uint8_t> bytes = readFile(out("r.json"));
    const nlohmann::json report = nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(report["status"], 2);
    EXPECT_EQ(report["reason"],
              "cannot write --screenshot '/dev/full': No space left on device (and 1 more outputs)");
    std::vector<std::string> written;
    for (const auto& output : report["outputs"]) {
        written.push_back(output["option"]);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"--record", "--serial", "--save-state", "--junit"}));
    ASSERT_EQ(report["notWritten"].size(), 2u);
    EXPECT_EQ(report["notWritten"][0]["option"], "--screenshot");
    EXPECT_EQ(report["notWritten"][1]["option"], "--memory");
}

// The recipe of docs/ci.md as it stands there: one ROM that passes and one that fails, the job
// fails, and every result file is where CI collects it.
TEST_F(HeadlessRun, TheCiRecipeRunsAsWritten) {
    const std::vector<uint8_t> bytes = readFile(PELMORA_SOURCE_DIR "/docs/ci.md");
    ASSERT_FALSE(bytes.empty()) << "cannot read docs/ci.md";
    const std::string docs(bytes.begin(), bytes.end());
    const std::string start = "<!-- ci-recipe -->\n```sh\n";
    const size_t from = docs.find(start);
    ASSERT_NE(from, std::string::npos);
    const size_t to = docs.find("```\n", from + start.size());
    ASSERT_NE(to, std::string::npos);
    const std::string recipe = docs.substr(from + start.size(), to - from - start.size());

    const std::string job = out("job");
    ASSERT_EQ(system(("mkdir -p '" + job + "/tests/roms' '" + job + "/bin'").c_str()), 0);
    std::vector<std::vector<uint8_t>> failing;
    for (char c : std::string("Failed\n")) {
        failing.push_back(sendByte(c));
    }
    writeFile(job + "/tests/roms/good.gb", serialRom());
    writeFile(job + "/tests/roms/bad.gb", suiteRom(failing));
    writeFile(job + "/recipe.sh", std::vector<uint8_t>(recipe.begin(), recipe.end()));
    ASSERT_EQ(symlink(PELMORA_HEADLESS, (job + "/bin/pelmora-headless").c_str()), 0);
    const std::string command =
        "cd '" + job + "' && PATH='" + job + "/bin':\"$PATH\" sh recipe.sh > log.txt 2>&1";
    const int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<uint8_t> log = readFile(job + "/log.txt");
    EXPECT_EQ(std::string(log.begin(), log.end()),
              "pelmora-headless: --fail-if condition 'serial~Failed' met after pass 1: the serial text held "
              "'Failed'\nfailed: bad\npassed: good\n");
    for (const char* name : {"good.json", "good.xml", "good.png", "bad.json", "bad.xml", "bad.png"}) {
        EXPECT_GT(readFile(job + "/test-results/" + name).size(), 0u) << name;
    }
}
