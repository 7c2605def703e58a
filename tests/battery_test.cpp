// Battery-backed cartridge RAM: which cartridge types keep it, the file read whole or not at all,
// and a file that cannot be used set aside under a free name.
#include "shell/state/battery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "tests/shellTestFiles.h"
#include "tests/testMachine.h"

namespace {

// Exercises cartridge RAM saving through real files in a temporary folder. The fixture starts a
// machine and fills its cartridge RAM with a known byte before each test; readBatteryFile copies a
// file into that RAM, writeBatteryFile copies the RAM out, and the tests compare both with the
// machine's memory. setFileAside works on files alone. The check of the cartridge types needs no
// machine, so it stands outside the fixture.
TEST(BatteryTest, OnlyTheBatteryTypesKeepTheirRam) {
    const std::set<int> withBattery = {0x03, 0x06, 0x09, 0x0D, 0x0F, 0x10, 0x13, 0x1B, 0x1E};
    for (int type = 0; type < 256; ++type) {
        EXPECT_EQ(cartridgeHasBattery(static_cast<uint8_t>(type)), withBattery.count(type) == 1)
            << "type " << type;
    }
}

class BatteryFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        startMachine();
        // 0x5A differs from the 0 expected just outside the RAM and from the 0x77 in the files
        // that must be refused.
        for (size_t i = 0; i < CARTRIDGE_RAM_SIZE; ++i) {
            machine.memory[CARTRIDGE_RAM + i] = 0x5A;
        }
    }
    void TearDown() override {
        releaseMachineMemory();
        initMachine();
    }
    std::vector<uint8_t> ram() const {
        return std::vector<uint8_t>(machine.memory + CARTRIDGE_RAM,
                                    machine.memory + CARTRIDGE_RAM + CARTRIDGE_RAM_SIZE);
    }
    TempFolder folder;
};

TEST_F(BatteryFileTest, FileOfTheRamSizeIsReadAnyOtherChangesNothing) {
    std::vector<uint8_t> saved(CARTRIDGE_RAM_SIZE);
    for (size_t i = 0; i < saved.size(); ++i) {
        // The cast wraps at 256 (i = 86 gives 258, stored as 2), and neighbouring bytes always
        // differ, so a read shifted by one byte shows.
        saved[i] = static_cast<uint8_t>(i * 3);
    }
    writeFile(folder.file("good.sav"), saved);
    std::string error;
    ASSERT_EQ(readBatteryFile(folder.file("good.sav"), error), BATTERY_LOADED) << error;
    EXPECT_EQ(ram(), saved);
    EXPECT_EQ(machine.memory[CARTRIDGE_RAM - 1], 0);  // nothing outside 0xA000-0xBFFF
    EXPECT_EQ(machine.memory[CARTRIDGE_RAM + CARTRIDGE_RAM_SIZE], 0);

    struct Case {
        const char* name;
        size_t size;  // of a file of that many bytes; SIZE_MAX: the folder itself
        const char* reason;
    } cases[] = {
        {"empty.sav", 0, "0 bytes, not the 8192"},
        {"short.sav", CARTRIDGE_RAM_SIZE - 1, "8191 bytes"},
        {"long.sav", CARTRIDGE_RAM_SIZE + 1, "8193 bytes"},
        {"32k.sav", 32768, "32768 bytes"},
        {"", SIZE_MAX, "Is a directory"},
    };
    for (const Case& c : cases) {
        // Starts afresh so that no case sees RAM left by the one before; the snapshot below is
        // taken after this, just ahead of the read.
        startMachine();
        std::string path = c.size == SIZE_MAX ? folder.path() : folder.file(c.name);
        if (c.size != SIZE_MAX) {
            writeFile(path, std::vector<uint8_t>(c.size, 0x77));
        }
        std::vector<uint8_t> before = ram();
        EXPECT_EQ(readBatteryFile(path, error), BATTERY_BAD) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(ram(), before) << c.name;
    }
    EXPECT_EQ(readBatteryFile(folder.file("missing.sav"), error), BATTERY_MISSING);
}

TEST_F(BatteryFileTest, WrittenFileHoldsTheRam) {
    // Marks the first and last byte of the RAM, so a file that starts or ends one byte off cannot
    // match.
    machine.memory[CARTRIDGE_RAM] = 1;
    machine.memory[CARTRIDGE_RAM + CARTRIDGE_RAM_SIZE - 1] = 2;
    std::string error;
    ASSERT_TRUE(writeBatteryFile(folder.file("game.sav"), error)) << error;
    std::vector<uint8_t> written = readFile(folder.file("game.sav"));
    EXPECT_EQ(written, ram());
    EXPECT_FALSE(writeBatteryFile(folder.file("no/such/folder.sav"), error));
    EXPECT_NE(error, "");
}

TEST_F(BatteryFileTest, SetAsideTakesTheFirstFreeNameAndKeepsTheBytes) {
    std::string path = folder.file("game.sav");
    // Occupies the first choice of name, which forces the move on to ".bad-2" and shows that the
    // older file is not overwritten.
    writeFile(folder.file("game.sav.bad"), {1});
    writeFile(path, {9, 9});
    std::string newPath;
    std::string error;
    ASSERT_TRUE(setFileAside(path, newPath, error)) << error;
    EXPECT_EQ(newPath, path + ".bad-2");
    EXPECT_EQ(readFile(newPath), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(readFile(folder.file("game.sav.bad")), (std::vector<uint8_t>{1}));
    struct stat info;
    // stat must fail here: the file was moved, not copied, and its old name is free again.
    EXPECT_NE(stat(path.c_str(), &info), 0);
    EXPECT_FALSE(setFileAside(folder.file("missing.sav"), newPath, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
