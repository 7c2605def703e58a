// The cartridge header report, the bank table, the odd files and the load flow with its failures.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell/run/romLoad.h"
#include "tests/romBuilder.h"
#include "tests/shellTestFiles.h"
#include "tests/testMachine.h"

namespace {

// A 32 KiB ROM with the Format bytes (0x00 0xC3), the title "PELMORA" and the given codes.
std::vector<uint8_t> headerRom(uint8_t type, uint8_t sizeCode, uint8_t ramCode) {
    std::vector<uint8_t> rom = blankRom("PELMORA", sizeCode, 0x8000, type, ramCode);
    placeBytes(rom, 0x100, {0x00, 0xC3});
    return rom;
}

// The text of one report line, from the label to the next line feed or the end.
std::string reportLine(const std::string& report, const std::string& label) {
    // Searching for the line feed together with the label finds it at the start of a line only.
    // The report opens with a line feed, so its first line is found too.
    size_t start = report.find("\n" + label);
    if (start == std::string::npos) {
        return "(no " + label + " line)";
    }
    // start is the line feed before the label, so the search for the end begins one past it. The
    // last line has no line feed after it; npos then takes the rest of the text.
    size_t end = report.find('\n', start + 1);
    return report.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// Gives each test a started machine and its own temporary folder. Tests read results straight from
// the global machine, so TearDown has to undo what they left in it.
class RomLoadTest : public ::testing::Test {
   protected:
    void SetUp() override {
        startMachine();
    }
    void TearDown() override {
        // The tests count allocations from 1, so 0 names none of them: a failure set up by one
        // test does not carry over into the next.
        failAllocationAt(0);
        releaseMachineMemory();
        initMachine();
    }
    // Returns what printRomHeader prints. The call also stores the size for a known code in
    // machine.romSizeKB, which load and several tests rely on.
    std::string report(const std::string& path) {
        return captureStdout([&] { printRomHeader(path.c_str()); });
    }
    // Writes rom as game.gb and runs both steps on it. The header report must come first, because
    // loadRomBanks is given the machine.romSizeKB that it sets. The return value is the report
    // text; the load's result goes to loaded, and is dropped when that is null.
    std::string load(const std::vector<uint8_t>& rom, int32_t* loaded = nullptr) {
        std::string path = folder.file("game.gb");
        writeFile(path, rom);
        std::string text = report(path);
        int32_t result = loadRomBanks(path.c_str(), machine.romSizeKB);
        if (loaded != nullptr) {
            *loaded = result;
        }
        return text;
    }
    TempFolder folder;
};

// ---------------------------------------------------------------------------------------------
// The header report

TEST_F(RomLoadTest, ReportIsByteForByteWithZeroBytesOfTheTitleWrittenOut) {
    std::string path = folder.file("game.gb");
    writeFile(path, headerRom(0x01, 0x00, 0x02));
    // The title field is 11 bytes: the 7 letters of PELMORA and 4 zeros. The zeros are added as a
    // counted string, because a literal holding them would be cut at the first one when turned
    // into a std::string.
    std::string expected = std::string("\nFormat:                 Gameboy ROM") +
                           "\nGame title:             PELMORA" + std::string(4, '\0') +
                           "\nRom Type:               01  (ROM+MBC1)" +
                           "\nRom Size:               256kBit = 32kB = 2 banks" +
                           "\nRam Size:               64kBit = 8kB = 1 banks";
    EXPECT_EQ(report(path), expected);
    EXPECT_EQ(machine.romSizeKB, 32);
}

TEST_F(RomLoadTest, FormatLineOnlyFor00ThenC3) {
    struct Case {
        uint8_t at100, at101;
        bool formatLine;
    };
    // Both bytes must match and in this order: the cases change one byte at a time, then swap the
    // two.
    const Case cases[] = {{0x00, 0xC3, true}, {0x00, 0xC2, false}, {0x01, 0xC3, false}, {0xC3, 0x00, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rom = headerRom(0x00, 0x00, 0x00);
        rom[0x100] = c.at100;
        rom[0x101] = c.at101;
        std::string path = folder.file("game.gb");
        writeFile(path, rom);
        std::string text = report(path);
        if (c.formatLine) {
            // rfind with position 0 can match only at the very start, so this tests how the report
            // begins. With no Format line, the title line has to come first.
            EXPECT_EQ(text.rfind("\nFormat:                 Gameboy ROM\nGame title:", 0), 0u)
                << int(c.at100);
        } else {
            EXPECT_EQ(text.rfind("\nGame title:             PELMORA", 0), 0u)
                << int(c.at100) << " " << int(c.at101);
        }
    }
}

TEST_F(RomLoadTest, SizeCodesPrintTheirTextAndSetTheSize) {
    struct Case {
        uint8_t code;
        const char* line;
        int32_t sizeKB;  // 128 was there before: unknown codes keep it
    };
    const Case cases[] = {
        {0, "Rom Size:               256kBit = 32kB = 2 banks", 32},
        {1, "Rom Size:               512kBit = 64kB = 4 banks", 64},
        {2, "Rom Size:               1MBit = 128kB = 8 banks", 128},
        {3, "Rom Size:               2Mbit = 256kB = 16 banks", 256},
        {4, "Rom Size:               4MBit = 512kB = 32 banks", 512},
        {5, "Rom Size:             ", 128},
        {0x52, "Rom Size:             ", 128},
        {0xFF, "Rom Size:             ", 128},
    };
    for (const Case& c : cases) {
        // Set again in every round, so that an unknown code is seen to keep the size. Without it,
        // code 5 would find the 512 left by code 4 instead of 128.
        machine.romSizeKB = 128;
        std::string path = folder.file("game.gb");
        writeFile(path, headerRom(0x00, c.code, 0x00));
        int32_t returned = 0;
        // The return value is caught inside the capture, as it must agree with machine.romSizeKB,
        // also for an unknown code, where both stay at 128.
        std::string text = captureStdout([&] { returned = printRomHeader(path.c_str()); });
        EXPECT_EQ(reportLine(text, "Rom Size:"), c.line) << "code " << int(c.code);
        EXPECT_EQ(machine.romSizeKB, c.sizeKB) << "code " << int(c.code);
        EXPECT_EQ(returned, c.sizeKB) << "code " << int(c.code);
    }
}

TEST_F(RomLoadTest, CartridgeTypesPrintHexAndName) {
    struct Case {
        uint8_t code;
        const char* line;
    };
    // The code is printed as two lower-case hex digits. A code without a name, such as 0x04 or
    // 0x1B, ends the line right after them.
    const Case cases[] = {
        {0x00, "Rom Type:               00  (ROM ONLY)"},
        {0x01, "Rom Type:               01  (ROM+MBC1)"},
        {0x02, "Rom Type:               02  (ROM+MBC1+RAM)"},
        {0x03, "Rom Type:               03  (ROM+MBC1+RAM + BATTERY)"},
        {0x04, "Rom Type:               04"},
        {0x05, "Rom Type:               05  (ROM+MBC2)"},
        {0x06, "Rom Type:               06  (ROM+MBC2+BATTERY)"},
        {0x1B, "Rom Type:               1b"},
        {0xFF, "Rom Type:               ff"},
    };
    for (const Case& c : cases) {
        std::string path = folder.file("game.gb");
        writeFile(path, headerRom(c.code, 0x00, 0x00));
        EXPECT_EQ(reportLine(report(path), "Rom Type:"), c.line);
    }
}

TEST_F(RomLoadTest, RamCodesPrintTheirText) {
    struct Case {
        uint8_t code;
        const char* text;
    };
    // A code outside 0 to 3 leaves the label with no text behind it, as an unknown ROM size code
    // does.
    const Case cases[] = {
        {0, "Ram Size:               None"},
        {1, "Ram Size:               16kBit = 2kB = 1 bank"},
        {2, "Ram Size:               64kBit = 8kB = 1 banks"},
        {3, "Ram Size:               256kBit = 32kB = 4 banks"},
        {4, "Ram Size:             "},
        {0xFF, "Ram Size:             "},
    };
    for (const Case& c : cases) {
        std::string path = folder.file("game.gb");
        writeFile(path, headerRom(0x00, 0x00, c.code));
        std::string text = report(path);
        EXPECT_EQ(reportLine(text, "Ram Size:"), c.text);
        // The report ends with the RAM line, without a line feed.
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.text)), c.text);
    }
}

TEST_F(RomLoadTest, HeaderBytesPastTheEndReadAsMinusOne) {
    // A title byte past the end is read as -1 and written as the character 0xFF, once for each of
    // the 11 places.
    const std::string ff11(11, '\xFF');
    // 0x102 bytes: the Format bytes exist, nothing after them does. 0x140: the title exists.
    std::vector<uint8_t> formatOnly(0x102, 0);
    formatOnly[0x101] = 0xC3;
    std::vector<uint8_t> titleOnly(0x140, 0);
    // The title fills 0x134 to 0x13E, inside the 0x140 bytes, while the type and size codes from
    // 0x147 on lie past the end.
    std::memcpy(&titleOnly[0x134], "ABCDEFGHIJK", 11);
    // The type read as -1 prints as a full 32-bit hex number, not as two digits. The size codes
    // read as -1 match no known code, so their lines stay without text.
    const std::string tail =
        "\nRom Type:               ffffffff\nRom Size:             \nRam Size:             ";
    struct FileCase {
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    // In the one-byte file 0x100 and 0x101 are both missing, so the Format line is absent just as
    // for the empty file.
    const FileCase cases[] = {
        {{}, "\nGame title:             " + ff11 + tail},
        {{0x00}, "\nGame title:             " + ff11 + tail},
        {formatOnly, "\nFormat:                 Gameboy ROM\nGame title:             " + ff11 + tail},
        {titleOnly, "\nGame title:             ABCDEFGHIJK" + tail},
    };
    for (const FileCase& c : cases) {
        // A missing size code counts as unknown, so this value must survive the report.
        machine.romSizeKB = 64;
        std::string path = folder.file("short.gb");
        writeFile(path, c.bytes);
        EXPECT_EQ(report(path), c.expected) << c.bytes.size() << " bytes";
        EXPECT_EQ(machine.romSizeKB, 64) << c.bytes.size() << " bytes";
    }
}

// Reads of the process, in bytes, as the kernel counts them.
long long bytesReadSoFar() {
    // The file holds lines such as "rchar: 1234", so each pass takes a name with its colon and a
    // number. If it cannot be opened, the loop does not run and the result is -1.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

TEST_F(RomLoadTest, HugeSparseFileIsReadOnlyAsFarAsNeeded) {
    std::string path = folder.file("huge.gb");
    std::vector<uint8_t> head = patternRom(0x8000, 3);  // declares 256 KiB
    writeFile(path, head);
    // Extends the file to 1 GiB with a hole, without writing that much data.
    ASSERT_EQ(truncate(path.c_str(), 1LL << 30), 0);
    // Taken after the file is set up, so that the difference covers just the report and the load.
    long long before = bytesReadSoFar();
    if (before < 0) {
        GTEST_SKIP() << "no /proc/self/io";
    }
    std::string text = report(path);
    int32_t loaded = loadRomBanks(path.c_str(), machine.romSizeKB);
    long long read = bytesReadSoFar() - before;
    EXPECT_EQ(loaded, 1);
    // The size comes from code 3 in the header, not from the 1 GiB length of the file.
    EXPECT_EQ(machine.romSizeKB, 256);
    // 256 KiB of ROM plus the header and the captured report; nowhere near 1 GiB.
    EXPECT_LT(read, 1LL << 20);
    // The pattern gives 0x50 here, and 0x10 + 13 = 0x1D at 0x4010, the byte 0x10 of bank 1.
    EXPECT_EQ(machine.memory[0x0150], patternAt(0x0150));
    EXPECT_EQ(machine.romBank[1][0x10], patternAt(0x4010));
    EXPECT_EQ(machine.romBank[2][0], 0);  // a hole of the sparse file reads as zero bytes
}

// ---------------------------------------------------------------------------------------------
// The bank table

TEST_F(RomLoadTest, BankBuffersBySizeCode) {
    struct Case {
        int sizeCode;
        size_t fileSize;
        int lastBank;
    };
    // A 32 KiB ROM gets no bank buffers, since banks 0 and 1 fit in the image. Code 4 declares 32
    // banks, but the buffers end at bank 15, so the upper half of that file has none.
    const Case cases[] = {
        {0, 0x8000, 0}, {1, 0x10000, 3}, {2, 0x20000, 7}, {3, 0x40000, 15}, {4, 0x80000, 15},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rom = patternRom(c.fileSize, c.sizeCode);
        int32_t loaded = 0;
        load(rom, &loaded);
        ASSERT_EQ(loaded, 1) << "code " << c.sizeCode;
        // Banks 0 and 1 in the image, the rest of the image zero.
        EXPECT_EQ(std::memcmp(machine.memory, rom.data(), 0x8000), 0) << "code " << c.sizeCode;
        // The first address past the two ROM banks; a load that copied too much would show here.
        EXPECT_EQ(machine.memory[0x8000], 0);
        EXPECT_EQ(machine.memory[0xC123], 0);
        for (int n = 1; n < ROM_BANK_COUNT; ++n) {
            if (n <= c.lastBank) {
                // Must stop the test on null, as the comparison below reads through the pointer.
                ASSERT_NE(machine.romBank[n], nullptr) << "code " << c.sizeCode << " bank " << n;
                // Bank n starts at n x 0x4000 in the file, so bank 3 at 0xC000. For larger ROMs
                // bank 1 is held twice, in the image and in its own buffer.
                EXPECT_EQ(std::memcmp(machine.romBank[n], &rom[n * 0x4000], 0x4000), 0)
                    << "code " << c.sizeCode << " bank " << n;
            } else {
                EXPECT_EQ(machine.romBank[n], nullptr) << "code " << c.sizeCode << " bank " << n;
            }
        }
    }
}

// A size between the header's sizes (only reachable by calling loadRomBanks with it) gets the
// buffers of the next larger size; past 512 KiB, those of 512 KiB.
TEST_F(RomLoadTest, SizesBetweenTheTableSizesLoadAsTheNextLarger) {
    // Each pair is a size in KiB and the last bank that gets a buffer. For example, 33 counts as
    // 64 KiB, whose banks are 0 to 3, and 300 as 512 KiB, which stops at 15.
    const std::pair<int32_t, int> cases[] = {{0, 0},   {31, 0},   {33, 3},   {64, 3},  {65, 7},
                                             {128, 7}, {129, 15}, {300, 15}, {513, 15}};
    // Leaves a 256 KiB file in place for the whole loop. Its header does not matter there, because
    // loadRomBanks goes by the size it is given.
    load(patternRom(0x40000, 3));
    const std::string path = folder.file("game.gb");
    for (const auto& c : cases) {
        ASSERT_EQ(loadRomBanks(path.c_str(), c.first), 1) << c.first << " KiB";
        for (int n = 1; n < ROM_BANK_COUNT; ++n) {
            // Checks both directions: a buffer up to the last bank, and none left from a larger
            // size after it.
            EXPECT_EQ(machine.romBank[n] != nullptr, n <= c.second) << c.first << " KiB, bank " << n;
        }
    }
}

TEST_F(RomLoadTest, FileShorterThanDeclaredFillsBanksWithFFAndImageWithZero) {
    // The 0x6000 bytes are bank 0 and the first half of bank 1.
    std::vector<uint8_t> rom = patternRom(0x6000, 2);  // declares 128 KiB, holds 24 KiB
    int32_t loaded = 0;
    load(rom, &loaded);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(std::memcmp(machine.memory, rom.data(), 0x6000), 0);
    // The part of the image that the file does not reach stays zero, unlike the bank buffers,
    // which are filled with 0xFF.
    for (uint32_t a = 0x6000; a < 0x8000; ++a) {
        ASSERT_EQ(machine.memory[a], 0) << std::hex << a;
    }
    EXPECT_EQ(std::memcmp(machine.romBank[1], &rom[0x4000], 0x2000), 0);
    for (int n = 1; n <= 7; ++n) {
        // Bank 1 has 0x2000 bytes from the file, so its filler begins there; banks 2 to 7 are
        // filler from their first byte.
        for (uint32_t i = (n == 1 ? 0x2000 : 0); i < 0x4000; ++i) {
            ASSERT_EQ(machine.romBank[n][i], 0xFF) << "bank " << n << " byte " << i;
        }
    }
    // 128 KiB is 8 banks, numbered 0 to 7, so the next one has no buffer.
    EXPECT_EQ(machine.romBank[8], nullptr);
}

TEST_F(RomLoadTest, SizeCode4FileOfOnly64KiB) {
    std::vector<uint8_t> rom = patternRom(0x10000, 4);
    int32_t loaded = 0;
    load(rom, &loaded);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(machine.romSizeKB, 512);
    // 64 KiB holds banks 0 to 3. The declared 512 KiB still gives buffers up to 15, and those the
    // file does not reach are filler from the first byte to the last.
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(std::memcmp(machine.romBank[n], &rom[n * 0x4000], 0x4000), 0) << n;
    }
    for (int n = 4; n <= 15; ++n) {
        ASSERT_NE(machine.romBank[n], nullptr);
        EXPECT_EQ(machine.romBank[n][0], 0xFF);
        EXPECT_EQ(machine.romBank[n][0x3FFF], 0xFF);
    }
}

TEST_F(RomLoadTest, SmallerRomAfterLargerLeavesNoBankBehind) {
    load(patternRom(0x40000, 3));
    ASSERT_NE(machine.romBank[15], nullptr);
    // A mark above the ROM area, which the second load must clear by making a new image.
    machine.memory[0xC000] = 0x55;
    std::vector<uint8_t> small = patternRom(0x8000, 0);
    // The pattern is the same in both files and gives 0 at this address, so a changed byte is
    // needed to show that the second file was read.
    small[0x0200] = 0xAB;
    int32_t loaded = 0;
    load(small, &loaded);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(machine.romSizeKB, 32);
    for (int n = 1; n < ROM_BANK_COUNT; ++n) {
        EXPECT_EQ(machine.romBank[n], nullptr) << n;
    }
    EXPECT_EQ(machine.memory[0x0200], 0xAB);
    EXPECT_EQ(machine.memory[0xC000], 0);  // a new, zero-filled image
}

TEST_F(RomLoadTest, UnknownSizeCodeLoadsByThePreviousSize) {
    // Leaves 256 in machine.romSizeKB, which the unknown code 0x52 of the next file does not
    // replace.
    load(patternRom(0x40000, 3));
    std::vector<uint8_t> odd = patternRom(0x8000, 0x52);
    load(odd);
    EXPECT_EQ(machine.romSizeKB, 256);
    EXPECT_EQ(std::memcmp(machine.romBank[1], &odd[0x4000], 0x4000), 0);
    // The second file ends after bank 1, so banks 2 to 15 hold filler and nothing of the first
    // ROM.
    EXPECT_EQ(machine.romBank[2][0], 0xFF);
    EXPECT_EQ(machine.romBank[15][0x3FFF], 0xFF);
}

TEST_F(RomLoadTest, OddFileNamesLoadLikeAnyOther) {
    // Spaces, quotes, a line feed and bytes that are not valid UTF-8 must all reach the opening of
    // the file unchanged.
    const std::string names[] = {"with space.gb", "quote'd \"name\".gb", "new\nline.gb",
                                 "bytes\xFF\xFE\x80.gb", "-dash.gb"};
    for (const std::string& name : names) {
        std::vector<uint8_t> rom = patternRom(0x10000, 1);
        std::string path = folder.file(name);
        writeFile(path, rom);
        report(path);
        EXPECT_EQ(machine.romSizeKB, 64) << name;
        EXPECT_EQ(loadRomBanks(path.c_str(), machine.romSizeKB), 1) << name;
        // Bank 3 is the last of the 64 KiB, so a match shows that the file was read to its end.
        EXPECT_EQ(std::memcmp(machine.romBank[3], &rom[0xC000], 0x4000), 0) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(RomLoadTest, FailedImageAllocationLeavesNoImageAndNoBanks) {
    // A complete load comes first, so that there are an old image and old banks which the failed
    // load has to clear away.
    load(patternRom(0x20000, 2));
    // The count starts from this call: the image is the first allocation of a load, followed by
    // the banks in rising order.
    failAllocationAt(1);
    std::string path = folder.file("game.gb");
    EXPECT_EQ(loadRomBanks(path.c_str(), 128), 0);
    EXPECT_EQ(machine.memory, nullptr);
    for (int n = 1; n < ROM_BANK_COUNT; ++n) {
        EXPECT_EQ(machine.romBank[n], nullptr) << n;
    }
}

TEST_F(RomLoadTest, FailedBankAllocationKeepsWhatWasAllocatedAndReadsNothing) {
    std::string path = folder.file("game.gb");
    writeFile(path, patternRom(0x20000, 2));
    failAllocationAt(3);  // the image, romBank[1], then romBank[2] fails
    EXPECT_EQ(loadRomBanks(path.c_str(), 128), 0);
    ASSERT_NE(machine.memory, nullptr);
    ASSERT_NE(machine.romBank[1], nullptr);
    EXPECT_EQ(machine.romBank[2], nullptr);
    EXPECT_EQ(machine.romBank[3], nullptr);
    // A zero image shows that reading starts only once every buffer has been allocated.
    for (uint32_t a = 0; a < 0x8000; ++a) {
        ASSERT_EQ(machine.memory[a], 0) << std::hex << a;
    }
    // The file has 13 at the start of bank 1, so 0 means that neither file data nor the 0xFF
    // filler was written.
    EXPECT_EQ(machine.romBank[1][0], 0);
}

TEST_F(RomLoadTest, VanishedFileFailsOverAnEmptyImage) {
    std::string path = folder.file("gone.gb");
    // The file was never created. The buffers are allocated before it is opened, so the call fails
    // but leaves the image and banks 1 to 3 behind.
    EXPECT_EQ(loadRomBanks(path.c_str(), 64), 0);
    ASSERT_NE(machine.memory, nullptr);
    EXPECT_EQ(machine.memory[0x0100], 0);
    ASSERT_NE(machine.romBank[3], nullptr);
}

// The flow of a chosen file, as both programs run it.
std::vector<std::string> notices;
// Collects notices in a list that outlives a single test, so tests that check it clear it first.
void recordNotice(const char* text) {
    notices.push_back(text);
}

TEST_F(RomLoadTest, FlowKeepsLatchesBudgetsAndCyclesAcrossAReload) {
    std::string path = folder.file("game.gb");
    writeFile(path, patternRom(0x10000, 1));
    // The budgets, latches and cycle count get values that the flow must leave alone. A and PC get
    // values other than their start values, so that the checks below prove the reset ran.
    machine.vblankLineBudget = 114;
    machine.hblankBudget = 45;
    machine.oamScanBudget = 15;
    machine.transferBudget = 35;
    machine.directionLatch = 0xCB;
    machine.buttonLatch = 0xD7;
    machine.cycles = 321;
    machine.A = 0x77;
    machine.PC = 0x1234;
    notices.clear();
    // The flow prints the header report as well; capturing it keeps it out of the test output.
    captureStdout([&] { EXPECT_EQ(loadRomFromPath(path.c_str(), recordNotice), 1); });
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(machine.vblankLineBudget, 114);
    EXPECT_EQ(machine.hblankBudget, 45);
    EXPECT_EQ(machine.oamScanBudget, 15);
    EXPECT_EQ(machine.transferBudget, 35);
    EXPECT_EQ(machine.directionLatch, 0xCB);
    EXPECT_EQ(machine.buttonLatch, 0xD7);
    EXPECT_EQ(machine.cycles, 321);
    EXPECT_EQ(machine.A, 0x01);
    EXPECT_EQ(machine.PC, 0x0100);
    EXPECT_EQ(machine.memory[LCDC], 0x91);
    EXPECT_EQ(machine.romSizeKB, 64);
}

TEST_F(RomLoadTest, FlowShowsTheNoticeAndResetsOverTheEmptyImageWhenABankFails) {
    std::string path = folder.file("game.gb");
    writeFile(path, patternRom(0x10000, 1));
    notices.clear();
    // Allocation 1 is the image, and 2, 3 and 4 are banks 1, 2 and 3, so everything but the last
    // buffer exists.
    failAllocationAt(4);  // romBank[3]
    captureStdout([&] { EXPECT_EQ(loadRomFromPath(path.c_str(), recordNotice), 0); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Error loading rom");
    // The reset runs even though the load returned 0: the registers and LCDC have their start
    // values over an image without ROM data.
    EXPECT_EQ(machine.PC, 0x0100);
    EXPECT_EQ(machine.SP, 0xFFFE);
    EXPECT_EQ(machine.memory[LCDC], 0x91);
    // The pattern would have put 0x50 here.
    EXPECT_EQ(machine.memory[0x0150], 0);  // no ROM byte was read
}

using RomLoadDeathTest = RomLoadTest;

// Without an image the flow cannot go on to the reset, so it ends the process instead of showing a
// notice as it does for a failed bank. googletest runs suites named DeathTest before the others.
TEST_F(RomLoadDeathTest, FlowEndsWithStatus1WithoutAnImage) {
    std::string path = folder.file("game.gb");
    writeFile(path, patternRom(0x8000, 0));
    // The block runs in a child process, so the exit, the redirected output and the failing
    // allocation do not touch this one. The last argument is matched against what the child writes
    // to stderr.
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "w", stdout);
            failAllocationAt(1);
            loadRomFromPath(path.c_str(), recordNotice);
        },
        ::testing::ExitedWithCode(1), "cannot allocate the 64 KiB address-space image");
}

TEST_F(RomLoadDeathTest, UnopenableFilesEndWithStatus1) {
    std::string fifo = folder.file("pipe.gb");
    // A pipe with no writer blocks a plain open for reading, so a program that did not handle it
    // would hang here instead of ending.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // An empty name, a missing file, a folder and the pipe must all end the same way; the empty
    // pattern below leaves the message open.
    std::vector<std::string> paths = {"", folder.file("missing.gb"), folder.path(), fifo};
    for (const std::string& path : paths) {
        EXPECT_EXIT(
            {
                std::freopen("/dev/null", "w", stdout);
                printRomHeader(path.c_str());
            },
            ::testing::ExitedWithCode(1), "")
            << path;
    }
}

TEST_F(RomLoadDeathTest, UnreadableFileEndsWithStatus1) {
    // Root may read a file whatever its mode, so the chmod below would have no effect and the
    // expected exit would not come.
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which reads every file (pelmora-headless's test runs it as nobody)";
    }
    std::string unreadable = folder.file("unreadable.gb");
    writeFile(unreadable, patternRom(0x8000, 0));
    // Done after the file has been written, since the mode 0 would also keep this user from
    // opening it for writing.
    chmod(unreadable.c_str(), 0);
    EXPECT_EXIT(
        {
            std::freopen("/dev/null", "w", stdout);
            printRomHeader(unreadable.c_str());
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
