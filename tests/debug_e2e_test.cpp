// pelmora-headless's debugging tools run as a program on small ROMs of ours: debug messages, the
// instruction trace, the profile and coverage.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/headlessRun.h"
#include "tests/romBuilder.h"

namespace {

std::string textOf(const std::string& path) {
    std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// LD D,D; JR over the message; the signature; the type; the payload.
std::vector<uint8_t> message(uint16_t type, const std::string& payload) {
    std::vector<uint8_t> bytes = {0x52,
                                  0x18,
                                  static_cast<uint8_t>(4 + payload.size()),
                                  0x64,
                                  0x64,
                                  static_cast<uint8_t>(type),
                                  static_cast<uint8_t>(type >> 8)};
    for (char c : payload) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    return bytes;
}

class DebugRun : public ::testing::Test {
   protected:
    std::string rom(const std::vector<uint8_t>& bytes) {
        std::string path = files.file("game.gb");
        writeFile(path, bytes);
        return path;
    }
    std::string out(const std::string& name) {
        return files.file(name);
    }
    TempFolder files;
};

}  // namespace

TEST_F(DebugRun, MessagesGoToStandardErrorTheFileAndTheReport) {
    std::vector<uint8_t> code = {0x3E, 0x42};  // LD A,0x42
    for (uint8_t b : message(0, "A is %A%")) {
        code.push_back(b);
    }
    for (uint8_t b : message(1, std::string("\x00\x02\x00\x00", 4))) {  // the text at 0x0200
        code.push_back(b);
    }
    code.insert(code.end(), {0x18, 0xFE});  // JR to itself: each message once
    std::vector<uint8_t> bytes = blankRom("MESSAGES");
    placeBytes(bytes, 0x100, JUMP_OVER_HEADER);
    placeBytes(bytes, 0x150, code);
    placeBytes(bytes, 0x200, {'p', 'o', 'i', 'n', 't', 'e', 'd', 0});
    const std::string game = rom(bytes);

    HeadlessResult run = runHeadless({game, "--quiet", "--frames", "3", "--messages", out("messages.txt"),
                                      "--report", out("report.json")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pelmora: message: A is 42\npelmora: message: pointed\n");
    EXPECT_EQ(textOf(out("messages.txt")), "A is 42\npointed\n");
    EXPECT_NE(textOf(out("report.json")).find("\"messages\": 2,"), std::string::npos)
        << textOf(out("report.json"));

    // Off unless asked: the same run says nothing and the report has no count.
    run = runHeadless({game, "--quiet", "--frames", "3", "--report", out("report.json")});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(textOf(out("report.json")).find("messages"), std::string::npos);
}

// NOP; JP 0x0150; LD B,2; DEC B; JR NZ back; JR to itself.
TEST_F(DebugRun, TraceLinesFromThePowerOnState) {
    std::vector<uint8_t> bytes = blankRom("TRACE");
    placeBytes(bytes, 0x100, JUMP_OVER_HEADER);
    placeBytes(bytes, 0x150, {0x06, 0x02, 0x05, 0x20, 0xFD, 0x18, 0xFE});
    const std::string game = rom(bytes);
    HeadlessResult run = runHeadless(
        {game, "--quiet", "--frames", "1", "--trace", out("trace.txt"), "--trace-format", "disassembly"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = linesOf(textOf(out("trace.txt")));
    ASSERT_GE(lines.size(), 9u);
    const std::vector<std::string> expected = {
        "A:01 F:B0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0100 PCMEM:00,C3,50,01 NOP",
        "A:01 F:B0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0101 PCMEM:C3,50,01,00 JP 0x0150",
        "A:01 F:B0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0150 PCMEM:06,02,05,20 LD B,0x02",
        "A:01 F:B0 B:02 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0152 PCMEM:05,20,FD,18 DEC B",
        "A:01 F:50 B:01 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0153 PCMEM:20,FD,18,FE JR NZ,0x0152",
        "A:01 F:50 B:01 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0152 PCMEM:05,20,FD,18 DEC B",
        "A:01 F:D0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0153 PCMEM:20,FD,18,FE JR NZ,0x0152",
        "A:01 F:D0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0155 PCMEM:18,FE,00,00 JR 0x0155",
        "A:01 F:D0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0155 PCMEM:18,FE,00,00 JR 0x0155",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]);
    }

    // Started by a condition: the first line is the instruction at which it holds.
    run = runHeadless({game, "--quiet", "--frames", "1", "--trace", out("from.txt"), "--trace-from", "B=01"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesOf(textOf(out("from.txt"))).front(), expected[4].substr(0, expected[4].rfind(" JR")));
}

TEST_F(DebugRun, TraceLastAfterAFailingCondition) {
    // LD A,0x01; LD (0xC000),A; JR to itself.
    std::vector<uint8_t> bytes = blankRom("FAILING");
    placeBytes(bytes, 0x100, JUMP_OVER_HEADER);
    placeBytes(bytes, 0x150, {0x3E, 0x01, 0xEA, 0x00, 0xC0, 0x18, 0xFE});
    HeadlessResult run = runHeadless({rom(bytes), "--quiet", "--frames", "10", "--fail-if", "0xC000=01",
                                      "--trace", out("trace.txt"), "--trace-last", "3"});
    EXPECT_EQ(run.status, 5) << run.err;
    const std::vector<std::string> lines = linesOf(textOf(out("trace.txt")));
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_NE(line.find("PC:0155 PCMEM:18,FE"), std::string::npos) << line;
    }
}

TEST_F(DebugRun, BadDebugOptionsAreBadUsage) {
    const std::string game = rom(blankRom("USAGE"));
    const std::vector<std::vector<std::string>> cases = {
        {"--trace-last", "5"},
        {"--trace", out("t.txt"), "--trace-last", "0"},
        {"--trace", out("t.txt"), "--trace-last", "10000001"},
        {"--trace", out("t.txt"), "--trace-format", "fancy"},
        {"--trace", out("t.txt"), "--trace-from", "Q=1"},
        {"--trace", out("t.txt"), "--trace-from", "nowhere=01"},
        {"--profile", out("same"), "--coverage", out("same")},
    };
    for (const auto& args : cases) {
        std::vector<std::string> all = {game};
        all.insert(all.end(), args.begin(), args.end());
        HeadlessResult run = runHeadless(all);
        EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
        EXPECT_NE(run.err.find("pelmora-headless: "), std::string::npos);
    }
}

// main calls Twice two times; Unused never runs.
TEST_F(DebugRun, ProfileCallgrindAndCoverage) {
    std::vector<uint8_t> bytes = blankRom("PROFILE");
    placeBytes(bytes, 0x100, JUMP_OVER_HEADER);
    placeBytes(bytes, 0x150, {0xCD, 0x60, 0x01, 0xCD, 0x60, 0x01, 0x18, 0xFE});  // main
    placeBytes(bytes, 0x160, {0x00, 0xC9});                                      // Twice
    placeBytes(bytes, 0x170, {0x00, 0xC9});                                      // Unused
    const std::string game = rom(bytes);
    writeFile(out("game.sym"), std::vector<uint8_t>{});
    const std::string symbols = "00:0150 main\n00:0160 Twice\n00:0170 Unused\n";
    writeFile(out("game.sym"), std::vector<uint8_t>(symbols.begin(), symbols.end()));
    HeadlessResult run = runHeadless({game, "--quiet", "--frames", "1", "--symbols", out("game.sym"),
                                      "--profile", out("profile.txt"), "--callgrind", out("callgrind.out"),
                                      "--coverage", out("coverage.txt")});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string profile = textOf(out("profile.txt"));
    // Twice: 2 calls, NOP and RET each time: 4 instructions of 4 cycles, exclusive and inclusive.
    EXPECT_NE(profile.find("           8   0.01            8   0.01            4        2  Twice\n"),
              std::string::npos)
        << profile;
    const std::string coverage = textOf(out("coverage.txt"));
    EXPECT_NE(coverage.find("0x0100-0x0103\n0x0150-0x0157\n0x0160-0x0161\n"), std::string::npos) << coverage;
    EXPECT_NE(coverage.find("Twice 0x0160 2/16 12.5%\n"), std::string::npos) << coverage;
    EXPECT_NE(coverage.find("Unused 0x0170 0/"), std::string::npos) << coverage;

    // callgrind_annotate (valgrind's) reads the callgrind file back, calls and inclusive costs.
    if (std::system("command -v callgrind_annotate > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no callgrind_annotate";
    }
    const std::string command = "callgrind_annotate --inclusive=yes '" + out("callgrind.out") + "' 2>&1";
    FILE* annotate = popen(command.c_str(), "r");
    ASSERT_NE(annotate, nullptr);
    std::string shown;
    char line[512];
    while (std::fgets(line, sizeof line, annotate) != nullptr) {
        shown += line;
    }
    EXPECT_EQ(pclose(annotate), 0) << shown;
    EXPECT_EQ(shown.find("WARNING"), std::string::npos) << shown;
    EXPECT_NE(shown.find("game.gb:Twice"), std::string::npos) << shown;
    EXPECT_NE(shown.find("game.gb:(program)"), std::string::npos) << shown;
}

// The profile alone is counted by the instruction loop that shows each instruction to it, with the
// waiting loops' passes added at once; with debug messages on it sees every instruction one at a
// time. Both write the same files, here for a waiting loop that calls a function on every pass, a
// HALT and a VBlank handler.
TEST_F(DebugRun, ProfileCountedInTheLoopAsOneInstructionAtATime) {
    std::vector<uint8_t> bytes = blankRom("COUNTED");
    placeBytes(bytes, 0x040, {0xFA, 0x00, 0xC1, 0x3C, 0xEA, 0x00, 0xC1, 0xD9});  // count the frames; RETI
    placeBytes(bytes, 0x100, JUMP_OVER_HEADER);
    placeBytes(bytes, 0x150, {0x3E, 0x01, 0xE0, 0xFF, 0xFB, 0xC3, 0x60, 0x01});  // IE = VBlank; EI; JP main
    placeBytes(bytes, 0x160,
               {0xCD, 0x80, 0x01,                  // main: CALL 0x0180
                0xCD, 0x82, 0x01,                  // 0x0163: CALL 0x0182, waiting for the count to move
                0xFA, 0x00, 0xC1,                  // LD A,(0xC100)
                0xB8,                              // CP B
                0x28, 0xF7,                        // JR Z,0x0163
                0x47,                              // LD B,A
                0x76,                              // HALT
                0x18, 0xF0});                      // JR main
    placeBytes(bytes, 0x180, {0x0C, 0xC9, 0xC9});  // INC C; RET, and RET
    const std::string game = rom(bytes);
    std::string written[2][3];
    for (int everyInstruction : {0, 1}) {
        std::vector<std::string> args = {
            game,         "--quiet",          "--frames",    "30",
            "--profile",  out("profile.txt"), "--callgrind", out("callgrind.out"),
            "--coverage", out("coverage.txt")};
        if (everyInstruction == 1) {
            args.insert(args.end(), {"--messages", out("messages.txt")});
        }
        HeadlessResult run = runHeadless(args);
        ASSERT_EQ(run.status, 0) << run.err;
        written[everyInstruction][0] = textOf(out("profile.txt"));
        written[everyInstruction][1] = textOf(out("callgrind.out"));
        written[everyInstruction][2] = textOf(out("coverage.txt"));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(written[0][i], written[1][i]);
    }
    EXPECT_NE(written[0][0].find("0x0182"), std::string::npos) << written[0][0];
}

// Coverage alone runs on the break map, each address leaving it once marked; with debug messages on
// every instruction is looked at. Both mark the same bytes, here in the switchable bank, where two
// banks hold instructions of other lengths at the same addresses, and where an instruction
// switches away the bank it stands in (its own length counts, not that of the byte switched in).
TEST_F(DebugRun, CoverageOfSwitchedBanks) {
    std::vector<uint8_t> bytes = blankRom("BANKS", 1, 0x10000, 0x01);
    placeBytes(bytes, 0x100, JUMP_OVER_HEADER);
    placeBytes(bytes, 0x150,
               {0x3E, 0x02, 0xEA, 0x00, 0x20,                         // LD A,2; LD (0x2000),A: bank 2
                0xCD, 0x00, 0x40,                                     // CALL 0x4000
                0xCD, 0x10, 0x40,                                     // CALL 0x4010, which switches in bank 3
                0xCD, 0x00, 0x40,                                     // CALL 0x4000
                0x18, 0xFE});                                         // JR to itself
    placeBytes(bytes, 0x8000, {0x00, 0x00, 0x00, 0xC9});              // bank 2: NOP; NOP; NOP; RET
    placeBytes(bytes, 0x8010, {0x3E, 0x03, 0xEA, 0x00, 0x20});        // LD A,3; LD (0x2000),A
    placeBytes(bytes, 0xC000, {0x21, 0x00, 0x00, 0x3E, 0x00, 0xC9});  // bank 3: LD HL,0; LD A,0; RET
    placeBytes(bytes, 0xC015, {0xC9});                                // RET, after the switch
    const std::string game = rom(bytes);
    writeFile(out("continue"), {'c', 'o', 'n', 't', 'i', 'n', 'u', 'e', '\n'});
    const std::string input = out("continue");
    for (const char* way : {"coverage alone", "messages on", "under the debugger"}) {
        SCOPED_TRACE(way);
        std::vector<std::string> args = {game, "--quiet", "--frames", "3", "--coverage", out("coverage.txt")};
        HeadlessLimits limits;
        if (way[0] == 'm') {
            args.insert(args.end(), {"--messages", out("messages.txt")});
        } else if (way[0] == 'u') {
            args.push_back("--debug");
            limits.standardInput = input.c_str();
        }
        HeadlessResult run = runHeadless(args, limits);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string coverage = textOf(out("coverage.txt"));
        EXPECT_NE(coverage.find("0x0150-0x015F\n0x4000-0x4005\n0x4010-0x4015\n"), std::string::npos)
            << coverage;
    }
}

// The SDCC-built test ROM, disassembled with the symbol file its linker wrote: the program's names,
// not the linker's own area symbols.
TEST_F(DebugRun, DisassemblyOfAnSdccRomNamesItsSymbols) {
    const std::string game = std::string(TEST_ROM_DIR) + "/symbols.gb";
    const std::string symbols = std::string(TEST_ROM_DIR) + "/symbols.noi";
    if (readFile(game).empty()) {
        GTEST_SKIP() << "no SDCC: " << game << " was not built";
    }
    HeadlessResult run = runHeadless({game, "--quiet", "--frames", "5", "--symbols", symbols, "--trace",
                                      out("trace.txt"), "--trace-format", "disassembly"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trace = textOf(out("trace.txt"));
    for (const char* instruction :
         {"PC:0101 PCMEM:C3,50,01,FF JP start\n", "PC:0155 PCMEM:EA,00,C0,AF LD (wResult),A\n",
          "PC:0159 PCMEM:EA,01,C0,3E LD (wFrames),A\n", "PC:0182 PCMEM:18,FE,6F,6B JR done\n"}) {
        EXPECT_NE(trace.find(instruction), std::string::npos) << instruction;
    }
}

namespace {

// main: LD A,1; CALL sub; INC A; CALL sub; JR to itself. sub: CALL inner; LD (wValue),A; RET.
// inner: NOP; RET.
std::vector<uint8_t> callingRom() {
    std::vector<uint8_t> bytes = blankRom("CALLS");
    placeBytes(bytes, 0x100, JUMP_OVER_HEADER);
    placeBytes(bytes, 0x150, {0x3E, 0x01, 0xCD, 0x60, 0x01, 0x3C, 0xCD, 0x60, 0x01, 0x18, 0xFE});
    placeBytes(bytes, 0x160, {0xCD, 0x70, 0x01, 0xEA, 0x00, 0xC0, 0xC9});
    placeBytes(bytes, 0x170, {0x00, 0xC9});
    return bytes;
}

const char CALLING_SYMBOLS[] = "00:0150 main\n00:0160 sub\n00:0170 inner\n00:C000 wValue\n";

}  // namespace

// The debugger driven through standard input: each session's commands, and what must be printed,
// in this order.
TEST_F(DebugRun, DebuggerSessions) {
    const std::string game = rom(callingRom());
    const std::string symbols(CALLING_SYMBOLS);
    writeFile(out("game.sym"), std::vector<uint8_t>(symbols.begin(), symbols.end()));
    struct Session {
        const char* name;
        std::vector<std::string> args;
        const char* commands;
        std::vector<std::string> shown;
    };
    const std::vector<Session> sessions = {
        {"break at a symbol, backtrace inside a nested call, step, finish, next over a CALL",
         {},
         "break sub\ncontinue\nstep\nbacktrace\nstep\nfinish\nnext\ncontinue\nbreak main+0x2\nnext\n",
         {"stopped at 0x0100 before the first instruction", "1 break  0x0160 (sub), hit 0 times",
          "breakpoint 1 at 0x0160 (sub)\nstopped at 0x0160 (sub): CALL inner",
          "stopped at 0x0170 (inner): NOP",
          "#0  0x0170 (inner)\n#1  0x0160 (sub), called inner\n#2  0x0152 (main+2), called sub\n",
          "stopped at 0x0171 (inner+1): RET", "the call returned\nstopped at 0x0163 (sub+3): LD (wValue),A",
          "stopped at 0x0166 (sub+6): RET", "breakpoint 1 at 0x0160 (sub)",
          "2 break  0x0152 (main+2), hit 0 times"}},
        {"next runs a whole CALL",
         {},
         "step 2\nnext\nnext\nregs\n",
         {"stopped at 0x0150 (main): LD A,0x01", "stopped at 0x0152 (main+2): CALL sub",
          "stopped at 0x0155 (main+5): INC A", "A:01 F:B0"}},
        {"a write watchpoint stops at the writing instruction with the old and new value",
         {},
         "watch wValue\ncontinue\ncontinue\n",
         {"1 watch  write 0xC000 (wValue), hit 0 times",
          "watchpoint 1: 0xC000 (wValue) written 0x00 -> 0x01 by the instruction at 0x0163 (sub+3)\n"
          "stopped at 0x0166 (sub+6): RET",
          "watchpoint 1: 0xC000 (wValue) written 0x01 -> 0x02 by the instruction at 0x0163 (sub+3)"}},
        {"a conditional breakpoint",
         {},
         "break sub if A=02\ncontinue\nregs\ninfo breakpoints\n",
         {"breakpoint 1 at 0x0160 (sub)\nstopped at 0x0160 (sub): CALL inner", "A:02 ",
          "1 break  0x0160 (sub) if A=02, hit 1 time"}},
        {"set, then continue",
         {},
         "break sub\ncontinue\nset A = 7\nset wValue = 0x33\nx wValue 2\ndelete 1\nwatch write "
         "0xC000-0xC001\ncontinue\n",
         {"A = 0x07", "0xC000 (wValue) = 0x33", "0xC000: 33 00",
          "watchpoint 2: 0xC000 (wValue) written 0x33 -> 0x07 by the instruction at 0x0163 (sub+3)"}},
        {"breakpoints from the command line; the end of the input ends the run",
         {"--break", "inner", "--watch", "read wValue"},
         "continue\ndisassemble inner 2\n",
         {"breakpoint 1 at 0x0170 (inner)", "inner:\n=> 0x0170  00        NOP\n   0x0171  C9        RET\n"}},
        {"commands that are wrong say so and change nothing",
         {},
         "bogus\nbreak nowhere\nbreak main+x\nx\nstep 0\nfinish\ndelete 9\nset Q = 1\nset A = "
         "100\ninfo\nregs\n",
         {"error: unknown command 'bogus' (help lists them)", "error: 'nowhere' is neither an address",
          "error: 'main+x' is neither an address", "error: x needs ADDRESS [COUNT]",
          "error: count '0' is not a whole number from 1 to 65536",
          "error: no call in progress has been seen to finish", "error: no breakpoint 9",
          "error: set: 'Q' is neither a register", "error: '100' is not a byte", "error: info breakpoints",
          "PC:0100"}},
        {"a picture and a state, never onto the ROM",
         {},
         "frame\nscreenshot SHOT\nsave STATE\nstep 5\nload STATE\nscreenshot GAME\nquit\nregs\n",
         {"screenshot written to", "state saved to", "stopped at 0x", "error: screenshot"}},
    };
    for (const Session& session : sessions) {
        SCOPED_TRACE(session.name);
        std::string commands = session.commands;
        for (const auto& [word, path] : {std::pair<std::string, std::string>{"SHOT", out("shot.png")},
                                         {"STATE", out("state.png")},
                                         {"GAME", game}}) {
            for (size_t at = commands.find(word); at != std::string::npos; at = commands.find(word)) {
                commands.replace(at, word.size(), path);
            }
        }
        writeFile(out("commands"), std::vector<uint8_t>(commands.begin(), commands.end()));
        // Run as it is, continue and frame find breakpoints in the break map and follow the calls
        // from the loops' call hooks; with debug messages on, every instruction is looked at
        // before it runs. Both must print the same.
        std::string quickOut;
        for (bool everyInstruction : {false, true}) {
            SCOPED_TRACE(everyInstruction ? "messages on: every instruction looked at" : "as it is");
            std::vector<std::string> args = {game,      "--quiet",  "--symbols", out("game.sym"),
                                             "--debug", "--frames", "5"};
            args.insert(args.end(), session.args.begin(), session.args.end());
            if (everyInstruction) {
                args.insert(args.end(), {"--messages", out("messages.txt")});
            }
            HeadlessLimits limits;
            const std::string input = out("commands");
            limits.standardInput = input.c_str();
            limits.killAfterSeconds = 60;
            HeadlessResult run = runHeadless(args, limits);
            EXPECT_EQ(run.status, 0) << run.err;
            size_t at = 0;
            for (const std::string& expected : session.shown) {
                const size_t found = run.out.find(expected, at);
                EXPECT_NE(found, std::string::npos) << "missing, in order: " << expected << "\n--- shown:\n"
                                                    << run.out;
                at = found == std::string::npos ? at : found + expected.size();
            }
            if (everyInstruction) {
                EXPECT_EQ(run.out, quickOut);
            }
            quickOut = run.out;
        }
    }
}

TEST_F(DebugRun, BadDebuggerOptionsAreBadUsage) {
    const std::string game = rom(callingRom());
    const std::vector<std::vector<std::string>> cases = {
        {"--break", "0x0150"},
        {"--debug", "--break", "nowhere"},
        {"--debug", "--watch", "0xC001-0xC000"},
        {"--debug", "--break", "0x0150 if Q=1"},
        {"--debug", "--until", "A=01"},
        {"--debug", "--record", out("r.gif")},
    };
    for (const auto& args : cases) {
        std::vector<std::string> all = {game, "--quiet"};
        all.insert(all.end(), args.begin(), args.end());
        HeadlessResult run = runHeadless(all);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_NE(run.err.find("pelmora-headless: "), std::string::npos) << run.err;
    }
}
