// The condition language of --until and --fail-if: parsing, symbol names, and what holds after a
// pass; and the symbol files the names come from.
#include "shell/condition/condition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/host.h"
#include "shell/state/saveState.h"
#include "testMachine.h"
#include "tests/shellTestFiles.h"

namespace {

// Follows conditions from text to verdict. parseCondition splits the text into terms,
// resolveConditionNames fills in addresses from a table that parseSymbols made, and
// watchConditionInstructions arms host.watch for the terms that ask whether an instruction ran.
// conditionHolds then judges the terms against the machine, the watch and the serial transcript,
// and conditionFindings words what was there instead. All three are global state, so tests set or
// clear what they rely on. The helper here parses text that must be valid and fails the running
// test if it is not.
Condition parsed(const std::string& text) {
    Condition condition;
    std::string error;
    EXPECT_TRUE(parseCondition(text, condition, error)) << text << ": " << error;
    return condition;
}

TEST(Condition, EveryFormOfTerm) {
    // One term as it should come out of the parser. Fields that its kind does not use are expected
    // at their defaults: 0, no bytes, REGISTER_A.
    struct Case {
        const char* text;
        TermKind kind;
        uint32_t address;
        std::vector<uint8_t> bytes;
        int32_t still;
        ConditionRegister reg;
        uint32_t value;
    };
    // Bytes and register values are hexadecimal with or without 0x, while still counts in decimal,
    // here up to the largest int32_t. Case matters: PC=0x150 compares the register, pc=0x0150 asks
    // whether the instruction at that address ran. 0xFFFE=1,2 is the last place where two bytes
    // fit, the second landing on 0xFFFF.
    const Case cases[] = {
        {"0xA000=0x00", TERM_BYTES, 0xA000, {0x00}, 0, REGISTER_A, 0},
        {"0xA001=DE,B0,61", TERM_BYTES, 0xA001, {0xDE, 0xB0, 0x61}, 0, REGISTER_A, 0},
        {"0Xc0=0xff,1,0Xa", TERM_BYTES, 0xC0, {0xFF, 0x01, 0x0A}, 0, REGISTER_A, 0},
        {"0xFFFF=7", TERM_BYTES, 0xFFFF, {0x07}, 0, REGISTER_A, 0},
        {"0xFFFE=1,2", TERM_BYTES, 0xFFFE, {0x01, 0x02}, 0, REGISTER_A, 0},
        {"still=1", TERM_STILL, 0, {}, 1, REGISTER_A, 0},
        {"still=2147483647", TERM_STILL, 0, {}, 2147483647, REGISTER_A, 0},
        {"A=3", TERM_REGISTER, 0, {}, 0, REGISTER_A, 0x03},
        {"L=0x22", TERM_REGISTER, 0, {}, 0, REGISTER_L, 0x22},
        {"SP=FFFE", TERM_REGISTER, 0, {}, 0, REGISTER_SP, 0xFFFE},
        {"PC=0x150", TERM_REGISTER, 0, {}, 0, REGISTER_PC, 0x0150},
        {"flagZ=1", TERM_REGISTER, 0, {}, 0, REGISTER_FLAG_Z, 1},
        {"flagC=0", TERM_REGISTER, 0, {}, 0, REGISTER_FLAG_C, 0},
        {"pc=0x0150", TERM_RAN, 0x0150, {}, 0, REGISTER_A, 0},
        {"ldbb", TERM_LDBB, 0, {}, 0, REGISTER_A, 0},
    };
    for (const Case& c : cases) {
        Condition condition = parsed(c.text);
        ASSERT_EQ(condition.terms.size(), 1u) << c.text;
        const ConditionTerm& term = condition.terms[0];
        EXPECT_EQ(term.kind, c.kind) << c.text;
        EXPECT_EQ(term.address, c.address) << c.text;
        EXPECT_EQ(term.bytes, c.bytes) << c.text;
        EXPECT_EQ(term.stillPasses, c.still) << c.text;
        EXPECT_EQ(term.reg, c.reg) << c.text;
        EXPECT_EQ(term.value, c.value) << c.text;
        // A numeric address needs no symbol file, so these terms are complete straight after
        // parsing.
        EXPECT_TRUE(term.resolved) << c.text;
    }

    // Terms add up; a piece without '=' continues the bytes before it.
    Condition fibonacci = parsed("B=03,C=05,D=08,E=0D,H=15,L=22");
    // Each piece with its own '=' opens a new term. The values are hexadecimal: H=15 is 21 and
    // L=22 is 34, which continue 3, 5, 8, 13.
    ASSERT_EQ(fibonacci.terms.size(), 6u);
    EXPECT_EQ(fibonacci.terms[5].reg, REGISTER_L);
    EXPECT_EQ(fibonacci.terms[5].value, 0x22u);
    // DE is also a register pair, but without an '=' it is read as the byte 0xDE. ldbb has no '='
    // either, yet it is a word of the language and starts its own term, which makes three terms in
    // all.
    Condition mixed = parsed("0xA000=00,DE,B0,ldbb,pc=0x0200");
    ASSERT_EQ(mixed.terms.size(), 3u);
    EXPECT_EQ(mixed.terms[0].bytes, (std::vector<uint8_t>{0x00, 0xDE, 0xB0}));
    EXPECT_EQ(mixed.terms[1].kind, TERM_LDBB);
    EXPECT_EQ(mixed.terms[2].address, 0x0200u);
}

TEST(Condition, MalformedConditionsSayWhy) {
    // Among the limits tried: 100 is hexadecimal and too big for a byte, the second byte of
    // 0xFFFF=1,2 would lie past the last address, and spaces are not skipped. Only bytes at an
    // address can be continued after a comma, so B=03,05 and ldbb,00 are refused. An address needs
    // its 0x: A000=00 and 1234=00 do not count as one.
    const char* bad[] = {"",           "0xA000",
                         "0xA000=",    "0xA000=100",
                         "0xA000=0x",  "0xA000=1,",
                         "0x=1",       "0x10000=1",
                         "0xFFFF=1,2", "0xA000=G1",
                         "0xA000=-1",  "still=0",
                         "still=",     "still=-1",
                         "still=3x",   "0xA000==1",
                         "0xA000=1 ",  " 0xA000=1",
                         "A000=00",    "1234=00",
                         "B=100",      "B=",
                         "SP=10000",   "flagZ=2",
                         "flagZ=01",   "pc=",
                         "pc=0x10000", "pc=12",
                         "ldbb=1",     "B=03,,C=05",
                         "B=03,05",    "still=1,00",
                         "ldbb,00",    "name with space=00"};
    for (const char* text : bad) {
        Condition condition;
        std::string error;
        bool accepted = parseCondition(text, condition, error);
        // A name is resolved later: without a symbol file it is refused there.
        if (accepted) {
            accepted = resolveConditionNames(condition, nullptr, error);
        }
        EXPECT_FALSE(accepted) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// F, or a register in another case, is no register of the conditions: the message names the
// register, not its value.
TEST(Condition, AMisspeltRegisterIsBlamedAsARegister) {
    // HL and SP are registers in capitals only, and F can be reached only as part of AF or flag by
    // flag. The refusal must come from the parser itself, before any symbol file is asked.
    for (const char* text : {"F=0100", "hl=C000", "sp=FFFE"}) {
        Condition condition;
        std::string error;
        EXPECT_FALSE(parseCondition(text, condition, error)) << text;
        const std::string name = std::string(text).substr(0, std::string(text).find('='));
        EXPECT_NE(error.find("'" + name + "' is not a register here"), std::string::npos) << error;
    }
}

// Comparisons, masks, alternatives, register pairs and I/O registers by name, against one machine.
TEST(Condition, ComparingTerms) {
    startMachine();
    Machine& m = machine;
    m.memory[0xA000] = 0x80;
    // Stored straight into memory, because writeByte to LY would reset it to 0 instead of keeping
    // 0x90.
    m.memory[LY] = 0x90;
    m.memory[STAT] = 0x85;
    m.A = 0x42, m.B = 0x03, m.C = 0x05, m.D = 0x08, m.E = 0x0D, m.H = 0xC0, m.L = 0x00;
    // Z and H set give the low byte of AF as 0x80 + 0x20 = 0xA0, so with A = 0x42 the pair reads
    // 0x42A0.
    m.flagZ = 1, m.flagN = 0, m.flagH = 1, m.flagC = 0;
    m.SP = 0xFFFE;
    // With '=' one matching alternative is enough; with '!=' none may match, so 0xA000!=00|80
    // fails on the stored 0x80. A mask is applied before the comparison: 0x80 & 0x7F is 0, and
    // STAT's 0x85 & 3 is 1. '<' and '>' are strict, so 0x80 is not below 80. Pairs put the first
    // register in the high byte, and DE=80D means 0x080D.
    const std::pair<const char*, bool> cases[] = {
        {"0xA000=00|80", true},   {"0xA000=00|01", false},  {"0xA000!=00|80", false},
        {"0xA000!=00", true},     {"0xA000&0x7F=00", true}, {"0xA000&7F!=00", false},
        {"0xA000>7F", true},      {"0xA000<80", false},     {"0xA000<0x81", true},
        {"A<43", true},           {"A>42", false},          {"A=41|42|43", true},
        {"BC=0305", true},        {"DE=80D", true},         {"HL=C000", true},
        {"HL&0xFF00=C000", true}, {"AF=42A0", true},        {"AF&F0=A0", true},
        {"SP!=FFFE", false},      {"SP>FFFD", true},        {"LY=90", true},
        {"LY>8F,LY<91", true},    {"STAT&3=1", true},       {"STAT&0x03!=1", false},
        {"flagZ=0|1", true},      {"flagC!=0", false},      {"0xA000=80,0xA000&0F=0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conditionHolds(parsed(c.first), 0), c.second) << c.first;
    }
    // Findings show a pair as four digits, and an I/O register by its address rather than by the
    // name the condition used.
    EXPECT_EQ(conditionFindings(parsed("AF=0000,BC=0,LY=0"), 0),
              "AF held 0x42A0; BC held 0x0305; 0xFF44 held 90");
}

// serial~TEXT holds once the bytes sent so far contain TEXT, however they arrive; its escapes.
TEST(Condition, SerialText) {
    // The transcript is global and outlives any one condition, so it is emptied before the test
    // and again at its end.
    clearSerialTranscript();
    const Condition passed = parsed("serial~Passed");
    const Condition line = parsed("serial~ok\\n\\x41\\,\\\\");
    EXPECT_FALSE(conditionHolds(passed, 0));
    for (const char* piece : {"Test 1: Pa", "s", "s"}) {
        for (const char* c = piece; *c != '\0'; ++c) {
            noteSerialByte(static_cast<uint8_t>(*c));
        }
    }
    EXPECT_FALSE(conditionHolds(passed, 0));  // "Pass" so far, in three pieces
    for (char c : std::string("ed")) {
        noteSerialByte(static_cast<uint8_t>(c));
    }
    EXPECT_TRUE(conditionHolds(passed, 0));
    EXPECT_FALSE(conditionHolds(line, 0));
    for (char c : std::string("ok\nA,\\")) {
        noteSerialByte(static_cast<uint8_t>(c));
    }
    EXPECT_TRUE(conditionHolds(line, 0));
    EXPECT_EQ(line.terms[0].serialText, "ok\nA,\\");
    clearSerialTranscript();
}

TEST(Condition, MalformedNewFormsSayWhy) {
    // Here '<' takes no alternatives and '!=' no list of bytes. \q is no escape, \x needs two
    // digits, and a text may not end in a lone backslash. A range must have both ends and may not
    // run backwards. Each alternative is checked for itself, so flagZ=2|1 fails although 1 is
    // valid, and LY=100 is too big for a byte.
    const char* bad[] = {"0xA000<1|2",  "A&=1",        "A&G=1",   "serial~",        "serial~\\q",
                         "serial~\\x4", "serial~ab\\", "write=",  "write=0x10-0x5", "write=0xC000-",
                         "read=a b",    "pc!=0x100",   "still>3", "0xA000=1|",      "0xA000!=1,2",
                         "BC=10000",    "flagZ=2|1",   "A=1|G",   "write!=0xC000",  "LY=100"};
    for (const char* text : bad) {
        Condition condition;
        std::string error;
        bool accepted = parseCondition(text, condition, error);
        if (accepted) {
            accepted = resolveConditionNames(condition, nullptr, error);
        }
        EXPECT_FALSE(accepted) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// C programs: SDCC names wResult's symbol _wResult, and the message says so.
TEST(Condition, AMissingNameSuggestsItsCName) {
    SymbolTable symbols;
    std::string error;
    ASSERT_TRUE(parseSymbols("DEF _wResult 0xC0A0\nDEF _main 0x150\n", symbols, error)) << error;
    // Parsing accepts an unknown name, since only the symbol table can tell whether it exists; the
    // refusal comes from resolveConditionNames.
    Condition condition = parsed("wResult=00");
    EXPECT_FALSE(resolveConditionNames(condition, &symbols, error));
    EXPECT_NE(error.find("did you mean '_wResult'"), std::string::npos) << error;
    // The table has no _wOther, so the message must not suggest one.
    Condition other = parsed("wOther=00");
    EXPECT_FALSE(resolveConditionNames(other, &symbols, error));
    EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
    // The order of the ends is known only once both names have addresses: 0xC0A0 to 0x0150 runs
    // backwards, which the parser could not see.
    Condition range = parsed("write=_wResult-_main");
    EXPECT_FALSE(resolveConditionNames(range, &symbols, error));  // ends before it starts
    Condition good = parsed("write=_main-_wResult,_wResult=00");
    ASSERT_TRUE(resolveConditionNames(good, &symbols, error)) << error;
    EXPECT_EQ(good.terms[0].address, 0x150u);
    EXPECT_EQ(good.terms[0].lastAddress, 0xC0A0u);
}

// The forms table is what --help and the docs show: every form in each, and docs/ci.md holds the
// table exactly as it is made.
TEST(Condition, OneTableOfForms) {
    // Read from the source tree, so the test needs that folder to be present when it runs.
    const std::vector<uint8_t> bytes = readFile(PELMORA_SOURCE_DIR "/docs/ci.md");
    ASSERT_FALSE(bytes.empty()) << "cannot read docs/ci.md";
    const std::string docs(bytes.begin(), bytes.end());
    const std::string start = "<!-- condition-table -->\n";
    const size_t from = docs.find(start);
    const size_t to = docs.find("<!-- end of condition-table -->");
    // Both markers must be found before the arithmetic below, which would otherwise work with
    // npos. The table lies between them: with the 25-character start marker at 100 and the end
    // marker at 400, it is the 275 characters from 125.
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(docs.substr(from + start.size(), to - from - start.size()), conditionMarkdown())
        << "docs/ci.md's table is not the one conditionMarkdown() makes";

    const std::string help = conditionHelpText("  ");
    for (size_t i = 0; i < conditionFormCount; ++i) {
        EXPECT_NE(help.find(conditionForms[i].form), std::string::npos) << conditionForms[i].form;
    }
    for (size_t i = 0; i < ioRegisterNameCount; ++i) {
        EXPECT_TRUE(isConditionWord(ioRegisterNames[i].name));
    }
}

TEST(Condition, NamesComeFromTheSymbolFile) {
    SymbolTable symbols;
    std::string error;
    // The number before the colon is the bank, and it is not kept: 01:4000 yields the address
    // 0x4000.
    ASSERT_TRUE(parseSymbols("; RGBDS\n00:C0A0 wResult\n01:4000 Bank1Start\n00:FFFF top\n", symbols, error))
        << error;

    Condition condition = parsed("wResult=00,DE,pc=Bank1Start");
    // The name is still pending after parsing; address holds nothing usable until
    // resolveConditionNames has succeeded.
    EXPECT_FALSE(condition.terms[0].resolved);
    ASSERT_TRUE(resolveConditionNames(condition, &symbols, error)) << error;
    EXPECT_EQ(condition.terms[0].address, 0xC0A0u);
    EXPECT_EQ(condition.terms[1].address, 0x4000u);

    // The second one is a known name, but top lies at 0xFFFF, so its second byte would fall past
    // the last address. That limit can be checked only after the name has its address.
    const char* refused[] = {"wResultt=00", "top=1,2", "pc=missing"};
    for (const char* text : refused) {
        Condition other = parsed(text);
        EXPECT_FALSE(resolveConditionNames(other, &symbols, error)) << text;
    }
    // Without any table the message points the user to the option that supplies one.
    Condition unnamed = parsed("wResult=00");
    EXPECT_FALSE(resolveConditionNames(unnamed, nullptr, error));
    EXPECT_NE(error.find("--symbols"), std::string::npos) << error;
}

TEST(Symbols, BothFileFormats) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, uint32_t>> symbols;
    };
    // The 12 of l__DATA has no 0x and is read as decimal, unlike the values in a condition. Lines
    // that define no symbol, such as LOAD and [labels], are passed over without an error.
    const Case cases[] = {
        // SDCC's NoICE file: the bank above bit 16 is dropped.
        {"LOAD game.ihx\nDEF _main 0x150\nDEF _wResult 0xC0A0\nDEF _far 0x24000\nDEF l__DATA 12\n",
         {{"_main", 0x0150}, {"_wResult", 0xC0A0}, {"_far", 0x4000}, {"l__DATA", 12}}},
        // RGBDS: comments, section lines and CRLF line ends; the first of a name twice stays.
        {"; File generated by rgblink\r\n00:0150 Main\r\n02:4A10 Level.data ; comment\r\n[labels]\r\n"
         "00:0200 Main\r\n",
         {{"Main", 0x0150}, {"Level.data", 0x4A10}}},
    };
    for (const Case& c : cases) {
        SymbolTable table;
        std::string error;
        ASSERT_TRUE(parseSymbols(c.text, table, error)) << c.text << ": " << error;
        // The count shows up lines wrongly taken as symbols, which looking up the expected names
        // alone would miss.
        EXPECT_EQ(table.address.size(), c.symbols.size()) << c.text;
        for (const auto& symbol : c.symbols) {
            EXPECT_EQ(table.address[symbol.first], symbol.second) << symbol.first;
        }
    }
    // What is passed over is said: a name again with another address (again with the same one is
    // harmless), and symbols a condition can never name.
    SymbolTable warned;
    std::string why;
    ASSERT_TRUE(
        parseSymbols("00:0150 Main\n00:0150 Main\n00:0160 Main\nDEF SP 0xC000\nDEF pc 0x150\n"
                     "DEF sp 0xC000\n",
                     warned, why));
    EXPECT_EQ(
        warned.warnings,
        (std::vector<std::string>{
            "line 3: the symbol 'Main' is given again, as 0x0160: the first, 0x0150 on line 1, is kept",
            "line 4: the symbol 'SP' has the name of a register or a condition word: a condition 'SP=...' "
            "means that, not this symbol (pc=SP still names it)",
            "line 5: the symbol 'pc' has the name of a register or a condition word: a condition 'pc=...' "
            "means that, not this symbol (pc=pc still names it)"}));
    // A text that yields no symbol is an error, whether it is empty or its lines cannot be read.
    for (const char* text : {"", "\n\n", "DEF main\n", "00:XYZ0 main\n", "garbage here and there\n"}) {
        SymbolTable table;
        std::string error;
        EXPECT_FALSE(parseSymbols(text, table, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(Condition, WhatHoldsAfterAPass) {
    startMachine();
    machine.memory[0xC0A0] = 0x00;
    machine.memory[0xC0A1] = 0xDE;
    machine.B = 0x03;
    machine.PC = 0x10150;  // compared as the 16-bit address 0x0150
    machine.SP = 0xFFFE;
    machine.flagZ = 1;
    std::string error;
    std::vector<Condition> conditions = {parsed("0xC0A0=00,DE"), parsed("B=03,PC=150,SP=FFFE,flagZ=1"),
                                         parsed("pc=0x0200"), parsed("ldbb"), parsed("still=3")};
    ASSERT_TRUE(watchConditionInstructions(conditions, error)) << error;
    EXPECT_TRUE(host.watch.active);
    EXPECT_TRUE(host.watch.ldbb);
    // Only pc=0x0200 needs an address watched; PC=150 in the second condition compares the
    // register, and ldbb has a flag of its own.
    ASSERT_EQ(host.watch.addressCount, 1);

    EXPECT_TRUE(conditionHolds(conditions[0], 0));
    EXPECT_TRUE(conditionHolds(conditions[1], 0));
    EXPECT_FALSE(conditionHolds(conditions[2], 0));
    EXPECT_FALSE(conditionHolds(conditions[3], 0));
    // The second argument is how many passes the picture has stood still: 2 is too few for
    // still=3, and 3 is just enough.
    EXPECT_FALSE(conditionHolds(conditions[4], 2));
    EXPECT_TRUE(conditionHolds(conditions[4], 3));
    // Sets by hand the marks that say an instruction ran, as no program runs in this test. Index 0
    // is 0x0200, the only address watched.
    host.watch.addressRan[0] = true;
    host.watch.ldbbRan = true;
    EXPECT_TRUE(conditionHolds(conditions[2], 0));
    EXPECT_TRUE(conditionHolds(conditions[3], 0));
    // Clears the marks of what ran, so that the two conditions stop holding until their
    // instructions run again.
    clearWatchedInstructions();
    EXPECT_FALSE(conditionHolds(conditions[2], 0));
    EXPECT_FALSE(conditionHolds(conditions[3], 0));

    // Changes just the second byte, so a comparison that stopped after the first would still hold.
    machine.memory[0xC0A1] = 0xDF;
    machine.B = 0x04;
    EXPECT_FALSE(conditionHolds(conditions[0], 0));
    EXPECT_FALSE(conditionHolds(conditions[1], 0));
    EXPECT_EQ(conditionFindings(conditions[0], 0), "0xC0A0 held 00,DF");
    // Terms that hold are reported as well as those that fail: flagZ is listed with its 1. PC is
    // shown cut to 16 bits, 0x0150 for 0x10150. The last two did not run because their marks were
    // cleared above.
    EXPECT_EQ(conditionFindings(parsed("B=03,PC=150,flagZ=1,pc=0x0200,ldbb"), 0),
              "B held 0x04; PC held 0x0150; flagZ held 1; an instruction at 0x0200 did not run; LD B,B did "
              "not run");

    // Conditions that watch no instruction leave the watch off.
    ASSERT_TRUE(watchConditionInstructions({parsed("B=03")}, error));
    EXPECT_FALSE(host.watch.active);
    std::vector<Condition> many;
    // The <= adds one condition more than can be watched. The addresses, 0x1000, 0x1001 and so on,
    // all differ, so the limit is reached even if repeated addresses were to share a place.
    for (int i = 0; i <= MAX_WATCHED_ADDRESSES; ++i) {
        many.push_back(parsed("pc=0x" + std::to_string(1000 + i)));
    }
    EXPECT_FALSE(watchConditionInstructions(many, error));
}

// The watch is the host's, like the serial hook: a state neither keeps it nor replaces it.
TEST(Condition, AStateLeavesTheWatchAlone) {
    startMachine();
    std::string error;
    ASSERT_TRUE(watchConditionInstructions({parsed("pc=0x0150,ldbb")}, error)) << error;
    MachineState state;
    const std::vector<uint8_t> picture(160 * 144, 255);
    // The state is captured while the watch is armed and restored at once; the checks that follow
    // find the same two flags and the same address.
    captureState(RomIdentity{}, picture.data(), 160, 255, state);
    restoreState(state);
    EXPECT_TRUE(host.watch.active);
    EXPECT_TRUE(host.watch.ldbb);
    EXPECT_EQ(host.watch.address[0], 0x0150u);
    // Nothing above turns the watch off, and host is global, so it is reset here to keep it from
    // reaching later tests.
    host.watch = InstructionWatch{};
}

}  // namespace
