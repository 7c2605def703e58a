// The odd-ROM warnings: a file too short for a header, a header checksum that does not match, a
// cartridge type whose banking the machine has not got.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/run/romCheck.h"
#include "tests/romBuilder.h"

namespace {

// A zeroed header sums to 0 - 25 x 1 = 0xE7 (25 bytes from 0x134 to 0x14C); a title "AB" takes
// 0x41 and 0x42 more off it: 0xE7 - 0x83 = 0x64.
TEST(RomCheck, HeaderChecksumSubtractsEachByteAndOne) {
    std::vector<uint8_t> rom(0x150, 0);
    EXPECT_EQ(headerChecksum(rom.data()), 0xE7);
    rom[0x134] = 'A';
    rom[0x135] = 'B';
    EXPECT_EQ(headerChecksum(rom.data()), 0x64);
    rom[0x14C] = 0xFF;  // the last byte counted: 0x64 - 0xFF wraps to 0x65
    EXPECT_EQ(headerChecksum(rom.data()), 0x65);
    rom[0x14D] = 0x55;  // the checksum itself is not
    EXPECT_EQ(headerChecksum(rom.data()), 0x65);
}

TEST(RomCheck, WarnsOfWhatIsOdd) {
    struct Case {
        const char* what;
        size_t size;
        uint8_t type;
        uint8_t checksum;
        std::vector<std::string> warnings;
    };
    const std::string banking =
        " has a banking this machine has not got (it has ROM only, ROM+RAM, MBC1 and MBC2)";
    const Case cases[] = {
        {"a good ROM only", 0x8000, 0x00, 0xD7, {}},
        {"MBC1", 0x8000, 0x01, 0xD6, {}},
        {"MBC2 with a battery", 0x8000, 0x06, 0xD1, {}},
        {"ROM+RAM+battery", 0x8000, 0x09, 0xCE, {}},
        {"MBC5", 0x8000, 0x19, 0xBE, {"cartridge type 0x19" + banking}},
        {"exactly a header long", 0x150, 0x00, 0xD7, {}},
        {"checksum wrong",
         0x8000,
         0x00,
         0x00,
         {"the header checksum at 0x14D is 0x00, but the header adds up to 0xD7"}},
        {"type 0x04", 0x8000, 0x04, 0xD3, {"cartridge type 0x04" + banking}},
        {"MBC3 with a wrong checksum",
         0x8000,
         0x13,
         0xFF,
         {"the header checksum at 0x14D is 0xFF, but the header adds up to 0xC4",
          "cartridge type 0x13" + banking}},
        {"one byte short of a header",
         0x14F,
         0x00,
         0xD7,
         {"the file is 335 bytes, shorter than a cartridge header (336 bytes)"}},
        {"empty", 0, 0x00, 0xD7, {"the file is 0 bytes, shorter than a cartridge header (336 bytes)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Title "PELMORA": 0xE7 minus 'P' 'E' 'L' 'M' 'O' 'R' 'A' (0x50 + 0x45 + 0x4C + 0x4D + 0x4F
        // + 0x52 + 0x41 = 0x210) = 0xD7, then minus the type.
        std::vector<uint8_t> rom = blankRom("PELMORA", 0, 0x8000, c.type);
        rom[0x14D] = c.checksum;
        EXPECT_EQ(romWarnings(rom.data(), c.size), c.warnings);
    }
}

TEST(RomCheck, ReadsTheFileItself) {
    char path[] = "/tmp/pelmora-romcheck-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "short", 5), 5);
    close(fd);
    EXPECT_EQ(romFileWarnings(path),
              std::vector<std::string>{"the file is 5 bytes, shorter than a cartridge header (336 bytes)"});
    unlink(path);
    EXPECT_TRUE(romFileWarnings(path).empty());  // gone: the load says so itself
    EXPECT_TRUE(romFileWarnings("/").empty());   // a folder likewise
}

}  // namespace
