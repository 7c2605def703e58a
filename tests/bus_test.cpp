// readByte and writeByte: the joypad and serial reads, every write step in its order, and the
// inline fast paths against the full rules at every address.
#include "machine/bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/host.h"
#include "testMachine.h"

namespace {

// A machine whose ROM declares size sizeKB with bank buffers 1..banks, bank N filled with N.
void startBankedMachine(int32_t sizeKB, int banks) {
    startMachine();
    machine.romSizeKB = sizeKB;
    for (int n = 1; n <= banks; ++n) {
        giveBank(n, static_cast<uint8_t>(n));
    }
    std::memset(machine.memory + 0x4000, 0xEE, 0x4000);
}

bool windowHolds(uint8_t value) {
    for (uint32_t a = 0x4000; a < 0x8000; ++a) {
        if (machine.memory[a] != value) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(BusRead, JoypadSelectsLatchAndStoresIt) {
    struct Case {
        uint8_t stored;
        uint8_t expected;
        uint8_t storedAfter;
    };
    // button latch 0xCE (A held), direction latch 0xCB (Up held)
    const Case cases[] = {
        {0x10, 0xCE, 0xCE},  // bit 4 set: buttons
        {0x30, 0xCE, 0xCE},  // both set: buttons win
        {0x20, 0xCB, 0xCB},  // bit 5 alone: directions
        {0x00, 0x00, 0x00},  // neither: stored byte unchanged
        {0xC5, 0xC5, 0xC5},
    };
    for (const Case& c : cases) {
        startMachine();
        machine.buttonLatch = 0xCE;
        machine.directionLatch = 0xCB;
        machine.memory[P1] = c.stored;
        EXPECT_EQ(readByte(P1), c.expected) << std::hex << int(c.stored);
        EXPECT_EQ(machine.memory[P1], c.storedAfter);
    }
}

TEST(BusRead, SecondJoypadReadSeesTheStoredLatch) {
    startMachine();
    machine.directionLatch = 0xCB;
    machine.buttonLatch = 0xD7;
    writeByte(P1, 0x20);
    EXPECT_EQ(readByte(P1), 0xCB);
    EXPECT_EQ(readByte(P1), 0xCB);  // bits 4 and 5 of 0xCB are clear: returned as stored
    EXPECT_EQ(machine.memory[P1], 0xCB);
    // Start's latch 0xD7 has bit 4 set, so a later read selects the buttons again.
    machine.memory[P1] = 0x10;
    EXPECT_EQ(readByte(P1), 0xD7);
    machine.buttonLatch = 0xCF;
    EXPECT_EQ(readByte(P1), 0xCF);
}

TEST(BusRead, SerialAlwaysReadsFF) {
    startMachine();
    writeByte(SB, 0x12);
    EXPECT_EQ(machine.memory[SB], 0x12);
    EXPECT_EQ(readByte(SB), 0xFF);
}

// What the host hears on the link port, in order.
std::vector<uint8_t> serialHeard;
void hearSerial(uint8_t value) {
    serialHeard.push_back(value);
}

TEST(BusWrite, ASerialControlWriteWithBit7SendsSBAndChangesNothingElse) {
    startMachine();
    serialHeard.clear();
    writeByte(SB, 0x41);
    writeByte(SC, 0x81);  // nobody listens: stored, nothing else
    EXPECT_EQ(machine.memory[SC], 0x81);
    host.serialSent = hearSerial;
    writeByte(SC, 0x01);  // bit 7 clear: nothing sent
    writeByte(SC, 0x80);
    writeByte(SB, 0x42);
    writeByte(SC, 0xFF);
    machine.memory[SC] = 0;
    machine.memory[SB] = 0x43;  // stores that bypass the bus send nothing
    machine.memory[SC] = 0x81;
    EXPECT_EQ(serialHeard, (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(machine.memory[SC], 0x81);
    EXPECT_EQ(machine.memory[IF] & INT_SERIAL, 0);
    EXPECT_EQ(readByte(SB), 0xFF);
    host.serialSent = nullptr;
}

TEST(BusWrite, BankSwitchByCopy) {
    struct Case {
        int32_t sizeKB;
        int banks;
        uint32_t address;
        uint8_t value;
        uint8_t windowAfter;  // 0xEE: unchanged
    };
    const Case cases[] = {
        {64, 3, 0x2000, 0, 1},       {64, 3, 0x2000, 1, 1},       {64, 3, 0x2100, 3, 3},
        {64, 3, 0x3FFE, 2, 2},       {64, 3, 0x3FFF, 3, 0xEE},    {64, 3, 0x1FFF, 3, 0xEE},
        {64, 3, 0x2000, 4, 0xEE},     // no buffer for bank 4
        {64, 3, 0x2000, 0x21, 0xEE},  // not masked to bank 1
        {256, 15, 0x2000, 15, 15},   {256, 15, 0x2000, 16, 0xEE}, {256, 15, 0x2000, 255, 0xEE},
        {32, 0, 0x2000, 1, 0xEE},    {0, 0, 0x2000, 1, 0xEE},     {512, 15, 0x3000, 9, 9},
    };
    for (const Case& c : cases) {
        startBankedMachine(c.sizeKB, c.banks);
        uint8_t before = machine.memory[c.address];
        writeByte(c.address, c.value);
        EXPECT_TRUE(windowHolds(c.windowAfter))
            << c.sizeKB << " KiB, " << std::hex << c.address << " <- " << int(c.value);
        EXPECT_EQ(machine.memory[c.address], before);  // nothing stored below 0x8000
    }
}

TEST(BusWrite, CopiesOnEveryWriteEvenWhenBankIsInPlace) {
    startBankedMachine(64, 3);
    writeByte(0x2000, 2);
    machine.memory[0x4000] = 0x99;  // disturb the window
    writeByte(0x2000, 2);
    EXPECT_EQ(machine.memory[0x4000], 2);
}

TEST(BusWrite, LyIsResetAndValueNotStored) {
    startMachine();
    machine.memory[LY] = 77;
    writeByte(LY, 0x55);
    EXPECT_EQ(machine.memory[LY], 0);
}

TEST(BusWrite, DmaCopies189BytesBeforeStoringItsValue) {
    startMachine();
    for (uint32_t i = 0; i < 0x100; ++i) {
        machine.memory[0xC100 + i] = static_cast<uint8_t>(i + 1);
    }
    machine.memory[0xFEBD] = 0x77;
    writeByte(DMA, 0xC1);
    for (uint32_t i = 0; i < 189; ++i) {
        ASSERT_EQ(machine.memory[0xFE00 + i], static_cast<uint8_t>(i + 1)) << i;
    }
    EXPECT_EQ(machine.memory[0xFEBD], 0x77);
    EXPECT_EQ(machine.memory[DMA], 0xC1);
}

TEST(BusWrite, DmaFromTopPageStaysInsideTheImage) {
    startMachine();
    machine.memory[0xFFBC] = 0x42;
    writeByte(DMA, 0xFF);
    EXPECT_EQ(machine.memory[0xFEBC], 0x42);
}

TEST(BusWrite, EchoAndStoreRules) {
    struct Case {
        uint32_t address;
        uint32_t alsoAt;  // 0: nowhere else
        bool stored;
    };
    const Case cases[] = {
        {0xC123, 0xE123, true}, {0xE123, 0xC123, true}, {0xDDFF, 0xFDFF, true}, {0xFDFF, 0xDDFF, true},
        {0xDF00, 0, true},      {0xFE00, 0, true},      {0x8000, 0, true},      {0xFFFF, 0, true},
        {0x0150, 0, false},     {0x5000, 0, false},     {0x7FFF, 0, false},
    };
    for (const Case& c : cases) {
        startMachine();
        uint8_t before[IMAGE_SIZE];
        std::memcpy(before, machine.memory, IMAGE_SIZE);
        writeByte(c.address, 0xA5);
        for (uint32_t a = 0; a < IMAGE_SIZE; ++a) {
            bool touched = (a == c.address && c.stored) || (c.alsoAt != 0 && a == c.alsoAt);
            ASSERT_EQ(machine.memory[a], touched ? 0xA5 : before[a])
                << std::hex << "write " << c.address << " at " << a;
        }
    }
}

// The inline fast paths of readByte and writeByte against the full rules (readByteSlowPath and
// writeByteSlowPath, right for any address), at every address and with the values that steer the
// rules: P1 select bits, bank numbers present, absent and out of range, DMA source pages. Two
// images that start equal take the same access each, one through each path; results, images and
// latches must stay equal, so a side effect that only the full rules have shows here.
TEST(BusFastPath, AgreesWithTheFullRulesAtEveryAddress) {
    startBankedMachine(64, 3);
    machine.buttonLatch = 0xCE;
    machine.directionLatch = 0xCB;
    for (uint32_t a = 0; a < IMAGE_SIZE; ++a) {
        machine.memory[a] = static_cast<uint8_t>(a * 37u ^ a >> 8);
    }
    std::vector<uint8_t> fast(machine.memory, machine.memory + IMAGE_SIZE);
    std::vector<uint8_t> full = fast;
    uint8_t* image = machine.memory;

    // The sides stay equal while the paths agree, so one comparison per 256 addresses finds a
    // difference and names its page.
    auto sidesEqual = [&](const char* access, uint32_t page, int value) {
        return ::testing::AssertionResult(std::memcmp(fast.data(), full.data(), IMAGE_SIZE) == 0)
               << access << " of 0x" << std::hex << value << " at 0x" << page << "00-0x" << page << "FF";
    };

    for (uint8_t select : std::vector<uint8_t>{0x00, 0x10, 0x20, 0x30}) {
        fast[P1] = full[P1] = select;
        for (uint32_t page = 0; page < 0x100; ++page) {
            for (uint32_t a = page << 8; a < (page + 1) << 8; ++a) {
                machine.memory = fast.data();
                uint8_t byFastPath = readByte(a);
                machine.memory = full.data();
                uint8_t byFullRules = readByteSlowPath(a);
                ASSERT_EQ(byFastPath, byFullRules)
                    << std::hex << "read at " << a << ", P1 select " << int(select);
            }
            ASSERT_TRUE(sidesEqual("read, P1 select", page, select));
        }
    }
    for (uint8_t value : std::vector<uint8_t>{0x00, 0x02, 0x05, 0x41, 0xC1, 0xFF}) {
        for (uint32_t page = 0; page < 0x100; ++page) {
            for (uint32_t a = page << 8; a < (page + 1) << 8; ++a) {
                machine.memory = fast.data();
                writeByte(a, value);
                machine.memory = full.data();
                writeByteSlowPath(a, value);
            }
            ASSERT_TRUE(sidesEqual("write", page, value));
        }
    }
    EXPECT_EQ(machine.buttonLatch, 0xCE);
    EXPECT_EQ(machine.directionLatch, 0xCB);
    machine.memory = image;
}
