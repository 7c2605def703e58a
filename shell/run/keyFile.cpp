// The key file's parser, its key names and where it is read from.
#include "shell/run/keyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Key symbols carry SDL 1.2's numbers. A letter or a digit is named by itself ("x", "7") and its
// symbol is its ASCII code; every other key is in this table.
const KeyName KEY_NAMES[] = {
    {"backspace", 8},    {"tab", 9},           {"return", 13},       {"enter", 13},
    {"escape", 27},      {"space", 32},        {"quote", 39},        {"comma", 44},
    {"minus", 45},       {"period", 46},       {"slash", 47},        {"semicolon", 59},
    {"equals", 61},      {"left-bracket", 91}, {"backslash", 92},    {"right-bracket", 93},
    {"backquote", 96},   {"delete", 127},      {"kp-0", 256},        {"kp-1", 257},
    {"kp-2", 258},       {"kp-3", 259},        {"kp-4", 260},        {"kp-5", 261},
    {"kp-6", 262},       {"kp-7", 263},        {"kp-8", 264},        {"kp-9", 265},
    {"kp-period", 266},  {"kp-divide", 267},   {"kp-multiply", 268}, {"kp-minus", 269},
    {"kp-plus", 270},    {"kp-enter", 271},    {"kp-equals", 272},   {"up", 273},
    {"down", 274},       {"right", 275},       {"left", 276},        {"insert", 277},
    {"home", 278},       {"end", 279},         {"page-up", 280},     {"page-down", 281},
    {"f1", 282},         {"f2", 283},          {"f3", 284},          {"f4", 285},
    {"f5", 286},         {"f6", 287},          {"f7", 288},          {"f8", 289},
    {"f9", 290},         {"f10", 291},         {"f11", 292},         {"f12", 293},
    {"f13", 294},        {"f14", 295},         {"f15", 296},         {"right-shift", 303},
    {"left-shift", 304}, {"right-ctrl", 305},  {"left-ctrl", 306},   {"right-alt", 307},
    {"left-alt", 308},
};
// Computed from the initialiser, so both lookups below search a newly added row without a count to
// change. Where two rows share a symbol their order matters: "return" stands before "enter", so
// keyNameOfSym(13) gives "return".
const size_t KEY_NAME_COUNT = sizeof KEY_NAMES / sizeof KEY_NAMES[0];

namespace {

constexpr const char* PAD_PREFIX = "pad-";

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool isSpace(char c) {
    // '\r' counts as a space so that a file with CR LF line ends parses like one with LF alone;
    // '\n' does not get here, since parseKeyFile cuts the lines at it.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isSpace(text[first])) {
        ++first;
    }
    while (last > first && isSpace(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// The words of a list separated by commas and spaces.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added comma closes the last word, which the loop would otherwise not store. Empty words
    // are dropped, so "x,, z" gives x and z, and a text of separators alone gives an empty list.
    for (char c : text + ",") {
        if (c == ',' || isSpace(c)) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// A whole decimal number from min to max (at most 3 digits), or -1.
int32_t parseSmallNumber(const std::string& text, int32_t min, int32_t max) {
    // Three digits keep value at 999 or below, so the sum cannot overflow. Leading zeros count as
    // digits: "007" is 7, "0007" is refused.
    if (text.empty() || text.size() > 3) {
        return -1;
    }
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value >= min && value <= max ? value : -1;
}

// A name as it may be quoted in a message: at most 40 bytes, control bytes shown as '?'.
std::string quoted(const std::string& text) {
    std::string shown;
    for (char c : text.substr(0, 40)) {
        // Where char is signed, a byte from 0x80 up is negative and would count as below 0x20
        // without the cast; with it, UTF-8 letters are shown unchanged.
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
    return "'" + shown + (text.size() > 40 ? "...'" : "'");
}

std::string actionList(const std::vector<std::string>& actions) {
    std::string list;
    for (const std::string& action : actions) {
        list += (list.empty() ? "" : ", ") + action;
    }
    return list + ", " + FAST_FORWARD_SPEED_SETTING + ", " + FAST_FORWARD_MODE_SETTING + ", " +
           VOLUME_SETTING;
}

// An input (a key or a pad button) and the action that claimed it on an earlier line.
struct Claim {
    int32_t input;
    int32_t line;
    size_t action;
};

// What the parse of one file has seen so far.
struct KeyFileParse {
    // This list and the next are references, not copies: they belong to the caller of parseKeyFile
    // and must outlive this struct, which lives only for that call.
    const std::vector<std::string>& actions;
    const std::vector<ReservedKey>& reserved;
    KeyFile keyFile;
    std::vector<int32_t> actionLine;  // the line each action was given on, 0 before
    // Keys and buttons are kept apart because their numbers overlap: 9 is Tab among the keys and
    // pad-9 among the buttons. Both lists grow in line order, and parseBinding relies on that to
    // take back the claims of a refused line from the end.
    std::vector<Claim> keysClaimed;
    std::vector<Claim> buttonsClaimed;
    int32_t speedLine = 0;  // the line of each setting, 0 before
    int32_t modeLine = 0;
    int32_t volumeLine = 0;
    int32_t lineNumber = 0;

    void problem(const std::string& reason) {
        keyFile.problems.push_back("line " + std::to_string(lineNumber) + ": " + reason);
    }
};

// The result points into the vector, so it holds only until the next push_back or pop_back;
// takeInput reads it before adding a claim.
const Claim* claimOf(const std::vector<Claim>& claims, int32_t input) {
    for (const Claim& claim : claims) {
        if (claim.input == input) {
            return &claim;
        }
    }
    return nullptr;
}

// fast-forward-speed = N | unlimited
void parseSpeedSetting(KeyFileParse& parse, const std::vector<std::string>& values) {
    const std::string value = values.size() == 1 ? lowerCase(values[0]) : "";
    // FAST_FORWARD_UNLIMITED shares this variable with the numbers and must not be negative, or
    // the test for speed < 0 below would refuse the word.
    const int32_t speed = value == "unlimited"
                              ? FAST_FORWARD_UNLIMITED
                              : parseSmallNumber(value, FAST_FORWARD_SPEED_MIN, FAST_FORWARD_SPEED_MAX);
    // The first accepted line wins. speedLine is set on success only, so after a refused value a
    // later line can still give the setting. A repeat is reported as a repeat even when its value
    // is bad too.
    if (parse.speedLine != 0) {
        parse.problem(std::string(FAST_FORWARD_SPEED_SETTING) + " was set on line " +
                      std::to_string(parse.speedLine));
    } else if (speed < 0) {
        parse.problem(std::string(FAST_FORWARD_SPEED_SETTING) + " must be a whole number from " +
                      std::to_string(FAST_FORWARD_SPEED_MIN) + " to " +
                      std::to_string(FAST_FORWARD_SPEED_MAX) + " or 'unlimited'");
    } else {
        parse.speedLine = parse.lineNumber;
        parse.keyFile.fastForwardSpeed = speed;
    }
}

// fast-forward-mode = hold | toggle
void parseModeSetting(KeyFileParse& parse, const std::vector<std::string>& values) {
    const std::string value = values.size() == 1 ? lowerCase(values[0]) : "";
    if (parse.modeLine != 0) {
        parse.problem(std::string(FAST_FORWARD_MODE_SETTING) + " was set on line " +
                      std::to_string(parse.modeLine));
    } else if (value != "hold" && value != "toggle") {
        parse.problem(std::string(FAST_FORWARD_MODE_SETTING) + " must be 'hold' or 'toggle'");
    } else {
        parse.modeLine = parse.lineNumber;
        parse.keyFile.fastForwardMode = value == "toggle" ? FAST_FORWARD_TOGGLE : FAST_FORWARD_HOLD;
    }
}

// volume = N (0-100)
void parseVolumeSetting(KeyFileParse& parse, const std::vector<std::string>& values) {
    const int32_t volume = values.size() == 1 ? parseSmallNumber(values[0], 0, 100) : -1;
    if (parse.volumeLine != 0) {
        parse.problem(std::string(VOLUME_SETTING) + " was set on line " + std::to_string(parse.volumeLine));
    } else if (volume < 0) {
        parse.problem(std::string(VOLUME_SETTING) + " must be a whole number from 0 to 100");
    } else {
        parse.volumeLine = parse.lineNumber;
        parse.keyFile.volume = volume;
    }
}

// One key or pad button of ACTION = ... into entry, or why it cannot be taken.
std::string takeInput(KeyFileParse& parse, const std::string& value, KeyFileEntry& entry) {
    const std::string lower = lowerCase(value);
    const std::vector<std::string>& actions = parse.actions;
    if (lower.compare(0, std::strlen(PAD_PREFIX), PAD_PREFIX) == 0) {
        const int32_t button =
            parseSmallNumber(lower.substr(std::strlen(PAD_PREFIX)), 0, KEY_FILE_PAD_BUTTONS - 1);
        if (button < 0) {
            return "unknown pad button " + quoted(value) + " (pad-0 to pad-" +
                   std::to_string(KEY_FILE_PAD_BUTTONS - 1) + ")";
        }
        // Compared by number, not by spelling: pad-00 and pad-0 are both 0, so the second of them
        // is refused.
        if (const Claim* before = claimOf(parse.buttonsClaimed, button)) {
            return quoted(lower) + " is given to '" + actions[before->action] + "' on line " +
                   std::to_string(before->line);
        }
        entry.padButtons.push_back(button);
        parse.buttonsClaimed.push_back({button, parse.lineNumber, entry.action});
        return "";
    }
    const int32_t sym = keySymOfName(value);
    if (sym < 0) {
        return "unknown key " + quoted(value);
    }
    for (const ReservedKey& key : parse.reserved) {
        if (key.sym == sym) {
            return quoted(lower) + " is kept for " + key.use;
        }
    }
    // Compared by symbol, so "return" and "enter" (both 13) are one key. A key named twice on one
    // line is refused too, with this very line given as its owner, since claims are made as the
    // words are taken.
    if (const Claim* before = claimOf(parse.keysClaimed, sym)) {
        return quoted(lower) + " is given to '" + actions[before->action] + "' on line " +
               std::to_string(before->line);
    }
    entry.keys.push_back(sym);
    parse.keysClaimed.push_back({sym, parse.lineNumber, entry.action});
    return "";
}

// ACTION = KEY, KEY ...
void parseBinding(KeyFileParse& parse, const std::string& name, const std::vector<std::string>& values) {
    const std::vector<std::string>& actions = parse.actions;
    size_t action = 0;
    // name arrives in lower case, so an action listed with capitals would not match. The index
    // found here stands for the action in actionLine, in the entry and in the claims.
    while (action < actions.size() && actions[action] != name) {
        ++action;
    }
    if (action == actions.size()) {
        parse.problem("unknown action " + quoted(name) + " (the actions: " + actionList(actions) + ")");
        return;
    }
    if (parse.actionLine[action] != 0) {
        parse.problem(quoted(name) + " was given on line " + std::to_string(parse.actionLine[action]));
        return;
    }
    if (values.empty()) {
        parse.problem("no key given for " + quoted(name));
        return;
    }
    // The entry is built aside and joins keyFile only when each value has been taken, so a line
    // counts whole or not at all.
    KeyFileEntry entry{parse.lineNumber, action, {}, {}};
    for (const std::string& value : values) {
        const std::string refusal = takeInput(parse, value, entry);
        if (!refusal.empty()) {
            // Nothing of a refused line counts: the inputs it named so far are free again.
            while (!parse.keysClaimed.empty() && parse.keysClaimed.back().line == parse.lineNumber) {
                parse.keysClaimed.pop_back();
            }
            while (!parse.buttonsClaimed.empty() && parse.buttonsClaimed.back().line == parse.lineNumber) {
                parse.buttonsClaimed.pop_back();
            }
            parse.problem(refusal);
            return;
        }
    }
    // Set only after the loop, so an action whose line was refused can be given again further
    // down.
    parse.actionLine[action] = parse.lineNumber;
    parse.keyFile.entries.push_back(entry);
}

}  // namespace

int32_t keySymOfName(const std::string& name) {
    const std::string lower = lowerCase(name);
    // A single letter or digit is its own ASCII code and needs no table row: "X" and "x" give 120,
    // "7" gives 55, while the keypad's "kp-7" is 263 from the table.
    if (lower.size() == 1 && ((lower[0] >= 'a' && lower[0] <= 'z') || (lower[0] >= '0' && lower[0] <= '9'))) {
        return lower[0];
    }
    for (size_t i = 0; i < KEY_NAME_COUNT; ++i) {
        if (lower == KEY_NAMES[i].name) {
            return KEY_NAMES[i].sym;
        }
    }
    return -1;
}

std::string keyNameOfSym(int32_t sym) {
    if ((sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9')) {
        return std::string(1, static_cast<char>(sym));
    }
    for (size_t i = 0; i < KEY_NAME_COUNT; ++i) {
        if (KEY_NAMES[i].sym == sym) {
            return KEY_NAMES[i].name;
        }
    }
    // Empty for a symbol without a name, such as 'A' (65): letters are known by their lower-case
    // code only.
    return "";
}

KeyFile parseKeyFile(const std::string& text, const std::vector<std::string>& actions,
                     const std::vector<ReservedKey>& reserved) {
    // actionLine starts with a 0 for each action; lines count from 1, so 0 can stand for "not
    // given yet".
    KeyFileParse parse{actions, reserved, KeyFile{}, std::vector<int32_t>(actions.size(), 0), {}, {}};
    // A byte-order mark that an editor put at the start is no part of the first line.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        // Counted before any continue, so blank and refused lines keep the numbering an editor
        // shows.
        ++parse.lineNumber;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string rawLine = text.substr(at, end - at);
        // Steps over the newline. After a last line without one, at becomes size + 1 and the loop
        // ends; a newline at the very end of the text starts no further line.
        at = end + 1;
        if (rawLine.size() > KEY_FILE_MAX_LINE) {
            parse.problem("longer than " + std::to_string(KEY_FILE_MAX_LINE) + " characters");
            continue;
        }
        // Without a '#', find gives npos and substr takes the entire line. The comment is cut off
        // before '=' is looked for, so an '=' inside a comment does not count.
        const std::string line = trim(rawLine.substr(0, rawLine.find('#')));
        if (line.empty()) {
            continue;
        }
        // The first '=' splits the line; a later one lands among the values, where it names no
        // key. The key itself is written "equals", just as the comma key is "comma".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            parse.problem("no '=' (expected ACTION = KEYS)");
            continue;
        }
        const std::string name = lowerCase(trim(line.substr(0, equals)));
        const std::vector<std::string> values = splitList(line.substr(equals + 1));
        if (name.empty()) {
            parse.problem("no action before '='");
        } else if (name == FAST_FORWARD_SPEED_SETTING) {
            parseSpeedSetting(parse, values);
        } else if (name == FAST_FORWARD_MODE_SETTING) {
            parseModeSetting(parse, values);
        } else if (name == VOLUME_SETTING) {
            parseVolumeSetting(parse, values);
        } else {
            parseBinding(parse, name, values);
        }
    }
    return parse.keyFile;
}

std::string keyFilePath(const char* xdgConfigHome, const char* home) {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return std::string(xdgConfigHome) + "/pelmora/keys.conf";
    }
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.config/pelmora/keys.conf";
    }
    return "";
}

std::string readKeyFile(const std::string& path, std::string& text) {
    text.clear();
    // O_NONBLOCK: a named pipe put there must not hang the start; it is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file gives no error and an empty text, which parses like an empty file; other
        // failures to open are reported, such as a lack of permission.
        return errno == ENOENT ? "" : std::strerror(errno);
    }
    struct stat info;
    std::string error;
    // fstat asks about the descriptor already open, so the checks below are about the very file
    // that is read, even if path is replaced in between.
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        error = "a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (info.st_size > static_cast<off_t>(KEY_FILE_MAX_BYTES)) {
        error = "larger than " + std::to_string(KEY_FILE_MAX_BYTES) + " bytes";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                error = std::strerror(errno);
                break;
            }
            if (got == 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
            if (text.size() > KEY_FILE_MAX_BYTES) {  // it grew while being read
                error = "larger than " + std::to_string(KEY_FILE_MAX_BYTES) + " bytes";
                break;
            }
        }
    }
    close(fd);
    if (!error.empty()) {
        // A read that failed or ran past the limit may have appended part of the file already; it
        // is dropped, so an error comes with an empty text.
        text.clear();
    }
    return error;
}
