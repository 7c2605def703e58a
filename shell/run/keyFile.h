// The player's key file: which keyboard keys and gamepad buttons play each Game Boy button and
// work each of the window's keys. Lines are "ACTION = KEY, KEY ..." with "#" comments; a line
// that cannot be used is named with the reason and changes nothing. Parsing never prints: it
// returns what it found and what is wrong, and the program says it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most of a key file that is read; a longer one is refused whole.
constexpr size_t KEY_FILE_MAX_BYTES = 65536;
// A line longer than this is refused.
constexpr size_t KEY_FILE_MAX_LINE = 512;
// Pad buttons are numbered from 0 as SDL numbers them: pad-0 to pad-31.
constexpr int32_t KEY_FILE_PAD_BUTTONS = 32;

// The setting of the fast-forward ceiling: "fast-forward-speed = N" (2-64) or "unlimited".
constexpr const char* FAST_FORWARD_SPEED_SETTING = "fast-forward-speed";
constexpr int32_t FAST_FORWARD_SPEED_MIN = 2;
constexpr int32_t FAST_FORWARD_SPEED_MAX = 64;
constexpr int32_t FAST_FORWARD_UNLIMITED = 0;
constexpr int32_t FAST_FORWARD_NOT_SET = -1;

// Whether fast-forward lasts while its key is held or is switched on and off by it:
// "fast-forward-mode = hold" (the default) or "toggle".
constexpr const char* FAST_FORWARD_MODE_SETTING = "fast-forward-mode";
enum FastForwardMode { FAST_FORWARD_MODE_NOT_SET, FAST_FORWARD_HOLD, FAST_FORWARD_TOGGLE };
// The sound's volume: "volume = N", 0 (silent) to 100 (the default).
constexpr const char* VOLUME_SETTING = "volume";
constexpr int32_t VOLUME_NOT_SET = -1;

// A keyboard key's name in the file and its key symbol (SDL 1.2's number).
struct KeyName {
    const char* name;
    int32_t sym;
};
extern const KeyName KEY_NAMES[];
extern const size_t KEY_NAME_COUNT;

// The key symbol named (any letter case), or -1.
int32_t keySymOfName(const std::string& name);
// The file's name for a key symbol, or "" when it has none.
std::string keyNameOfSym(int32_t sym);

// A key the file may not give to an action: the fixed keys (F1, F2, F3, F12).
struct ReservedKey {
    int32_t sym;
    const char* use;  // "loading another ROM"
};

// One usable line: the action (as listed to parseKeyFile), and what it is given. A kind of input
// not named on the line (no keyboard key, or no pad button) keeps its defaults.
struct KeyFileEntry {
    int32_t line;
    size_t action;                    // index into the action list
    std::vector<int32_t> keys;        // key symbols
    std::vector<int32_t> padButtons;  // SDL button numbers
};

struct KeyFile {
    std::vector<KeyFileEntry> entries;
    int32_t fastForwardSpeed = FAST_FORWARD_NOT_SET;
    FastForwardMode fastForwardMode = FAST_FORWARD_MODE_NOT_SET;
    int32_t volume = VOLUME_NOT_SET;
    std::vector<std::string> problems;  // "line 3: unknown key 'foo'", in line order
};

// Parses the text of a key file. actions are the names an ACTION may be (lower case); reserved
// keys are refused with their use. Bad lines: no "=", an unknown action, nothing after "=", an
// unknown key or pad button, a reserved key, an action or a key or pad button given on an earlier
// line, a line too long, a bad fast-forward speed or mode or volume, or one set twice.
KeyFile parseKeyFile(const std::string& text, const std::vector<std::string>& actions,
                     const std::vector<ReservedKey>& reserved);

// Where the key file is: $XDG_CONFIG_HOME/pelmora/keys.conf when that variable is an absolute
// path, else HOME/.config/pelmora/keys.conf; "" when neither is known.
std::string keyFilePath(const char* xdgConfigHome, const char* home);

// Reads a key file whole into text. Returns "" when it was read or does not exist (text then
// empty), else why it cannot be used: not a file, unreadable, larger than KEY_FILE_MAX_BYTES.
std::string readKeyFile(const std::string& path, std::string& text);
