// The key file: its lines, the bad ones named with their reason, where it is read from, and odd
// files (missing, a folder, a pipe, too large).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "shell/run/keyFile.h"

namespace {

// An entry's action is an index into this list, so the order counts: a is 0, start is 3, pause is
// 8. The unknown-action message also names them in this order, with the settings after them.
const std::vector<std::string> ACTIONS = {"a",    "b",  "select", "start", "right",
                                          "left", "up", "down",   "pause"};
// Each key symbol comes with the words that end the message "is kept for ...": 293 is f12, so `b =
// F12` is refused as kept for quitting.
const std::vector<ReservedKey> RESERVED = {{282, "loading another ROM"}, {293, "quitting"}};

KeyFile parse(const std::string& text) {
    return parseKeyFile(text, ACTIONS, RESERVED);
}

// Key symbols as SDL 1.2 numbers them: letters are their ASCII codes.
constexpr int32_t SYM_J = 106;
constexpr int32_t SYM_K = 107;
constexpr int32_t SYM_RETURN = 13;
constexpr int32_t SYM_KP_8 = 264;
constexpr int32_t SYM_SPACE = 32;

// Names ignore case, spaces around '=' are optional, and keys may be parted by commas, blanks or
// both. In `up=kp-8,PAD-11` the carriage return left by a CRLF line end is dropped, and the two
// names go to separate lists: key 264 and pad button 11. In `space , 0` the 0 is the digit key,
// symbol 48, not a number.
TEST(KeyFile, UsableLinesGiveTheirKeysAndButtons) {
    struct Case {
        const char* text;
        size_t action;
        std::vector<int32_t> keys;
        std::vector<int32_t> padButtons;
    };
    const Case cases[] = {
        {"a = j", 0, {SYM_J}, {}},
        {"  A=J,K   # jump on J or K", 0, {SYM_J, SYM_K}, {}},
        {"start = return pad-7", 3, {SYM_RETURN}, {7}},
        {"up=kp-8,PAD-11\r", 6, {SYM_KP_8}, {11}},
        {"pause = pad-0", 8, {}, {0}},
        {"\tselect\t=\tspace , 0", 2, {SYM_SPACE, '0'}, {}},
        {"\357\273\277a = j", 0, {SYM_J}, {}},  // after a UTF-8 byte-order mark (EF BB BF)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const KeyFile keyFile = parse(c.text);
        // The message after << is evaluated only when the check fails, so problems[0] is not read
        // from an empty vector.
        EXPECT_TRUE(keyFile.problems.empty()) << keyFile.problems[0];
        // This must stop the case on failure, since the lines below read entries[0].
        ASSERT_EQ(keyFile.entries.size(), 1u);
        EXPECT_EQ(keyFile.entries[0].line, 1);
        EXPECT_EQ(keyFile.entries[0].action, c.action);
        EXPECT_EQ(keyFile.entries[0].keys, c.keys);
        EXPECT_EQ(keyFile.entries[0].padButtons, c.padButtons);
        EXPECT_EQ(keyFile.fastForwardSpeed, FAST_FORWARD_NOT_SET);
    }
}

// A line left empty once its comment and blanks are gone is skipped, rather than reported as
// having no '='.
TEST(KeyFile, CommentsAndEmptyLinesGiveNothing) {
    const KeyFile keyFile = parse("# my keys\n\n   \n# a = j\n");
    EXPECT_TRUE(keyFile.entries.empty());
    EXPECT_TRUE(keyFile.problems.empty());
    EXPECT_TRUE(parse("").entries.empty());
}

// Each bad line is named with its reason and gives nothing; the lines around it still count.
TEST(KeyFile, BadLinesAreNamedWithTheirReason) {
    struct Case {
        const char* what;
        std::string text;  // the bad line is the last
        std::string problem;
    };
    const Case cases[] = {
        {"no =", "a j", "line 1: no '=' (expected ACTION = KEYS)"},
        {"no action", "= j", "line 1: no action before '='"},
        {"unknown action", "jump = j",
         "line 1: unknown action 'jump' (the actions: a, b, select, start, right, left, up, down, pause, "
         "fast-forward-speed, fast-forward-mode, volume)"},
        {"unknown mode", "fast-forward-mode = sticky",
         "line 1: fast-forward-mode must be 'hold' or 'toggle'"},
        {"mode set before", "fast-forward-mode = hold\nfast-forward-mode = toggle",
         "line 2: fast-forward-mode was set on line 1"},
        {"no key", "a =   # nothing", "line 1: no key given for 'a'"},
        {"unknown key", "a = j, foo", "line 1: unknown key 'foo'"},
        {"pad button too high", "a = pad-32", "line 1: unknown pad button 'pad-32' (pad-0 to pad-31)"},
        {"pad without number", "a = pad-", "line 1: unknown pad button 'pad-' (pad-0 to pad-31)"},
        {"reserved key", "b = F12", "line 1: 'f12' is kept for quitting"},
        {"key given before", "a = j\n\nb = k, J", "line 3: 'j' is given to 'a' on line 1"},
        {"pad button given before", "a = pad-1\nb = pad-1", "line 2: 'pad-1' is given to 'a' on line 1"},
        {"action given before", "a = j\na = k", "line 2: 'a' was given on line 1"},
        {"speed too low", "fast-forward-speed = 1",
         "line 1: fast-forward-speed must be a whole number from 2 to 64 or 'unlimited'"},
        {"speed not a number", "fast-forward-speed = fast",
         "line 1: fast-forward-speed must be a whole number from 2 to 64 or 'unlimited'"},
        {"two speeds", "fast-forward-speed = 4 8",
         "line 1: fast-forward-speed must be a whole number from 2 to 64 or 'unlimited'"},
        {"speed set before", "fast-forward-speed = 4\nfast-forward-speed = 8",
         "line 2: fast-forward-speed was set on line 1"},
        {"volume too high", "volume = 101", "line 1: volume must be a whole number from 0 to 100"},
        {"volume not a number", "volume = loud", "line 1: volume must be a whole number from 0 to 100"},
        {"volume set before", "volume = 0\nvolume = 50", "line 2: volume was set on line 1"},
        {"line too long", "a = j" + std::string(600, ' '), "line 1: longer than 512 characters"},
        {"control bytes quoted", std::string("a = \x01x", 6), "line 1: unknown key '?x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeyFile keyFile = parse(c.text);
        ASSERT_EQ(keyFile.problems.size(), 1u);
        EXPECT_EQ(keyFile.problems[0], c.problem);
        for (const KeyFileEntry& entry : keyFile.entries) {
            EXPECT_NE(entry.line, std::count(c.text.begin(), c.text.end(), '\n') + 1);
        }
    }
}

// A line may hold 512 characters (its newline not counted), one more is refused: both sides of the
// bound, also as the last line without a newline.
TEST(KeyFile, LinesUpTo512CharactersAreRead) {
    for (const size_t length : {511u, 512u, 513u}) {
        for (const char* end : {"\n", ""}) {
            SCOPED_TRACE(std::to_string(length) + (*end != 0 ? " with newline" : " at the end"));
            // The part before the filler is 7 characters, so a length of 512 takes 505 x's. They
            // sit in a comment, which shows that comments count towards the limit.
            const std::string line = "a = j #" + std::string(length - 7, 'x');
            ASSERT_EQ(line.size(), length);
            const KeyFile keyFile = parse(line + end);
            if (length <= 512) {
                EXPECT_TRUE(keyFile.problems.empty()) << keyFile.problems[0];
                ASSERT_EQ(keyFile.entries.size(), 1u);
            } else {
                ASSERT_EQ(keyFile.problems.size(), 1u);
                EXPECT_EQ(keyFile.problems[0], "line 1: longer than 512 characters");
                EXPECT_TRUE(keyFile.entries.empty());
            }
        }
    }
}

// A bad line frees what it named: a later line may give the same key. The speed is kept from a
// good line beside bad ones.
TEST(KeyFile, ABadLineTakesNothingFromTheRest) {
    const KeyFile keyFile = parse("a = j, nonsense\nb = j\nfast-forward-speed = Unlimited\nstart\n");
    ASSERT_EQ(keyFile.problems.size(), 2u);
    EXPECT_EQ(keyFile.problems[0], "line 1: unknown key 'nonsense'");
    EXPECT_EQ(keyFile.problems[1], "line 4: no '=' (expected ACTION = KEYS)");
    ASSERT_EQ(keyFile.entries.size(), 1u);
    EXPECT_EQ(keyFile.entries[0].line, 2);
    EXPECT_EQ(keyFile.entries[0].action, 1u);
    EXPECT_EQ(keyFile.entries[0].keys, std::vector<int32_t>{SYM_J});
    EXPECT_EQ(keyFile.fastForwardSpeed, FAST_FORWARD_UNLIMITED);
    // 64 is the highest speed accepted, the upper end of the range named in the messages.
    EXPECT_EQ(parse("fast-forward-speed = 64").fastForwardSpeed, 64);
    EXPECT_EQ(parse("").fastForwardMode, FAST_FORWARD_MODE_NOT_SET);
    EXPECT_EQ(parse("fast-forward-mode = Toggle").fastForwardMode, FAST_FORWARD_TOGGLE);
    EXPECT_EQ(parse("fast-forward-mode = hold # as without").fastForwardMode, FAST_FORWARD_HOLD);
    EXPECT_EQ(parse("").volume, VOLUME_NOT_SET);
    // 0 and 100 are both valid volumes; 101 is refused among the bad lines above.
    EXPECT_EQ(parse("volume = 0").volume, 0);
    EXPECT_EQ(parse("Volume = 100").volume, 100);
}

// An unknown or empty name gives -1, and a symbol without a name gives an empty string. Since
// "return" and "enter" share symbol 13, the way back depends on the order of the names: the first
// one wins.
TEST(KeyFile, KeyNamesBothWays) {
    EXPECT_EQ(keySymOfName("X"), 'x');
    EXPECT_EQ(keySymOfName("9"), '9');
    EXPECT_EQ(keySymOfName("Page-Up"), 280);
    EXPECT_EQ(keySymOfName("enter"), SYM_RETURN);
    EXPECT_EQ(keySymOfName("xx"), -1);
    EXPECT_EQ(keySymOfName(""), -1);
    EXPECT_EQ(keyNameOfSym('z'), "z");
    EXPECT_EQ(keyNameOfSym(SYM_RETURN), "return");  // the first name of two
    EXPECT_EQ(keyNameOfSym(292), "f11");
    EXPECT_EQ(keyNameOfSym(0), "");
    // Each name must lead to its own symbol, so the same name listed with two different symbols
    // fails here. The other direction is not checked for all of them, because names sharing a
    // symbol cannot all come back.
    for (size_t i = 0; i < KEY_NAME_COUNT; ++i) {
        EXPECT_EQ(keySymOfName(KEY_NAMES[i].name), KEY_NAMES[i].sym) << KEY_NAMES[i].name;
    }
}

// XDG_CONFIG_HOME counts only when it is an absolute path; a relative, empty or unset one falls
// back to .config under HOME. With neither usable the path is empty, meaning there is no place to
// read from.
TEST(KeyFile, PathFollowsXdgConfigHomeThenHome) {
    EXPECT_EQ(keyFilePath("/cfg", "/home/u"), "/cfg/pelmora/keys.conf");
    EXPECT_EQ(keyFilePath("relative", "/home/u"), "/home/u/.config/pelmora/keys.conf");
    EXPECT_EQ(keyFilePath("", "/home/u"), "/home/u/.config/pelmora/keys.conf");
    EXPECT_EQ(keyFilePath(nullptr, "/home/u"), "/home/u/.config/pelmora/keys.conf");
    EXPECT_EQ(keyFilePath(nullptr, ""), "");
    EXPECT_EQ(keyFilePath(nullptr, nullptr), "");
}

// Gives each test a new folder of its own under /tmp and removes it afterwards, so the tests share
// no files.
class KeyFileRead : public ::testing::Test {
   protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and is copied to dir only after the call.
        char pattern[] = "/tmp/pelmora-keyfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // rmdir removes only empty folders, so the files go first. A test that writes under
        // another name must add it here, or its folder stays behind. Names that were not created
        // just make unlink fail, which is ignored.
        for (const char* name : {"keys.conf", "big.conf", "pipe", "locked.conf"}) {
            unlink((dir + "/" + name).c_str());
        }
        rmdir((dir + "/folder").c_str());
        rmdir(dir.c_str());
    }
    void write(const std::string& name, const std::string& content) {
        // The stream is a temporary that closes at the end of this statement, so the content is in
        // the file before it is read. Writing an existing name replaces its content, and binary
        // mode keeps the bytes as given.
        std::ofstream(dir + "/" + name, std::ios::binary) << content;
    }
    std::string dir;
};

// The returned string is the reason for a refusal, and empty means success. The starting text
// "stale" shows that a missing file also clears what the caller passed in.
TEST_F(KeyFileRead, ReadsAFileWholeAndRefusesOddOnes) {
    std::string text = "stale";
    EXPECT_EQ(readKeyFile(dir + "/missing.conf", text), "");  // no file: the defaults, silently
    EXPECT_EQ(text, "");

    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 6 bytes up to the newline, the zero, then 5 more make 12.
    write("keys.conf", std::string("a = j\n\0b = k", 12));
    EXPECT_EQ(readKeyFile(dir + "/keys.conf", text), "");
    EXPECT_EQ(text, std::string("a = j\n\0b = k", 12));

    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    EXPECT_EQ(readKeyFile(dir + "/folder", text), "a folder, not a file");

    // Opening a pipe for reading normally blocks until another process opens it for writing, so a
    // reader that waited would hang the test here instead of failing it.
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0600), 0);
    EXPECT_EQ(readKeyFile(dir + "/pipe", text), "not a regular file");  // and no wait for a writer

    // Both sides of the bound: a file of exactly the maximum is read, one byte more is refused.
    // The first read filled text, so finding it empty at the end shows that a refusal clears it.
    write("big.conf", std::string(KEY_FILE_MAX_BYTES, '#'));
    EXPECT_EQ(readKeyFile(dir + "/big.conf", text), "");
    write("big.conf", std::string(KEY_FILE_MAX_BYTES + 1, '#'));
    EXPECT_EQ(readKeyFile(dir + "/big.conf", text), "larger than 65536 bytes");
    EXPECT_EQ(text, "");

    if (geteuid() != 0) {  // root reads every file
        write("locked.conf", "a = j\n");
        // TearDown can still delete this file without any permissions on it, since unlink needs
        // write access to the folder, not to the file.
        ASSERT_EQ(chmod((dir + "/locked.conf").c_str(), 0), 0);
        EXPECT_EQ(readKeyFile(dir + "/locked.conf", text), "Permission denied");
    }
}

}  // namespace
