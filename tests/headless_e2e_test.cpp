// pelmora-headless run as a program on small hand-assembled ROMs: its exit statuses, its standard
// output, and the state, image and frame it writes, against values worked out by hand.
#include <grp.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/shellTestFiles.h"

#ifndef PELMORA_HEADLESS
#error "PELMORA_HEADLESS must name the pelmora-headless program"
#endif

namespace {

struct RunResult {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// fileSizeLimit, when not 0, caps the size of every file the program writes (writes past it fail).
// asNobody runs the program as the unprivileged user nobody (the tests must run as root for that).
RunResult runHeadless(const TempFolder& folder, const std::vector<std::string>& args,
                      rlim_t fileSizeLimit = 0, bool asNobody = false) {
    std::string outPath = folder.file("stdout.txt");
    std::string errPath = folder.file("stderr.txt");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PELMORA_HEADLESS));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(outPath.c_str(), "wb", stdout) || !freopen(errPath.c_str(), "wb", stderr)) {
            _exit(127);
        }
        if (fileSizeLimit != 0) {
            struct rlimit limit = {fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    std::vector<uint8_t> out = readFile(outPath);
    std::vector<uint8_t> err = readFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return RunResult{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, std::string(out.begin(), out.end()),
                     std::string(err.begin(), err.end())};
}

// The fields of the one-level JSON object written by --state.
std::map<std::string, long long> readState(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    std::string text(bytes.begin(), bytes.end());
    std::map<std::string, long long> fields;
    size_t at = 0;
    while ((at = text.find('"', at)) != std::string::npos) {
        size_t end = text.find('"', at + 1);
        std::string key = text.substr(at + 1, end - at - 1);
        size_t colon = text.find(':', end);
        fields[key] = std::stoll(text.substr(colon + 1));
        at = text.find_first_of(",}", colon);
    }
    return fields;
}

std::vector<uint8_t> readPgmPixels(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    const std::string header = "P5\n160 144\n255\n";
    EXPECT_GE(bytes.size(), header.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
    EXPECT_EQ(bytes.size(), header.size() + 160 * 144);
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(header.size()), bytes.end());
}

// A 32 KiB ROM with the Format bytes, title "E2E" and the given size code, code placed from 0x100.
std::vector<uint8_t> romWithCode(const std::vector<uint8_t>& code, uint8_t sizeCode = 0,
                                 size_t size = 0x8000) {
    std::vector<uint8_t> rom(size, 0);
    std::memcpy(&rom[0x100], code.data(), code.size());
    std::memcpy(&rom[0x134], "E2E", 3);
    rom[0x147] = 0x00;
    rom[0x148] = sizeCode;
    rom[0x149] = 0x00;
    return rom;
}

// LD A,0x42; LD B,7; LD (0xC000),A; LD HL,0xC110; LD (HL),B; then JR -2 forever at 0x010B.
const std::vector<uint8_t> storeCode = {0x3E, 0x42, 0x06, 0x07, 0xEA, 0x00, 0xC0,
                                        0x21, 0x10, 0xC1, 0x70, 0x18, 0xFE};
// The header occupies 0x104-0x14F, so fixtures whose code is longer jump over it.
const std::vector<uint8_t> jumpTo150 = {0x00, 0xC3, 0x50, 0x01};

std::vector<uint8_t> romWithLongCode(const std::vector<uint8_t>& code, uint8_t sizeCode = 0,
                                     size_t size = 0x8000) {
    std::vector<uint8_t> rom = romWithCode(jumpTo150, sizeCode, size);
    std::memcpy(&rom[0x150], code.data(), code.size());
    return rom;
}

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
    TempFolder scratch;  // captured output of the runs
};

// ---------------------------------------------------------------------------------------------
// Runs on working ROMs

TEST_F(HeadlessRun, StoresLandInMemoryAndEchoAndRegistersHoldTheirValues) {
    std::string game = rom(romWithCode(storeCode));
    RunResult run = runHeadless(scratch, {game, "--frames", "1", "--state", out("s.json"), "--memory",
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
    // Tile 1 rows 0xFF,0x00 (colour 1); tile 2 rows 0x00,0xFF (colour 2); map (0,1) = 1 and (1,0) = 2.
    const std::vector<uint8_t> code = {
        0x21, 0x10, 0x80,              // LD HL,0x8010
        0x06, 0x08,                    // LD B,8
        0x3E, 0xFF, 0x22, 0xAF, 0x22,  // LD A,0xFF; LD (HL+),A; XOR A; LD (HL+),A
        0x05, 0x20, 0xF8,              // DEC B; JR NZ,-8
        0x06, 0x08,                    // LD B,8
        0xAF, 0x22, 0x3E, 0xFF, 0x22,  // XOR A; LD (HL+),A; LD A,0xFF; LD (HL+),A
        0x05, 0x20, 0xF8,              // DEC B; JR NZ,-8
        0x3E, 0x01, 0xEA, 0x01, 0x98,  // LD A,1; LD (0x9801),A
        0x3E, 0x02, 0xEA, 0x20, 0x98,  // LD A,2; LD (0x9820),A
        0x18, 0xFE,                    // JR -2
    };
    std::string game = rom(romWithLongCode(code));
    for (int frames : {1, 2}) {
        std::string pgm = out("f" + std::to_string(frames) + ".pgm");
        std::string png = out("s" + std::to_string(frames) + ".png");
        RunResult run = runHeadless(
            scratch, {game, "--frames", std::to_string(frames), "--framebuffer", pgm, "--screenshot", png});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<uint8_t> frame = readPgmPixels(pgm);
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
        RunResult run = runHeadless(scratch, {game, "--frames", c.frames, "--input", c.script, "--state",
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
    bytes[0x40] = 0x34;  // INC (HL)
    bytes[0x41] = 0xD9;  // RETI
    std::string game = rom(bytes);
    RunResult run =
        runHeadless(scratch, {game, "--frames", "5", "--state", out("s.json"), "--memory", out("m.bin")});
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
        RunResult run = runHeadless(scratch, args);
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
    RunResult run = runHeadless(scratch, {game, "--frames", "0", "--state", out("s.json"), "--framebuffer",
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
    RunResult run =
        runHeadless(scratch, {game, "--frames", "1", "--memory", out("m.bin"), "--state", out("s.json")});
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
        {empty, 0, 0, shortReport},
        {oneByte, 0, 0, shortReport},
        {shortHeader, 0, 0,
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
        RunResult run = runHeadless(scratch, {c.path, "--frames", "2", "--state", state});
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

// Root reads every file, so with the tests running as root the unreadable ROM is given to the user
// nobody. It runs a copy of the program from a fresh folder under /tmp that it may enter, beside the
// ROM: the build folder may be closed to it (a checkout under /root, or in any home folder, is in a
// folder of mode 0700). Status 126: the switch to nobody was refused.
RunResult runCopyAsNobody(const std::vector<uint8_t>& romBytes) {
    char pattern[] = "/tmp/pelmora-nobody-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return RunResult{-1, "", ""};
    }
    std::string folder = pattern;
    std::string program = folder + "/pelmora-headless";
    std::string game = folder + "/game.gb";
    std::error_code error;
    std::filesystem::copy_file(PELMORA_HEADLESS, program, error);
    EXPECT_FALSE(error) << "cannot copy " PELMORA_HEADLESS ": " << error.message();
    chmod(folder.c_str(), 0755);
    chmod(program.c_str(), 0755);
    writeFile(game, romBytes);
    chmod(game.c_str(), 0);
    std::string outPath = folder + "/stdout.txt";
    std::string errPath = folder + "/stderr.txt";
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(outPath.c_str(), "wb", stdout) || !freopen(errPath.c_str(), "wb", stderr)) {
            _exit(127);
        }
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(126);
        }
        execl(program.c_str(), program.c_str(), game.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    std::vector<uint8_t> out = readFile(outPath);
    std::vector<uint8_t> err = readFile(errPath);
    std::filesystem::remove_all(folder, error);
    return RunResult{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, std::string(out.begin(), out.end()),
                     std::string(err.begin(), err.end())};
}

TEST_F(HeadlessRun, UnreadableFileCannotBeOpened) {
    RunResult run{-1, "", ""};
    if (geteuid() == 0) {
        run = runCopyAsNobody(romWithCode(storeCode));
        if (run.status == 126) {
            GTEST_SKIP() << "running as root, but the switch to the user nobody was refused";
        }
    } else {
        std::string game = rom(romWithCode(storeCode));
        chmod(game.c_str(), 0);
        run = runHeadless(scratch, {game});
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
        RunResult run = runHeadless(scratch, {"--frames", "1", "--state", state, "--", game});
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
        RunResult run = runHeadless(scratch, withState);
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
    RunResult run = runHeadless(scratch, {roms.file("missing.gb"), "--state", state});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile(state), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(listing(outputs), std::vector<std::string>{"s.json\n"});
}

TEST_F(HeadlessRun, OutputThatCannotBeWrittenCompletelyIsNotLeftHalfWritten) {
    std::string game = rom(romWithCode(storeCode));
    std::string memory = out("m.bin");
    writeFile(memory, {'o', 'l', 'd'});
    // Files may not grow past 4 KiB, so the 64 KiB image cannot be written.
    RunResult run = runHeadless(scratch, {game, "--frames", "1", "--memory", memory}, 4096);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write --memory"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, expectedReport);
    EXPECT_EQ(readFile(memory), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(listing(outputs), std::vector<std::string>{"m.bin\n"});
}

TEST_F(HeadlessRun, HelpGoesToStandardOutput) {
    RunResult run = runHeadless(scratch, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: pelmora-headless ROM", 0), 0u);
}

}  // namespace
