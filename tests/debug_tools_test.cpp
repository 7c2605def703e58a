// The debugging tools without a program around them: LD D,D debug messages and their expressions,
// trace lines, and the profiler's calls and costs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/host.h"
#include "shell/debug/debugHooks.h"
#include "shell/debug/debugMessage.h"
#include "shell/debug/trace.h"
#include "testMachine.h"

namespace {

// Messages are placed here in work RAM. The expression test also sets PC to this address, which is
// why %PC% prints C000.
constexpr uint32_t AT = 0xC000;

// LD D,D; JR over the message; the signature; the type word; then payload.
std::vector<uint8_t> message(uint16_t type, const std::vector<uint8_t>& payload) {
    // The third byte is the JR displacement, counted from the byte after the JR: 2 signature
    // bytes, 2 type bytes and the payload. "Hello!" gives 4 + 6 = 10. JR reads the byte as signed,
    // so a payload over 123 bytes would turn the jump backwards.
    std::vector<uint8_t> bytes = {0x52,
                                  0x18,
                                  static_cast<uint8_t>(4 + payload.size()),
                                  0x64,
                                  0x64,
                                  static_cast<uint8_t>(type),
                                  static_cast<uint8_t>(type >> 8)};
    for (uint8_t b : payload) {
        bytes.push_back(b);
    }
    return bytes;
}

// No terminating zero is added, so an inline text built from this ends where the JR lands.
std::vector<uint8_t> text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Writes straight into the memory image, so even ROM addresses such as 0x4100 can be filled. The
// mask wraps an address past 0xFFFF to 0.
void place(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        machine.memory[address++ & 0xFFFF] = b;
    }
}

}  // namespace

TEST(DebugMessages, InlineAndPointedTextsWithTheirExpressions) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    // Expected values follow from the registers set in the loop. Z, H and C set with N clear make
    // F 0xB0, so %AF% is 12B0. The pointer row's payload is low byte first: address 0xD000, then
    // bank 0.
    const Case cases[] = {
        {"inline", message(0, text("Hello!")), "Hello!"},
        {"empty", message(0, {}), ""},
        {"inline, ended by a zero byte", message(0, {'o', 'k', 0, 'x'}), "ok"},
        {"8-bit registers", message(0, text("%A% %B% %C% %D% %E% %H% %L%")), "12 34 56 78 9A BC DE"},
        {"16-bit registers", message(0, text("%AF% %BC% %DE% %HL% %SP% %PC%")),
         "12B0 3456 789A BCDE DFF0 C000"},
        {"flags and ime", message(0, text("%ZF%%Z%%ZERO% %CF%%CARRY% %IME%")), "111 11 1"},
        {"memory through registers", message(0, text("%(HL)% %(BC)% %(SP)%")), "77 66 55"},
        {"every register", message(0, text("%ALLREGS%")),
         "A:12 F:B0 B:34 C:56 D:78 E:9A H:BC L:DE SP:DFF0 PC:C000"},
        {"unknown or unclosed expressions stay", message(0, text("%NOPE% 100% done")), "%NOPE% 100% done"},
        {"bytes outside printable ASCII", message(0, {'a', '\n', 0xFF, '\\'}), "a\\x0A\\xFF\\\\"},
        {"pointer into the image", message(1, {0x00, 0xD0, 0x00, 0x00}), "from D000 A=12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMachine();
        Machine& s = machine;
        s.A = 0x12, s.B = 0x34, s.C = 0x56, s.D = 0x78, s.E = 0x9A, s.H = 0xBC, s.L = 0xDE;
        s.flagZ = 1, s.flagN = 0, s.flagH = 1, s.flagC = 1, s.ime = 1;
        s.SP = 0xDFF0;
        s.PC = AT;
        // These three bytes sit where HL, BC and SP point, so each bracketed expression reads a
        // different value.
        place(0xBCDE, {0x77});
        place(0x3456, {0x66});
        place(0xDFF0, {0x55});
        // The zero is appended as a char because a literal with a zero inside would be cut there
        // on conversion to std::string. "not this" shows up in the result if reading runs past the
        // terminator.
        place(0xD000, text(std::string("from D000 A=%A%") + '\0' + "not this"));
        place(AT, c.bytes);
        MessageClocks clocks;
        std::string got;
        ASSERT_TRUE(readDebugMessage(AT, clocks, got));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DebugMessages, PointerIntoABankThatIsNotSwitchedIn) {
    startMachine();
    giveBank(3, 0);
    const std::string bankText = "in bank 3";
    // Offset 0x100 in the bank corresponds to address 0x4100 in the switchable area at 0x4000.
    std::copy(bankText.begin(), bankText.end(), machine.romBank[3] + 0x100);
    // The same address in the image holds a different text, so the result shows whether the
    // pointer's bank number was honoured.
    place(0x4100, text("switched in"));
    place(AT, message(1, {0x00, 0x41, 0x03, 0x00}));
    MessageClocks clocks;
    std::string got;
    ASSERT_TRUE(readDebugMessage(AT, clocks, got));
    EXPECT_EQ(got, "in bank 3");
    place(AT, message(1, {0x00, 0x41, 0x09, 0x00}));  // a bank the ROM does not have: the image
    // got still holds the previous text, so this match also requires the call to replace its
    // output rather than append to it.
    ASSERT_TRUE(readDebugMessage(AT, clocks, got));
    EXPECT_EQ(got, "switched in");
}

TEST(DebugMessages, ClocksCountFromTheHost) {
    startMachine();
    // %ZEROCLKS% prints nothing and makes %LASTCLKS% count from the current total, hence 0 right
    // after it. The same clocks object carries that mark into the second message: 1234 - 1000 =
    // 234.
    place(AT, message(0, text("%TOTALCLKS% %ZEROCLKS%%LASTCLKS%")));
    MessageClocks clocks;
    clocks.total = 1000;
    std::string got;
    ASSERT_TRUE(readDebugMessage(AT, clocks, got));
    EXPECT_EQ(got, "1000 0");
    clocks.total = 1234;
    place(AT, message(0, text("%LASTCLKS%")));
    ASSERT_TRUE(readDebugMessage(AT, clocks, got));
    EXPECT_EQ(got, "234");
}

TEST(DebugMessages, WhatIsNoMessage) {
    // The displacement must cover at least the 4 bytes of signature and type, and 4 more for a
    // pointer. In the fifth row 6 - 4 leaves only 2 pointer bytes.
    const std::vector<std::vector<uint8_t>> cases = {
        {0x52, 0x00},                                          // LD D,D alone
        {0x52, 0x18, 0x08, 0x64, 0x65, 0x00, 0x00},            // another signature
        {0x52, 0x18, 0x02, 0x64, 0x64, 0x00, 0x00},            // a JR that lands inside the header
        {0x52, 0x18, 0xFE, 0x64, 0x64, 0x00, 0x00},            // a JR backwards
        {0x52, 0x18, 0x06, 0x64, 0x64, 0x01, 0x00, 0x00},      // a pointer cut short
        {0x52, 0x18, 0x06, 0x64, 0x64, 0x02, 0x00, 'x', 'y'},  // a type nobody defines
    };
    for (const auto& bytes : cases) {
        startMachine();
        place(AT, bytes);
        MessageClocks clocks;
        std::string got;
        EXPECT_FALSE(readDebugMessage(AT, clocks, got)) << got;
    }
}

TEST(TraceLines, RegistersBytesAndInstruction) {
    startMachine();
    Machine& s = machine;
    s.A = 0x01, s.B = 0x00, s.C = 0x13, s.D = 0x00, s.E = 0xD8, s.H = 0x01, s.L = 0x4D;
    s.flagZ = 1, s.flagN = 0, s.flagH = 1, s.flagC = 1;
    s.SP = 0xFFFE;
    place(0x0100, {0x00, 0xC3, 0x13, 0x02});
    char line[TRACE_LINE_SIZE];
    // The address comes from the argument, since the test never sets the PC register. PCMEM shows
    // the four bytes from there on. The returned length includes the newline but no terminator.
    size_t n = formatTraceLine(traceRecord(0x0100), false, nullptr, line);
    EXPECT_EQ(std::string(line, n),
              "A:01 F:B0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0100 PCMEM:00,C3,13,02\n");
    // The bytes C3 13 02 are JP 0x0213, low byte first, so the operand matches this entry and
    // prints as the name.
    const AddressNames names = {{0x0213, "start"}};
    n = formatTraceLine(traceRecord(0x0101), true, &names, line);
    EXPECT_EQ(std::string(line, n),
              "A:01 F:B0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0101 PCMEM:C3,13,02,00 JP start\n");
}

TEST(TraceLines, OnlyTheLastAreKeptOldestFirst) {
    // With three lines kept, these counts cover a buffer not yet full, one overrun by a count that
    // is no multiple of three, and one overrun by an exact multiple.
    for (size_t traced : {2u, 5u, 6u}) {
        SCOPED_TRACE(traced);
        startMachine();
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        Trace trace;
        trace.file = file;
        trace.keepLast = 3;
        for (uint32_t pc = 0; pc < traced; ++pc) {
            traceInstruction(trace, 0x0200 + pc);
        }
        // The kept lines are read back only after this call, which has to leave the file open: the
        // test rewinds and closes it itself.
        ASSERT_TRUE(finishTrace(trace));
        std::rewind(file);
        std::string pcs;
        char line[TRACE_LINE_SIZE];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            // "PCMEM:" does not match "PC:", so this finds the register field and takes its four
            // hex digits.
            pcs += std::string(std::strstr(line, "PC:") + 3, 4) + " ";
        }
        std::fclose(file);
        std::string expected;
        // The comparison comes first because 2 - 3 would wrap around in size_t. For 5 traced, the
        // expected addresses are 0202, 0203 and 0204.
        for (size_t pc = traced > 3 ? traced - 3 : 0; pc < traced; ++pc) {
            char text[24];
            std::snprintf(text, sizeof text, "%04zX ", 0x200 + pc);
            expected += text;
        }
        EXPECT_EQ(pcs, expected);
    }
}

// Two calls of one function from the program, then a jump to itself: costs split between the
// program and the function, each call with its site and inclusive cost.
TEST(Profiler, CallsAndCosts) {
    startAt(0xC000, {0xCD, 0x10, 0xC0, 0xCD, 0x10, 0xC0, 0x18, 0xFE});  // CALL 0xC010 twice; JR to itself
    placeBytes(0xC010, {0x00, 0xC9});                                   // NOP; RET
    // Each CALL pushes its return address below this, in work RAM clear of the code.
    machine.SP = 0xDFFE;
    Profile profile;
    profile.counting = true;
    debugTools = DebugTools{};
    debugTools.profile = &profile;
    installDebugTools();
    executeWatched(30);  // CALL 5, NOP 1, RET 3, twice; then four JR of 3
    // The hooks and the global tools outlive this test but the profile is a local, so they are
    // detached before it goes out of scope.
    host.beforeInstruction = nullptr;
    host.afterInstruction = nullptr;
    host.watch.active = false;
    debugTools = DebugTools{};
    finishProfile(profile);

    EXPECT_EQ(profile.totalInstructions, 10u);
    EXPECT_EQ(profile.totalCycles, 30u);
    // The program's own share is two CALLs and four JRs: 2 * 5 + 4 * 3 = 22 cycles. Its inclusive
    // cost adds the function's 8.
    const FunctionCost& program = profile.functions[NO_FUNCTION];
    EXPECT_EQ(program.instructions, 6u);
    EXPECT_EQ(program.cycles, 22u);
    EXPECT_EQ(program.inclusiveCycles, 30u);
    // A CALL is charged to the caller and the RET to the function, so each call costs it 1 + 3 = 4
    // cycles.
    const FunctionCost& called = profile.functions[0xC010];
    EXPECT_EQ(called.calls, 2u);
    EXPECT_EQ(called.instructions, 4u);
    EXPECT_EQ(called.cycles, 8u);
    EXPECT_EQ(called.inclusiveCycles, 8u);
    // Arcs are keyed by the calling function and the address of the CALL, so the second call, from
    // 0xC003, is not counted here.
    const CallArc& first = profile.arcs[{NO_FUNCTION, 0xC000}][0xC010];
    EXPECT_EQ(first.count, 1u);
    EXPECT_EQ(first.cycles, 4u);
    EXPECT_EQ(profile.instructions[0xC006], 4u);
    EXPECT_EQ(profile.cycles[0xC006], 12u);
    EXPECT_TRUE(profile.stack.empty());
    // 0xC011 holds the RET, the last instruction executed in the function; the byte after it is
    // never reached.
    EXPECT_TRUE(profile.ran[0xC011]);
    EXPECT_FALSE(profile.ran[0xC012]);
}
