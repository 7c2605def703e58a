// The power-on reset, zeroTable and the block allocator.
#include <gtest/gtest.h>

#include "testMachine.h"

// The checks compare exact values held by one global machine, by a lookup table and by a block
// allocator that can be told to fail. startMachine gives a machine test its starting state; the
// reset tests then overwrite parts of it and call resetCpu again, which separates what a reset
// writes from what it leaves alone. The machine is shared, so a test that reads it calls
// startMachine first.
TEST(ZeroTable, OnlyEntryZeroIsOne) {
    EXPECT_EQ(zeroTable[0], 1);
    for (int x = 1; x < 256; ++x) {
        EXPECT_EQ(zeroTable[x], 0) << x;
    }
}

TEST(ResetCpu, StoresRegistersAndFlags) {
    startMachine();
    const Machine& m = machine;
    EXPECT_EQ(m.PC, 0x0100);
    EXPECT_EQ(m.SP, 0xFFFE);
    EXPECT_EQ(m.A, 0x01);
    EXPECT_EQ(m.B, 0x00);
    EXPECT_EQ(m.C, 0x13);
    EXPECT_EQ(m.D, 0x00);
    EXPECT_EQ(m.E, 0xD8);
    EXPECT_EQ(m.H, 0x01);
    EXPECT_EQ(m.L, 0x4D);
    // Each flag is a field of its own, and the weights rebuild the packed byte: 0xB0 is 128 + 32 +
    // 16, so Z, H and C are set and N is clear.
    EXPECT_EQ(m.flagZ * 128 + m.flagN * 64 + m.flagH * 32 + m.flagC * 16, 0xB0);
    EXPECT_EQ(m.ime, 0);
}

TEST(ResetCpu, StoresExactlyTheListedBytes) {
    startMachine();
    // Fill the image with a marker, reset again and compare every byte.
    for (size_t i = 0; i < IMAGE_SIZE; ++i) {
        machine.memory[i] = 0x5A;
    }
    resetCpu();
    struct Expected {
        uint32_t address;
        uint8_t value;
    };
    // None of these values is 0x5A, so a listed byte that the reset skips still shows the marker,
    // and an unlisted byte that it changes no longer matches.
    const Expected listed[] = {
        {0xFF05, 0x00}, {0xFF06, 0x00}, {0xFF07, 0x00}, {0xFF10, 0x80}, {0xFF11, 0xBF}, {0xFF12, 0xF3},
        {0xFF14, 0xBF}, {0xFF16, 0x3F}, {0xFF17, 0x00}, {0xFF19, 0xBF}, {0xFF1A, 0x7F}, {0xFF1B, 0xFF},
        {0xFF1C, 0x9F}, {0xFF1E, 0xBF}, {0xFF20, 0xFF}, {0xFF21, 0x00}, {0xFF22, 0x00}, {0xFF23, 0xBF},
        {0xFF24, 0x77}, {0xFF25, 0xF3}, {0xFF26, 0xF1}, {0xFF40, 0x91}, {0xFF42, 0x00}, {0xFF43, 0x00},
        {0xFF44, 0x00}, {0xFF45, 0x00}, {0xFF47, 0xFC}, {0xFF48, 0xFF}, {0xFF49, 0xFF}, {0xFF4A, 0x00},
        {0xFF4B, 0x00}, {0xFF80, 0x00}, {0xFFFF, 0x00},
    };
    uint8_t expected[IMAGE_SIZE];
    for (size_t i = 0; i < IMAGE_SIZE; ++i) {
        expected[i] = 0x5A;
    }
    for (const Expected& e : listed) {
        expected[e.address] = e.value;
    }
    for (size_t i = 0; i < IMAGE_SIZE; ++i) {
        ASSERT_EQ(machine.memory[i], expected[i]) << std::hex << i;
    }
}

TEST(ResetCpu, KeepsLatchesBudgetsAndCycles) {
    startMachine();
    // The latches and budgets differ from their program-start values, such as 0xCB against 0xCF,
    // so a reset that restored those would fail here.
    machine.directionLatch = 0xCB;
    machine.buttonLatch = 0xD7;
    machine.vblankLineBudget = 114;
    machine.hblankBudget = 45;
    machine.oamScanBudget = 15;
    machine.transferBudget = 35;
    machine.cycles = 77;
    machine.romSizeKB = 64;
    resetCpu();
    EXPECT_EQ(machine.directionLatch, 0xCB);
    EXPECT_EQ(machine.buttonLatch, 0xD7);
    EXPECT_EQ(machine.vblankLineBudget, 114);
    EXPECT_EQ(machine.hblankBudget, 45);
    EXPECT_EQ(machine.oamScanBudget, 15);
    EXPECT_EQ(machine.transferBudget, 35);
    EXPECT_EQ(machine.cycles, 77);
    EXPECT_EQ(machine.romSizeKB, 64);
}

TEST(ProgramStart, FieldValues) {
    startMachine();
    releaseMachineMemory();
    initMachine();
    EXPECT_EQ(machine.memory, nullptr);
    EXPECT_EQ(machine.directionLatch, 0xCF);
    EXPECT_EQ(machine.buttonLatch, 0xCF);
    EXPECT_EQ(machine.vblankLineBudget, 465);
    EXPECT_EQ(machine.hblankBudget, 206);
    EXPECT_EQ(machine.oamScanBudget, 78);
    EXPECT_EQ(machine.transferBudget, 172);
    // PC is 0 here, not the 0x0100 found after startMachine.
    EXPECT_EQ(machine.PC, 0);
    EXPECT_EQ(machine.romSizeKB, 0);
}

TEST(AllocateZeroed, FailsExactlyAtTheChosenCall) {
    // Calls count from 1 after this line, and the failure happens once: the second returns null,
    // the third succeeds again.
    failAllocationAt(2);
    void* first = allocateZeroed(16);
    void* second = allocateZeroed(16);
    void* third = allocateZeroed(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(third)[15], 0);
    releaseBlock(first);
    releaseBlock(third);
}
