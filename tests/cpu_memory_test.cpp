// Which accesses of the instructions go through the bus (and so have its effects) and which go
// straight to the image: data operands use the bus; opcodes, immediates and the stack do not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "testMachine.h"

namespace {

constexpr int32_t START = 0xC100;

// Fills the DMA source page 0xC1 so that a copy into OAM shows.
void fillDmaSource() {
    std::memset(machine.memory + 0xC100 + 0x10, 0xAA, 0xBD);
}

bool oamUntouched() {
    for (uint32_t a = 0xFE00; a <= 0xFEBC; ++a) {
        if (machine.memory[a] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(StackPath, PushOverDmaRegisterStoresWithoutCopy) {
    startAt(START, {0xC5});  // PUSH BC
    std::memset(machine.memory + 0xC200, 0xAA, 0xBD);
    machine.SP = 0xFF48;  // frame 0xFF46 (C) and 0xFF47 (B)
    machine.B = 0x11;
    machine.C = 0xC2;
    execute(0);
    EXPECT_TRUE(oamUntouched());
    EXPECT_EQ(machine.memory[DMA], 0xC2);
    EXPECT_EQ(machine.memory[0xFF47], 0x11);
    EXPECT_EQ(machine.SP, 0xFF46);
}

TEST(StackPath, PushInWorkRamLeavesEchoAndPushOverLyStores) {
    startAt(START, {0xD5, 0xC5});  // PUSH DE at 0xD000, then PUSH BC over LY
    machine.SP = 0xD002;
    machine.D = 0x12;
    machine.E = 0x34;
    execute(0);
    EXPECT_EQ(machine.memory[0xD000], 0x34);
    EXPECT_EQ(machine.memory[0xD001], 0x12);
    EXPECT_EQ(machine.memory[0xF000], 0x00);
    EXPECT_EQ(machine.memory[0xF001], 0x00);

    machine.SP = 0xFF46;  // frame 0xFF44 (LY) and 0xFF45
    machine.B = 0x56;
    machine.C = 0x78;
    execute(0);
    EXPECT_EQ(machine.memory[LY], 0x78);
    EXPECT_EQ(machine.memory[LYC], 0x56);
}

TEST(StackPath, PushIntoRomAreaStoresAndPopReadsStoredRegisters) {
    startAt(START, {0xE5, 0xC1});  // PUSH HL, POP BC
    machine.SP = 0x4002;
    machine.H = 0xBE;
    machine.L = 0xEF;
    execute(0);
    EXPECT_EQ(machine.memory[0x4000], 0xEF);
    EXPECT_EQ(machine.memory[0x4001], 0xBE);

    // A pop of P1 and SB sees the stored bytes, not the latch and not 0xFF.
    machine.SP = 0xFF00;
    machine.memory[P1] = 0x10;
    machine.memory[SB] = 0x42;
    execute(0);
    EXPECT_EQ(machine.C, 0x10);
    EXPECT_EQ(machine.B, 0x42);
    EXPECT_EQ(machine.memory[P1], 0x10);
}

TEST(StackPath, RetFromRegisterPageReadsImage) {
    startAt(START, {0xC9});  // RET
    machine.SP = 0xFF00;
    machine.memory[P1] = 0x20;
    machine.memory[SB] = 0x01;
    execute(0);
    EXPECT_EQ(machine.PC, 0x0120);
    EXPECT_EQ(machine.SP, 0xFF02);
}

TEST(StackPath, PushAfPacksFlagsAndPopAfUnpacksThem) {
    startAt(START, {0xF5, 0xF1, 0xF1});  // PUSH AF after reset, POP AF, POP AF
    machine.SP = 0xD000;
    execute(0);
    EXPECT_EQ(machine.memory[0xCFFE], 0xB0);
    EXPECT_EQ(machine.memory[0xCFFF], 0x01);

    placeBytes(0xCFFE, {0xFF, 0x77, 0x0F, 0x88});
    machine.SP = 0xCFFE;
    execute(0);
    EXPECT_EQ(machine.A, 0x77);
    EXPECT_EQ(machine.flagZ + machine.flagN + machine.flagH + machine.flagC, 4);
    execute(0);
    EXPECT_EQ(machine.A, 0x88);
    EXPECT_EQ(machine.flagZ + machine.flagN + machine.flagH + machine.flagC, 0);
}

TEST(StackPath, CallReadsTargetAfterItsPush) {
    // The push of the return address 0xC103 overwrites the operand bytes at 0xC101-0xC102.
    startAt(START, {0xCD, 0x34, 0x12});
    machine.SP = 0xC103;
    execute(0);
    EXPECT_EQ(machine.memory[0xC101], 0x03);
    EXPECT_EQ(machine.memory[0xC102], 0xC1);
    EXPECT_EQ(machine.PC, 0xC103);
    EXPECT_EQ(machine.SP, 0xC101);
}

TEST(StackPath, RestartPushesNextAddress) {
    startAt(0x1234, {0xFF});  // RST 0x38
    machine.SP = 0xFFFE;
    execute(0);
    EXPECT_EQ(machine.PC, 0x0038);
    EXPECT_EQ(machine.memory[0xFFFC], 0x35);
    EXPECT_EQ(machine.memory[0xFFFD], 0x12);
}

TEST(FetchPath, OpcodeAndImmediateReadTheImageNotTheBus) {
    // LD A,n placed at P1: the fetches see the stored bytes, the serial byte is not 0xFF and the
    // stored P1 is not replaced by a latch.
    startAt(0xFF00, {0x3E, 0x42});
    execute(0);
    EXPECT_EQ(machine.A, 0x42);
    EXPECT_EQ(machine.memory[P1], 0x3E);
    EXPECT_EQ(machine.PC, 0xFF02);
}

TEST(BusPath, HighPageStoreStartsDma) {
    startAt(START, {0xE0, 0x46});  // LD (0xFF00+n),A with n = 0x46
    fillDmaSource();
    machine.A = 0xC1;
    execute(0);
    EXPECT_EQ(machine.memory[0xFE10], 0xAA);
    EXPECT_EQ(machine.memory[0xFEBC], 0xAA);
    EXPECT_EQ(machine.memory[0xFE00], 0xE0);  // the copy starts at 0xC100: the code itself
    EXPECT_EQ(machine.memory[DMA], 0xC1);
}

TEST(BusPath, EveryDataStoreHasTheBusEffects) {
    struct Case {
        const char* name;
        uint8_t op[3];
        uint32_t address;  // put into BC, DE and HL
    };
    // Each stores A = 0x5A at 0xC123 (echo copy at 0xE123) or at ROM 0x0150 (not stored).
    const Case cases[] = {
        {"LD (BC),A", {0x02}, 0xC123},
        {"LD (DE),A", {0x12}, 0xC123},
        {"LD (HL+),A", {0x22}, 0xC123},
        {"LD (HL-),A", {0x32}, 0xC123},
        {"LD (HL),A", {0x77}, 0xC123},
        {"LD (HL),n", {0x36, 0x5A}, 0xC123},
        {"LD (nn),A", {0xEA, 0x23, 0xC1}, 0xC123},
        {"LD (BC),A to ROM", {0x02}, 0x0150},
        {"LD (HL),A to ROM", {0x77}, 0x0150},
        {"LD (nn),A to ROM", {0xEA, 0x50, 0x01}, 0x0150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(START, {c.op[0], c.op[1], c.op[2]});
        machine.A = 0x5A;
        machine.B = machine.D = machine.H = static_cast<uint8_t>(c.address >> 8);
        machine.C = machine.E = machine.L = static_cast<uint8_t>(c.address);
        execute(0);
        if (c.address == 0xC123) {
            EXPECT_EQ(machine.memory[0xC123], 0x5A);
            EXPECT_EQ(machine.memory[0xE123], 0x5A);
        } else {
            EXPECT_EQ(machine.memory[0x0150], 0x00);
        }
    }
}

TEST(BusPath, ReadModifyWriteOfMemoryGoesThroughTheBus) {
    // INC (HL) and SET 7,(HL) in work RAM reach the echo; RES 0,(HL) at LY writes LY = 0 back.
    startAt(START, {0x34, 0xCB, 0xFE});
    machine.H = 0xC0;
    machine.L = 0x10;
    machine.memory[0xC010] = 0x01;
    execute(0);
    EXPECT_EQ(machine.memory[0xE010], 0x02);
    execute(0);
    EXPECT_EQ(machine.memory[0xE010], 0x82);

    startAt(START, {0xCB, 0x86, 0xCB, 0x5E});  // RES 0,(HL); BIT 3,(HL)
    machine.H = 0xFF;
    machine.L = 0x44;
    machine.memory[LY] = 0x51;
    execute(0);
    EXPECT_EQ(machine.memory[LY], 0x00);

    // BIT only reads: at DMA it starts no copy.
    fillDmaSource();
    machine.L = 0x46;
    machine.memory[DMA] = 0xC1;
    execute(0);
    EXPECT_TRUE(oamUntouched());
}

TEST(BusPath, DataReadsSeeSerialAndJoypad) {
    struct Case {
        const char* name;
        uint8_t op[3];
        uint32_t hl;
        uint8_t expectedA;
    };
    // SB is stored as 0x00 but reads as 0xFF; P1 with bit 4 set reads the button latch.
    const Case cases[] = {
        {"LD A,(HL) at SB", {0x7E}, SB, 0xFF},
        {"ADD A,(HL) at SB", {0x86}, SB, 0xFF},
        {"OR (HL) at SB", {0xB6}, SB, 0xFF},
        {"LD A,(0xFF00+n) at SB", {0xF0, 0x01}, 0, 0xFF},
        {"LD A,(nn) at SB", {0xFA, 0x01, 0xFF}, 0, 0xFF},
        {"LD A,(0xFF00+n) at P1", {0xF0, 0x00}, 0, 0xCE},
        {"LD A,(HL) at P1", {0x7E}, P1, 0xCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(START, {c.op[0], c.op[1], c.op[2]});
        machine.memory[P1] = 0x10;
        machine.buttonLatch = 0xCE;
        machine.A = 0x00;
        machine.H = static_cast<uint8_t>(c.hl >> 8);
        machine.L = static_cast<uint8_t>(c.hl);
        execute(0);
        EXPECT_EQ(machine.A, c.expectedA);
    }
}

TEST(BusPath, HighPageThroughCReadsAndWrites) {
    startAt(START, {0xF2, 0xE2});  // LD A,(0xFF00+C); LD (0xFF00+C),A
    machine.memory[P1] = 0x20;
    machine.directionLatch = 0xCB;
    machine.C = 0x00;
    execute(0);
    EXPECT_EQ(machine.A, 0xCB);
    EXPECT_EQ(machine.cycles, 3);
    EXPECT_EQ(machine.PC, START + 1);

    machine.C = 0x44;  // a store to LY resets it
    machine.memory[LY] = 0x33;
    execute(0);
    EXPECT_EQ(machine.memory[LY], 0x00);
}

TEST(BusPath, CbBitReadsSerialThroughTheBus) {
    startAt(START, {0xCB, 0x46});  // BIT 0,(HL) at SB: the bus gives 0xFF, so bit 0 is 1
    machine.H = 0xFF;
    machine.L = 0x01;
    execute(0);
    EXPECT_EQ(machine.flagZ, 0);
}

TEST(StoreStackPointer, OperandIsReadAgainAfterTheFirstWrite) {
    // nn = 0xC101 is the operand's own low byte: the first write turns nn into 0xC1CD, so the
    // high byte goes to 0xC1CE.
    startAt(START, {0x08, 0x01, 0xC1});
    machine.SP = 0xABCD;
    execute(0);
    EXPECT_EQ(machine.memory[0xC101], 0xCD);
    EXPECT_EQ(machine.memory[0xC1CE], 0xAB);
    EXPECT_EQ(machine.memory[0xC102], 0xC1);
    EXPECT_EQ(machine.PC, START + 3);
    EXPECT_EQ(machine.cycles, 6);
}

TEST(StoreStackPointer, TopAddressWrapsToRomAndIsNotStored) {
    startAt(START, {0x08, 0xFF, 0xFF});
    machine.memory[0x0000] = 0x99;
    machine.SP = 0x1234;
    execute(0);
    EXPECT_EQ(machine.memory[IE], 0x34);
    EXPECT_EQ(machine.memory[0x0000], 0x99);
}
