// The desktop program without a display: its command line, the zenity chooser and notice
// against a stand-in script, the terminal fallback, termination signals while they wait, the
// window surface, and SDL key events through the pass.
#include "shell/desktop/desktop.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/desktop/platform.h"
#include "shell/desktop/play.h"
#include "shell/desktop/window.h"
#include "shell/run/keyFile.h"
#include "tests/desktopTestSupport.h"
#include "tests/romBuilder.h"
#include "tests/testMachine.h"

namespace {

// Each logged zenity call: its arguments, one vector per call.
std::vector<std::vector<std::string>> loggedCalls(const std::string& log) {
    // The log is parsed by its separators: a zero byte ends an argument, and a line feed ends a
    // call when no argument is being collected. "--error\0--text=x\0\n" gives one call of two
    // arguments, while the line feed in "a\nb\0" stays part of that argument. This relies on no
    // argument starting with a line feed. A last call without its closing line feed is not
    // returned.
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> args;
    std::string arg;
    for (char c : readFile(log)) {
        if (c == '\0') {
            args.push_back(arg);
            arg.clear();
        } else if (c == '\n' && arg.empty()) {
            calls.push_back(args);
            args.clear();
        } else {
            arg.push_back(c);
        }
    }
    return calls;
}

// A folder with the stand-in zenity in bin/, made the current folder, with a display named
// (the stand-in needs none) and standard input away from any terminal.
class ChooserTest : public ::testing::Test {
   protected:
    // A failed ASSERT here leaves SetUp at once and gtest then skips the test body, so the later
    // steps may rely on the earlier ones. The order matters: the current folder is saved before
    // chdir, and the old PATH is saved before it is replaced.
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(makeFolders({dir + "/bin", dir + "/empty"}));
        ASSERT_TRUE(copyProgram(FAKE_ZENITY, dir + "/bin/zenity"));
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        oldFolder = here;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        oldPath = std::getenv("PATH");
        setenv("PATH", (dir + "/bin:/usr/bin:/bin").c_str(), 1);
        setenv("DISPLAY", ":fake", 1);
        // Either variable counts as a display, so this one is cleared to let DISPLAY alone decide.
        // The test without a display then has just DISPLAY to remove.
        unsetenv("WAYLAND_DISPLAY");
        setenv("FAKE_ZENITY_LOG", (dir + "/log").c_str(), 1);
        setenv("FAKE_ZENITY_ANSWER", (dir + "/answer").c_str(), 1);
        // The answer tests set this variable and TearDown does not clear it, so a status left by
        // an earlier test in the same process is dropped here.
        unsetenv("FAKE_ZENITY_STATUS");
        // With zenity missing, the chooser prompts on a terminal if it has one. A test run started
        // from a shell would then wait for typing instead of reaching the failure that is
        // expected.
        ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
        // A zeroed buffer lets pathIsZeroFrom tell whether a call left anything in it.
        std::memset(path, 0, sizeof path);
    }
    void TearDown() override {
        // PATH goes back first, then the process leaves the folder, so the folder being removed is
        // no longer the current one.
        setenv("PATH", oldPath.c_str(), 1);
        ASSERT_EQ(chdir(oldFolder.c_str()), 0);
        removeFolder(dir);
    }
    // Looks at the buffer up to its very end and not just at the terminator. Called with the
    // length of the expected path, it proves that the terminator is there and that no part of a
    // longer, rejected answer remains behind it. Called with 0, it proves that the buffer holds
    // nothing.
    bool pathIsZeroFrom(size_t from) const {
        for (size_t i = from; i < PATH_BUFFER_SIZE; ++i) {
            if (path[i] != 0) {
                return false;
            }
        }
        return true;
    }

    std::string dir;
    std::string oldFolder;
    std::string oldPath;
    char path[PATH_BUFFER_SIZE];
};

// ---------------------------------------------------------------------------------------------
// The key file's key names stand for SDL's own key symbols.

TEST(KeyNamesTest, EachNameIsTheSdlKeyOfThatName) {
    // A table of names with the symbol each must give. "return" and "enter" are two names for one
    // key, while the keypad's Enter has a symbol of its own. For the digits, letters and function
    // keys a few values stand for the range, such as f1, f10 and f15.
    const KeyName expected[] = {
        {"backspace", SDLK_BACKSPACE},
        {"tab", SDLK_TAB},
        {"return", SDLK_RETURN},
        {"enter", SDLK_RETURN},
        {"escape", SDLK_ESCAPE},
        {"space", SDLK_SPACE},
        {"quote", SDLK_QUOTE},
        {"comma", SDLK_COMMA},
        {"minus", SDLK_MINUS},
        {"period", SDLK_PERIOD},
        {"slash", SDLK_SLASH},
        {"semicolon", SDLK_SEMICOLON},
        {"equals", SDLK_EQUALS},
        {"left-bracket", SDLK_LEFTBRACKET},
        {"backslash", SDLK_BACKSLASH},
        {"right-bracket", SDLK_RIGHTBRACKET},
        {"backquote", SDLK_BACKQUOTE},
        {"delete", SDLK_DELETE},
        {"kp-0", SDLK_KP0},
        {"kp-5", SDLK_KP5},
        {"kp-9", SDLK_KP9},
        {"kp-period", SDLK_KP_PERIOD},
        {"kp-divide", SDLK_KP_DIVIDE},
        {"kp-multiply", SDLK_KP_MULTIPLY},
        {"kp-minus", SDLK_KP_MINUS},
        {"kp-plus", SDLK_KP_PLUS},
        {"kp-enter", SDLK_KP_ENTER},
        {"kp-equals", SDLK_KP_EQUALS},
        {"up", SDLK_UP},
        {"down", SDLK_DOWN},
        {"right", SDLK_RIGHT},
        {"left", SDLK_LEFT},
        {"insert", SDLK_INSERT},
        {"home", SDLK_HOME},
        {"end", SDLK_END},
        {"page-up", SDLK_PAGEUP},
        {"page-down", SDLK_PAGEDOWN},
        {"f1", SDLK_F1},
        {"f10", SDLK_F10},
        {"f15", SDLK_F15},
        {"right-shift", SDLK_RSHIFT},
        {"left-shift", SDLK_LSHIFT},
        {"right-ctrl", SDLK_RCTRL},
        {"left-ctrl", SDLK_LCTRL},
        {"right-alt", SDLK_RALT},
        {"left-alt", SDLK_LALT},
        {"a", SDLK_a},
        {"z", SDLK_z},
        {"0", SDLK_0},
        {"9", SDLK_9},
    };
    for (const KeyName& key : expected) {
        EXPECT_EQ(keySymOfName(key.name), key.sym) << key.name;
    }
}

// Without a display pelmora names the pelmora-headless command for the ROM it was given.
TEST(CommandLineTest, NoDisplayMessageGivesTheHeadlessCommand) {
    // The path holds a space, so it must come back in quotes for the command to work when pasted
    // into a shell. The leading line feed and two spaces in the searched text pin the command to
    // the start of its own line.
    EXPECT_NE(noDisplayMessage("roms/my game.gb").find("\n  pelmora-headless 'roms/my game.gb' --frames 600"),
              std::string::npos);
    EXPECT_NE(
        noDisplayMessage(nullptr).find("\n  pelmora-headless game.gb --frames 600 --screenshot shot.png\n"),
        std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The command line: pelmora [--help | --version | [--] ROM].

TEST(CommandLineTest, TakesOneRomAndTheTwoInformationOptions) {
    // One command line and what parsing it must give. A null romPath and an empty one differ: null
    // leaves the choice to the chooser, while "" is a name the user gave. For good command lines
    // errorNaming is "", which is found in every string, so there the check that the error is
    // empty does the work.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after the program name
        CommandAction action;
        const char* romPath;      // null: the chooser
        const char* errorNaming;  // a word the bad-usage message must hold
    };
    // clang-format off
    const Case cases[] = {
        {"nothing: the chooser",       {},                       COMMAND_RUN,       nullptr,     ""},
        {"a ROM",                      {"game.gb"},              COMMAND_RUN,       "game.gb",   ""},
        {"an empty name",              {""},                     COMMAND_RUN,       "",          ""},
        {"a lone dash is a name",      {"-"},                    COMMAND_RUN,       "-",         ""},
        {"-- then a dashed name",      {"--", "--help"},         COMMAND_RUN,       "--help",    ""},
        {"-- then nothing",            {"--"},                   COMMAND_RUN,       nullptr,     ""},
        {"ROM then --",                {"game.gb", "--"},        COMMAND_RUN,       "game.gb",   ""},
        {"--help",                     {"--help"},               COMMAND_HELP,      nullptr,     ""},
        {"-h",                         {"-h"},                   COMMAND_HELP,      nullptr,     ""},
        {"--help after a ROM",         {"game.gb", "--help"},    COMMAND_HELP,      nullptr,     ""},
        {"--version",                  {"--version"},            COMMAND_VERSION,   nullptr,     ""},
        {"unknown long option",        {"--fullscreen"},         COMMAND_BAD_USAGE, nullptr,     "--fullscreen"},
        {"unknown short option",       {"-x"},                   COMMAND_BAD_USAGE, nullptr,     "-x"},
        {"option with a value",        {"--help=yes"},           COMMAND_BAD_USAGE, nullptr,     "--help=yes"},
        {"unknown option after a ROM", {"game.gb", "--frames"},  COMMAND_BAD_USAGE, nullptr,     "--frames"},
        {"two ROMs",                   {"a.gb", "b.gb"},         COMMAND_BAD_USAGE, nullptr,     "b.gb"},
        {"two ROMs after --",          {"--", "a.gb", "-b.gb"},  COMMAND_BAD_USAGE, nullptr,     "-b.gb"},
        {"--scale N",                  {"--scale", "3", "a.gb"}, COMMAND_RUN,       "a.gb",      ""},
        {"--scale=N after the ROM",    {"a.gb", "--scale=16"},   COMMAND_RUN,       "a.gb",      ""},
        {"--scale 1",                  {"--scale", "1"},         COMMAND_RUN,       nullptr,     ""},
        {"--scale 0",                  {"--scale", "0"},         COMMAND_BAD_USAGE, nullptr,     "from 1 to 16, not '0'"},
        {"--scale 17",                 {"--scale=17"},           COMMAND_BAD_USAGE, nullptr,     "not '17'"},
        {"--scale 100",                {"--scale=100"},          COMMAND_BAD_USAGE, nullptr,     "not '100'"},
        {"--scale not a number",       {"--scale", "2x"},        COMMAND_BAD_USAGE, nullptr,     "not '2x'"},
        {"--scale empty",              {"--scale="},             COMMAND_BAD_USAGE, nullptr,     "not ''"},
        {"--scale negative",           {"--scale", "-2"},        COMMAND_BAD_USAGE, nullptr,     "not '-2'"},
        {"--scale without value",      {"--scale"},              COMMAND_BAD_USAGE, nullptr,     "needs a value"},
        {"--scale twice",              {"--scale=2", "--scale=3"}, COMMAND_BAD_USAGE, nullptr,   "twice"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser takes writable char pointers as main does, so the arguments are copied out of
        // the const table. The copy lives until the end of the loop body, which keeps the pointers
        // in argv valid while the result is checked. For an empty argument &arg[0] points at its
        // terminator, so it is still a proper empty string.
        std::vector<std::string> args = c.args;
        std::vector<char*> argv = {const_cast<char*>("pelmora")};
        for (std::string& arg : args) {
            argv.push_back(&arg[0]);
        }
        // As in main, argv ends with a null pointer that argc does not count. For "game.gb" the
        // vector holds three entries and argc is 2.
        argv.push_back(nullptr);
        CommandLine commandLine = parseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
        EXPECT_EQ(commandLine.action, c.action);
        if (c.romPath == nullptr) {
            EXPECT_EQ(commandLine.romPath, nullptr);
        } else {
            // An ASSERT, because the string comparison after it is meant for a path that is there.
            ASSERT_NE(commandLine.romPath, nullptr);
            EXPECT_STREQ(commandLine.romPath, c.romPath);
        }
        EXPECT_NE(commandLine.error.find(c.errorNaming), std::string::npos) << commandLine.error;
        // Ties the message to the action: a bad command line must explain itself, and a good one
        // must leave no message behind.
        EXPECT_EQ(commandLine.error.empty(), c.action != COMMAND_BAD_USAGE);
    }
    // The scale read, where the command line is good.
    char scale[] = "--scale=12";
    // The same argv is parsed twice. With a count of 2 the option is seen and gives 12; with a
    // count of 1 it lies past the end, so the parser must not read it, and the scale stays 0 for
    // "not given".
    char* argv[] = {const_cast<char*>("pelmora"), scale, nullptr};
    EXPECT_EQ(parseCommandLine(2, argv).scale, 12);
    EXPECT_EQ(parseCommandLine(1, argv).scale, 0);
}

// ---------------------------------------------------------------------------------------------
// The chooser and the notice through the stand-in zenity.

TEST_F(ChooserTest, AsksZenityForAnyGbFileOrAnyFileInTheGivenFolder) {
    // The patterns are zenity's case-sensitive globs; which names they list in the real dialog is
    // shown in the window test.
    const std::vector<std::string> common = {"--file-selection", "--title=Open",
                                             "--file-filter=gameboy rom files | *.[gG][bB]",
                                             "--file-filter=all files | *"};
    // A folder handed to the chooser and the start folder zenity must receive. Null and "" both
    // mean the current folder. The trailing slash marks the value as a folder to open and not a
    // file to select; "/roms/saved" gains one, but "/" must not become "//".
    struct Case {
        const char* name;
        const char* folder;
        std::string start;  // the folder zenity is given
    };
    const Case cases[] = {
        {"no folder yet: the current one", nullptr, dir + "/"},
        {"empty: the current one", "", dir + "/"},
        {"the last ROM's folder", "/roms/saved", "/roms/saved/"},
        {"the root", "/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls add up in one log, so it is removed before each case for the count of one to refer
        // to this case.
        std::remove((dir + "/log").c_str());
        writeFile(dir + "/answer", dir + "/game.gb\n");
        EXPECT_EQ(chooseRomFile(path, c.folder), CHOOSER_CHOSEN);
        auto calls = loggedCalls(dir + "/log");
        ASSERT_EQ(calls.size(), 1u);
        std::vector<std::string> expected = common;
        // The whole argument list is compared, so the order counts too: the filters come as listed
        // and --filename is last. Other tests rely on that place when they read the start folder
        // with back().
        expected.push_back("--filename=" + c.start);
        EXPECT_EQ(calls[0], expected);
    }
}

// After a ROM has been loaded, by the chooser or from the command line, the chooser opens in
// that ROM's folder.
TEST_F(ChooserTest, OpensWhereTheLastRomWasLoadedFrom) {
    startMachine();
    ASSERT_TRUE(makeFolders({dir + "/first", dir + "/second/deeper"}));
    std::vector<uint8_t> rom = blankRom("");
    writeFile(dir + "/first/one.gb", rom);
    writeFile(dir + "/second/deeper/two.gb", rom);
    // lastRomFolder is shared by the whole program. It is cleared here and again at the end, so
    // neither this test nor a later one starts from a folder left by another.
    lastRomFolder.clear();

    // The first chooser call finds no earlier ROM and starts in the current folder, then loads
    // first/one.gb. The second therefore starts in first/ and loads second/deeper/two.gb.
    writeFile(dir + "/answer", dir + "/first/one.gb\n");
    testing::internal::CaptureStdout();
    openRom();
    writeFile(dir + "/answer", dir + "/second/deeper/two.gb\n");
    openRom();
    // This moves the remembered folder back to first/. The third call must show it as a full path
    // although the name given was relative. The answer file still names two.gb, so that call ends
    // with second/deeper remembered, as the last check expects.
    openRomPath("first/one.gb");  // relative to the current folder
    openRom();
    testing::internal::GetCapturedStdout();
    auto calls = loggedCalls(dir + "/log");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].back(), "--filename=" + dir + "/");
    EXPECT_EQ(calls[1].back(), "--filename=" + dir + "/first/");
    EXPECT_EQ(calls[2].back(), "--filename=" + dir + "/first/");
    EXPECT_EQ(lastRomFolder, dir + "/second/deeper");
    lastRomFolder.clear();
    // The machine is global too, so its memory is released and its state set up anew for the next
    // test.
    releaseMachineMemory();
    initMachine();
}

// One zenity answer and its outcome. The status is text because it is handed over in an
// environment variable. The path is empty in each case that is not CHOOSER_CHOSEN, which makes the
// test demand a fully zero buffer there.
struct AnswerCase {
    const char* name;
    std::string output;  // what zenity writes
    const char* status;  // its exit status
    ChooserResult result;
    std::string path;  // what the buffer must hold
};

// Three rules meet in this table. One final line feed is zenity's own and is cut, so
// "/roms/odd\n\n" gives "/roms/odd\n". Status 1, or status 0 with no output, is a cancel, and
// other statuses fail even when a path was written, as with status 5. A path that is too long or
// not absolute fails as a whole and is not cut to fit.
TEST_F(ChooserTest, TurnsZenityAnswersIntoPaths) {
    // One slash and 254 letters make 255 characters, and the terminator makes 256 bytes. The next
    // case adds one more letter and must be refused.
    const std::string longest = "/" + std::string(254, 'a');  // 255 characters: still fits
    // clang-format off
    const AnswerCase cases[] = {
        {"plain path",             "/roms/game.gb\n",              "0",   CHOOSER_CHOSEN,    "/roms/game.gb"},
        {"no final line feed",     "/roms/game.gb",                "0",   CHOOSER_CHOSEN,    "/roms/game.gb"},
        {"spaces, quotes, UTF-8",  "/r/a b 'c\" \xC3\xA9.gb\n",    "0",   CHOOSER_CHOSEN,    "/r/a b 'c\" \xC3\xA9.gb"},
        {"line feed inside name",  "/roms/two\nlines.gb\n",        "0",   CHOOSER_CHOSEN,    "/roms/two\nlines.gb"},
        {"name ending in newline", "/roms/odd\n\n",                "0",   CHOOSER_CHOSEN,    "/roms/odd\n"},
        {"typed name not there",   "/roms/missing.gb\n",           "0",   CHOOSER_CHOSEN,    "/roms/missing.gb"},
        {"255 characters",         longest + "\n",                 "0",   CHOOSER_CHOSEN,    longest},
        {"256 characters",         longest + "b\n",                "0",   CHOOSER_FAILED,    ""},
        {"318 characters",         "/" + std::string(317, 'c') + "\n", "0", CHOOSER_FAILED,  ""},
        {"name not UTF-8",         "(null)\n",                     "0",   CHOOSER_FAILED,    ""},
        {"not a full path",        "roms/game.gb\n",               "0",   CHOOSER_FAILED,    ""},
        {"cancel",                 "",                             "1",   CHOOSER_CANCELLED, ""},
        {"OK with no path",        "",                             "0",   CHOOSER_CANCELLED, ""},
        {"zenity error",           "",                             "255", CHOOSER_FAILED,    ""},
        {"zenity error with text", "/roms/game.gb\n",              "5",   CHOOSER_FAILED,    ""},
    };
    // clang-format on
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is shared by the cases, so a path left by the one before would spoil the
        // check for zero bytes.
        std::memset(path, 0, sizeof path);
        writeFile(dir + "/answer", c.output);
        setenv("FAKE_ZENITY_STATUS", c.status, 1);
        testing::internal::CaptureStderr();
        ChooserResult result = chooseRomFile(path, nullptr);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string(path), c.path);
        EXPECT_TRUE(pathIsZeroFrom(c.path.size()));
        // A failure must say something on standard error. A chosen path and a cancel must both
        // stay silent, since cancelling is a normal answer.
        EXPECT_EQ(errors.empty(), c.result != CHOOSER_FAILED) << errors;
    }
}

TEST_F(ChooserTest, FailsWithAnInstallHintWhenZenityIsMissingAndThereIsNoTerminal) {
    setenv("PATH", (dir + "/empty").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(chooseRomFile(path, nullptr), CHOOSER_FAILED);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("install zenity"), std::string::npos) << errors;
    EXPECT_TRUE(pathIsZeroFrom(0));

    testing::internal::CaptureStderr();
    // showNotice returns 0 when the user could not be shown the notice, and 1 when zenity or a
    // terminal prompt showed it. The text must still reach standard error together with the hint.
    EXPECT_EQ(showNotice("Error loading rom"), 0);
    errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Error loading rom"), std::string::npos) << errors;
    EXPECT_NE(errors.find("install zenity"), std::string::npos) << errors;
}

TEST_F(ChooserTest, DoesNotRunZenityWithoutADisplay) {
    unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_EQ(chooseRomFile(path, nullptr), CHOOSER_FAILED);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("no display"), std::string::npos) << errors;
    EXPECT_TRUE(loggedCalls(dir + "/log").empty());

    setenv("WAYLAND_DISPLAY", "wayland-0", 1);  // a Wayland session is a display too
    writeFile(dir + "/answer", "/roms/game.gb\n");
    EXPECT_EQ(chooseRomFile(path, nullptr), CHOOSER_CHOSEN);
}

TEST_F(ChooserTest, ShowsTheNoticeThroughZenityWithoutMarkup) {
    EXPECT_EQ(showNotice("Error loading rom"), 1);
    auto calls = loggedCalls(dir + "/log");
    ASSERT_EQ(calls.size(), 1u);
    // Without --no-markup zenity reads the text as Pango markup, where characters such as & and <
    // have a meaning of their own.
    std::vector<std::string> expected = {"--error", "--no-markup", "--text=Error loading rom"};
    EXPECT_EQ(calls[0], expected);
}

// A bank buffer that cannot be allocated: the notice goes through zenity and the flow goes on
// over the image, which holds no ROM bytes.
TEST_F(ChooserTest, AFailedLoadShowsTheNoticeAndGoesOn) {
    startMachine();
    // The filler is not zero, so a single ROM byte that reached the image would show in the check
    // of address 0x0150 below.
    std::string rom(65536, '\x11');
    rom[0x148] = 1;  // 64 KiB: banks 1-3
    writeFile(dir + "/big.gb", rom);
    writeFile(dir + "/answer", dir + "/big.gb\n");
    failAllocationAt(3);  // the path buffer, the image, then the first bank buffer
    testing::internal::CaptureStdout();
    openRom();
    std::string report = testing::internal::GetCapturedStdout();
    failAllocationAt(0);
    // The size appears in the report although the load fails, so the header was already read when
    // the bank buffer was refused.
    EXPECT_NE(report.find("64kB"), std::string::npos) << report;
    auto calls = loggedCalls(dir + "/log");
    // Two calls are expected in this order: the file chooser, then the error notice.
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::string> notice = {"--error", "--no-markup", "--text=Error loading rom"};
    EXPECT_EQ(calls[1], notice);
    // The image itself was allocated before the failure and must stay in place, because the
    // emulation goes on over it from 0x0100, the usual entry point. The bank that could not be
    // allocated must be null.
    ASSERT_NE(machine.memory, nullptr);
    EXPECT_EQ(machine.memory[0x0150], 0);  // nothing was read
    EXPECT_EQ(machine.romBank[1], nullptr);
    EXPECT_EQ(machine.PC, 0x0100);
    releaseMachineMemory();
    initMachine();
}

// Runs action in a child whose standard input is a terminal fed with typed, and returns what
// the child reported on its pipe.
std::string runOnTerminal(const std::string& typed, int (*action)(char* path)) {
    // The result travels over a pipe of its own, because the terminal also carries the prompt and
    // the echo of the typed text. The answer has the form "result:path", so a cancel gives the
    // number, a colon and nothing more. The action is a plain function pointer, which means a
    // lambda passed here cannot capture anything.
    int report[2];
    if (pipe(report) != 0) {
        return "pipe failed";
    }
    int master = -1;
    // forkpty gives the child a new session whose standard input, output and error are the new
    // terminal. The parent keeps the master end and types through it.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        close(report[0]);
        char path[PATH_BUFFER_SIZE] = {0};
        int result = action(path);
        std::string answer = std::to_string(result) + ":" + path;
        ssize_t written = write(report[1], answer.data(), answer.size());
        (void)written;
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // so the child does not print test output a second time.
        _exit(0);
    }
    // While the parent held a write end, the read loop below would not see the end of the pipe and
    // would wait for good.
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return "forkpty failed";
    }
    // This may come before the child is reading. The terminal then holds the bytes until the child
    // asks for a line.
    ssize_t written = write(master, typed.data(), typed.size());
    (void)written;
    std::string answer;
    char buffer[512];
    ssize_t n;
    // One read may bring just part of the answer, so the parts are joined until the child's exit
    // closes its end of the pipe.
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closing the master hangs up the terminal, which would send SIGHUP to the child, so it waits
    // until the child has been reaped.
    close(master);
    return answer;
}

TEST_F(ChooserTest, FallsBackToATerminalPromptWhenZenityIsMissing) {
    int master = -1;
    int slave = -1;
    // Some build environments offer no pseudo-terminals. Trying one first turns that into a
    // skipped test and not a failure of the prompt.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        GTEST_SKIP() << "no pseudo-terminal can be opened: " << std::strerror(errno);
    }
    close(master);
    close(slave);
    setenv("PATH", (dir + "/empty").c_str(), 1);
    auto choose = [](char* buffer) { return static_cast<int>(chooseRomFile(buffer, nullptr)); };
    // Four inputs for the prompt: a name with a space is taken whole, an empty line cancels, and
    // byte 4 (Ctrl-D) on an empty line makes the read return end of input, which cancels too. The
    // last one, a slash and 255 letters, is 256 characters long, one over the limit, and fails.
    EXPECT_EQ(runOnTerminal("/roms/typed name.gb\n", choose),
              std::to_string(CHOOSER_CHOSEN) + ":/roms/typed name.gb");
    EXPECT_EQ(runOnTerminal("\n", choose), std::to_string(CHOOSER_CANCELLED) + ":");
    EXPECT_EQ(runOnTerminal("\x04", choose), std::to_string(CHOOSER_CANCELLED) + ":");  // end of input
    EXPECT_EQ(runOnTerminal("/" + std::string(255, 'd') + "\n", choose),
              std::to_string(CHOOSER_FAILED) + ":");
    auto notice = [](char*) { return showNotice("Error loading rom"); };
    EXPECT_EQ(runOnTerminal("\n", notice), "1:");
}

// Sends signal to this process after a moment, from a child of its own.
void signalMeSoon(int signal) {
    // The pid is read before the fork, because getpid in the child would name the child. The delay
    // of 0.3 seconds gives the dialog time to open and start waiting.
    pid_t me = getpid();
    if (fork() == 0) {
        usleep(300000);
        kill(me, signal);
        _exit(0);
    }
}

bool processGone(pid_t pid) {
    // Signal 0 delivers nothing and just checks that the pid exists. A child that has ended but
    // was not reaped still holds its pid, so ESRCH also shows that it was reaped. Another error,
    // such as EPERM, means that a process is there.
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// A termination signal while the chooser or the notice waits for the user: the child is ended and
// reaped, and the process exits with status 0.
TEST_F(ChooserTest, ATerminationSignalWhileZenityIsOpenEndsItAndTheProcessWithStatus0) {
    // In the "fast" style the child is a plain fork of this point and shares dir and pidFile. The
    // "threadsafe" style runs the test program again, so SetUp would make another folder and the
    // pid would be written where this test does not look.
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
    const std::string pidFile = dir + "/zenity.pid";
    setenv("FAKE_ZENITY_HANG", pidFile.c_str(), 1);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int signal : signals) {
        for (bool chooser : {true, false}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (chooser ? " in the chooser" : " in the notice"));
            // Without this a pid from the round before could pass for the current one, even if
            // zenity did not start this time.
            std::remove(pidFile.c_str());
            // The signal is arranged inside the statement, so it goes to the forked child and not
            // to the test program. The child must leave with status 0; status 3 would mean the
            // dialog call came back. The empty pattern accepts whatever is written to standard
            // error.
            EXPECT_EXIT(
                {
                    signalMeSoon(signal);
                    if (chooser) {
                        chooseRomFile(path, nullptr);
                    } else {
                        showNotice("Error loading rom");
                    }
                    std::exit(3);  // the dialog returned: the signal was not acted on
                },
                ::testing::ExitedWithCode(0), "");
            std::string pid = readFile(pidFile);
            ASSERT_FALSE(pid.empty()) << "the stand-in zenity never ran";
            EXPECT_TRUE(processGone(static_cast<pid_t>(std::stoi(pid))))
                << "zenity " << pid << " left behind";
        }
    }
    unsetenv("FAKE_ZENITY_HANG");
}

TEST_F(ChooserTest, ATerminationSignalWhileTheTerminalPromptWaitsEndsWithStatus0) {
    setenv("PATH", (dir + "/empty").c_str(), 1);
    int master = -1;
    // The forked child becomes the one waiting at the prompt, with the new terminal as its input.
    // The parent types nothing, so the signal is what ends the wait.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        char buffer[PATH_BUFFER_SIZE] = {0};
        chooseRomFile(buffer, nullptr);
        _exit(3);  // returned without a line: the signal was not acted on
    }
    ASSERT_GT(pid, 0);
    usleep(300000);
    kill(pid, SIGTERM);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Closed after the wait, so that the SIGHUP of a terminal hang-up cannot end the child in
    // place of the SIGTERM under test.
    close(master);
    // Left to its default action, SIGTERM would end the child by signal and this check would fail.
    // Status 0 therefore needs the signal to be caught and turned into an orderly exit.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------------------------
// The window surface, on SDL's dummy driver.

class SdlTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // SDL picks its video driver during SDL_Init, so the variable must be set first.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        SDL_Quit();
        // The display surface belongs to SDL and is freed by SDL_Quit, so the global pointer is
        // cleared to keep a later test from using it.
        screen = nullptr;
    }
};

TEST_F(SdlTest, InitVideoOpensA160x144x8SurfaceClearedToBlackWithTheCaption) {
    // Fresh heap blocks are filled with 170, so a surface handed over uninitialised is not all 0
    // by luck (AddressSanitizer fills them with its own byte).
    mallopt(M_PERTURB, 85);
    ASSERT_EQ(initVideo(), 1);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, 160);
    EXPECT_EQ(screen->h, 144);
    EXPECT_EQ(screen->format->BitsPerPixel, 8);
    SDL_LockSurface(screen);
    const uint8_t* pixels = static_cast<const uint8_t*>(screen->pixels);
    int nonZero = 0;
    for (int y = 0; y < 144; ++y) {
        for (int x = 0; x < 160; ++x) {
            // A row starts at y * pitch and not at y * 160, because SDL may pad rows. The
            // comparison adds 0 or 1, so the sum counts the pixels that are not 0.
            nonZero += pixels[y * screen->pitch + x] != 0;
        }
    }
    SDL_UnlockSurface(screen);
    mallopt(M_PERTURB, 0);
    EXPECT_EQ(nonZero, 0);
    char* title = nullptr;
    char* icon = nullptr;
    // SDL hands out pointers to its own strings, so they are not freed here.
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Pelmora SDL");
}

// ---------------------------------------------------------------------------------------------
// SDL key events through the translation and the pass, on the real window hooks.

class SdlKeyTest : public SdlTest {
   protected:
    // The window comes before the machine, because the passes run with the real window hooks and
    // need an open surface. TearDown takes the same steps back in reverse.
    void SetUp() override {
        SdlTest::SetUp();
        ASSERT_EQ(initVideo(), 1);
        startMachine();
        machine.memory[LCDC] = 0x80;  // display on, no layer: each pass presents an empty frame
    }
    void TearDown() override {
        releaseMachineMemory();
        initMachine();
        SdlTest::TearDown();
    }
    // Queues one synthesized key event, takes it from SDL's queue as the main loop does, and
    // runs one pass with it.
    PassResult passWithKey(Uint8 type, SDLKey sym, SDLMod mod) {
        // The event goes through SDL's queue, then translateEvent, then runPass, so a wrong symbol
        // at any of these steps shows in the machine's state. The queue must be empty beforehand,
        // or the poll would return an older event.
        SDL_Event sent = keyEvent(type, sym, mod);
        EXPECT_EQ(SDL_PushEvent(&sent), 0);
        SDL_Event taken;
        EXPECT_EQ(SDL_PollEvent(&taken), 1);
        PassEvent passEvent = translateEvent(taken);
        return runPass(&passEvent, desktopHost);
    }
};

TEST_F(SdlKeyTest, KeyEventsActBySymbolWhateverModifiersAreHeld) {
    // A key press and the latches it must leave. In the low four bits a 0 means held: 0xCF is
    // nothing held, X clears bit 0 and gives 0xCE, and Down clears bit 3 and gives 0xC7. The
    // expected value for S has bit 4 set as well. A key changes the latch of its own group, and an
    // unmapped key changes neither latch and requests no interrupt.
    struct Case {
        const char* name;
        Uint8 type;
        SDLKey sym;
        SDLMod mod;
        uint8_t button;  // latch values after the pass
        uint8_t direction;
        bool joypadRequest;  // IF bit 4 set by the pass
    };
    const SDLMod shiftCaps = static_cast<SDLMod>(KMOD_LSHIFT | KMOD_CAPS);
    const SDLMod ctrlAlt = static_cast<SDLMod>(KMOD_LCTRL | KMOD_RALT);
    // clang-format off
    const Case cases[] = {
        {"X down",              SDL_KEYDOWN, SDLK_x,      KMOD_NONE, 0xCE, 0xCF, true},
        {"Z down",              SDL_KEYDOWN, SDLK_z,      KMOD_NONE, 0xCD, 0xCF, true},
        {"A down",              SDL_KEYDOWN, SDLK_a,      KMOD_NONE, 0xCB, 0xCF, true},
        {"S down",              SDL_KEYDOWN, SDLK_s,      KMOD_NONE, 0xD7, 0xCF, true},
        {"Right down",          SDL_KEYDOWN, SDLK_RIGHT,  KMOD_NONE, 0xCF, 0xCE, true},
        {"Left down",           SDL_KEYDOWN, SDLK_LEFT,   KMOD_NONE, 0xCF, 0xCD, true},
        {"Up down",             SDL_KEYDOWN, SDLK_UP,     KMOD_NONE, 0xCF, 0xCB, true},
        {"Down down",           SDL_KEYDOWN, SDLK_DOWN,   KMOD_NONE, 0xCF, 0xC7, true},
        {"Shift+Caps X down",   SDL_KEYDOWN, SDLK_x,      shiftCaps, 0xCE, 0xCF, true},
        {"Ctrl+Alt S down",     SDL_KEYDOWN, SDLK_s,      ctrlAlt,   0xD7, 0xCF, true},
        {"Shift Down down",     SDL_KEYDOWN, SDLK_DOWN,   KMOD_LSHIFT, 0xCF, 0xC7, true},
        {"unmapped C down",     SDL_KEYDOWN, SDLK_c,      KMOD_NONE, 0xCF, 0xCF, false},
        {"unmapped Return down",SDL_KEYDOWN, SDLK_RETURN, KMOD_NONE, 0xCF, 0xCF, false},
        {"unmapped F4 down",    SDL_KEYDOWN, SDLK_F4,     KMOD_NONE, 0xCF, 0xCF, false},
        {"Shift key itself",    SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT, 0xCF, 0xCF, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No key-up is sent between the cases, so the latches are put back by hand. The request
        // bit is cleared as well, so that finding it set proves this pass did it.
        machine.buttonLatch = 0xCF;
        machine.directionLatch = 0xCF;
        machine.memory[IF] = 0;
        EXPECT_EQ(passWithKey(c.type, c.sym, c.mod), PASS_CONTINUE);
        EXPECT_EQ(machine.buttonLatch, c.button);
        EXPECT_EQ(machine.directionLatch, c.direction);
        EXPECT_EQ((machine.memory[IF] & INT_JOYPAD) != 0, c.joypadRequest);
    }
}

TEST_F(SdlKeyTest, KeyUpsReleaseTheirGroupAndRequestNothing) {
    // A key-up frees its whole group and not just its own key. With X and Down held, letting go of
    // Z turns the buttons from 0xCE to 0xCF and leaves the directions at 0xC7. Keys outside both
    // groups leave both latches as they were.
    struct Case {
        const char* name;
        SDLKey sym;
        SDLMod mod;
        uint8_t button;  // latch values after the key-up, both latches held before it
        uint8_t direction;
    };
    // clang-format off
    const Case cases[] = {
        {"X up",            SDLK_x,      KMOD_NONE,   0xCF, 0xC7},
        {"Z up",            SDLK_z,      KMOD_NONE,   0xCF, 0xC7},
        {"A up",            SDLK_a,      KMOD_NONE,   0xCF, 0xC7},
        {"S up with Shift", SDLK_s,      KMOD_LSHIFT, 0xCF, 0xC7},
        {"Right up",        SDLK_RIGHT,  KMOD_NONE,   0xCE, 0xCF},
        {"Left up",         SDLK_LEFT,   KMOD_NONE,   0xCE, 0xCF},
        {"Up up",           SDLK_UP,     KMOD_NONE,   0xCE, 0xCF},
        {"Down up with Caps", SDLK_DOWN, KMOD_CAPS,   0xCE, 0xCF},
        {"F1 up",           SDLK_F1,     KMOD_NONE,   0xCE, 0xC7},
        {"F2 up",           SDLK_F2,     KMOD_NONE,   0xCE, 0xC7},
        {"F3 up",           SDLK_F3,     KMOD_NONE,   0xCE, 0xC7},
        {"F12 up",          SDLK_F12,    KMOD_NONE,   0xCE, 0xC7},
        {"unmapped C up",   SDLK_c,      KMOD_NONE,   0xCE, 0xC7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.buttonLatch = 0xCE;     // X held
        machine.directionLatch = 0xC7;  // Down held
        machine.memory[IF] = 0;
        machine.vblankLineBudget = 1;  // a budget no preset has: F2/F3 key-ups must not load one
        EXPECT_EQ(passWithKey(SDL_KEYUP, c.sym, c.mod), PASS_CONTINUE);
        EXPECT_EQ(machine.buttonLatch, c.button);
        EXPECT_EQ(machine.directionLatch, c.direction);
        EXPECT_EQ(machine.memory[IF] & INT_JOYPAD, 0);
        EXPECT_EQ(machine.vblankLineBudget, 1);
        // The value 1 was just a marker, so the normal budget is put back before the next pass.
        machine.vblankLineBudget = NORMAL_VBLANK_LINE_BUDGET;
    }
}

TEST_F(SdlKeyTest, F12AndTheCloseRequestEndTheLoopWithModifiersToo) {
    // F12 ends the loop when it is pressed; the test above shows that its release lets the loop go
    // on.
    EXPECT_EQ(passWithKey(SDL_KEYDOWN, SDLK_F12, KMOD_NONE), PASS_QUIT);
    EXPECT_EQ(passWithKey(SDL_KEYDOWN, SDLK_F12, KMOD_LCTRL), PASS_QUIT);
    SDL_Event quit;
    // SDL_Event is a union, so zeroing it keeps stray bytes out of the fields that translateEvent
    // may read.
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 0);
    SDL_Event taken;
    ASSERT_EQ(SDL_PollEvent(&taken), 1);
    PassEvent passEvent = translateEvent(taken);
    EXPECT_EQ(passEvent.type, EVENT_QUIT);
    EXPECT_EQ(runPass(&passEvent, desktopHost), PASS_QUIT);
}

TEST_F(SdlKeyTest, OtherEventsAreIgnored) {
    SDL_Event motion;
    std::memset(&motion, 0, sizeof motion);
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 120;  // overlaps nothing the pass reads as a key symbol
    PassEvent passEvent = translateEvent(motion);
    // The exact type for an ignored event is left open. What matters is that it is none of the
    // three the pass acts on and that it carries no key symbol.
    EXPECT_NE(passEvent.type, EVENT_KEYDOWN);
    EXPECT_NE(passEvent.type, EVENT_KEYUP);
    EXPECT_NE(passEvent.type, EVENT_QUIT);
    EXPECT_EQ(passEvent.sym, 0);
    EXPECT_EQ(runPass(&passEvent, desktopHost), PASS_CONTINUE);
    EXPECT_EQ(machine.buttonLatch, 0xCF);
}

// Events nothing acts on never take a pass's event: a flood of pointer events and focus changes
// queued before a key press and its release is passed over, and the two keys come out of the next
// two polls, in order. Being minimised is still one event of its own.
TEST_F(SdlKeyTest, EventsNothingActsOnArePassedOver) {
    // Builds an event that is zero except for its type, so no leftover bytes can pass for a key
    // symbol or a state.
    auto event = [](Uint8 type) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = type;
        return e;
    };
    // Focus changes and minimising share the type SDL_ACTIVEEVENT and differ just in the state, so
    // the filter has to look at the state to drop the first two and keep SDL_APPACTIVE.
    auto active = [&](Uint8 state) {
        SDL_Event e = event(SDL_ACTIVEEVENT);
        e.active.state = state;
        return e;
    };
    std::vector<SDL_Event> queued;
    for (int i = 0; i < 20; ++i) {
        queued.push_back(event(SDL_MOUSEMOTION));
    }
    queued.push_back(event(SDL_MOUSEBUTTONDOWN));
    queued.push_back(event(SDL_MOUSEBUTTONUP));
    queued.push_back(active(SDL_APPMOUSEFOCUS));
    queued.push_back(active(SDL_APPINPUTFOCUS));
    queued.push_back(event(SDL_USEREVENT));
    queued.push_back(keyEvent(SDL_KEYDOWN, SDLK_RIGHT, KMOD_NONE));
    for (int i = 0; i < 20; ++i) {
        queued.push_back(event(SDL_MOUSEMOTION));
    }
    queued.push_back(keyEvent(SDL_KEYUP, SDLK_RIGHT, KMOD_NONE));
    queued.push_back(event(SDL_MOUSEMOTION));
    queued.push_back(active(SDL_APPACTIVE));
    queued.push_back(event(SDL_MOUSEMOTION));
    // All 50 events are queued before the first poll, so one call to pollInputEvent has to pass
    // over 25 of them to reach the key press.
    for (SDL_Event& e : queued) {
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    SDL_Event taken;
    ASSERT_EQ(pollInputEvent(taken), 1);
    EXPECT_EQ(taken.type, SDL_KEYDOWN);
    EXPECT_EQ(taken.key.keysym.sym, SDLK_RIGHT);
    ASSERT_EQ(pollInputEvent(taken), 1);
    EXPECT_EQ(taken.type, SDL_KEYUP);
    ASSERT_EQ(pollInputEvent(taken), 1);
    EXPECT_EQ(taken.type, SDL_ACTIVEEVENT);
    // One pointer event is still queued behind the minimising event. The poll must drop it and
    // report an empty queue, not return it.
    EXPECT_EQ(pollInputEvent(taken), 0);
}

// F2, then F1 through the real selection flow with the stand-in chooser: the fast preset stays.
TEST_F(SdlKeyTest, BudgetsAndLatchesSurviveAnF1Reload) {
    std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(makeFolders({dir + "/bin"}));
    ASSERT_TRUE(copyProgram(FAKE_ZENITY, dir + "/bin/zenity"));
    std::vector<uint8_t> rom = blankRom("");  // 32 KiB
    // The jump leads back to itself: the address after the two bytes is 0x152, and 2 less is
    // 0x150. Its first byte, 0x18, is also what the last check looks for in the new image.
    placeBytes(rom, 0x150, {0x18, 0xFE});     // JR -2
    writeFile(dir + "/game.gb", rom);
    writeFile(dir + "/answer", dir + "/game.gb\n");
    std::string oldPath = std::getenv("PATH");
    setenv("PATH", (dir + "/bin:/usr/bin:/bin").c_str(), 1);
    setenv("DISPLAY", ":fake", 1);
    setenv("FAKE_ZENITY_ANSWER", (dir + "/answer").c_str(), 1);
    unsetenv("FAKE_ZENITY_STATUS");

    // F2 loads the fast budgets and Right is left held, so there are both budgets and a latch for
    // the reload to preserve.
    EXPECT_EQ(passWithKey(SDL_KEYDOWN, SDLK_F2, KMOD_NONE), PASS_CONTINUE);
    EXPECT_EQ(passWithKey(SDL_KEYDOWN, SDLK_RIGHT, KMOD_NONE), PASS_CONTINUE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(passWithKey(SDL_KEYDOWN, SDLK_F1, KMOD_NONE), PASS_CONTINUE);
    std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Game title:"), std::string::npos) << report;
    // These four budgets are the fast preset chosen by F2. 0xCE is Right still held, since no
    // key-up was sent. A reload that reset the whole machine would lose both.
    EXPECT_EQ(machine.vblankLineBudget, 114);
    EXPECT_EQ(machine.hblankBudget, 45);
    EXPECT_EQ(machine.oamScanBudget, 15);
    EXPECT_EQ(machine.transferBudget, 35);
    EXPECT_EQ(machine.directionLatch, 0xCE);
    EXPECT_EQ(machine.memory[0x0150], 0x18);  // the new image holds the ROM

    setenv("PATH", oldPath.c_str(), 1);
    removeFolder(dir);
}

}  // namespace
