// The key table: every key either program acts on, with its names, its group, the latch byte a
// game key writes and what it does. keyDown, keyUp, isGameKey, the input scripts' key names, the
// window's own keys and both programs' key help are all made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Key symbols and the Alt modifier carry SDL 1.2's numbers, so the desktop program passes its
// events through unchanged and the headless program speaks the same language without SDL.
constexpr int32_t KEY_BACKSPACE = 8;
constexpr int32_t KEY_TAB = 9;
constexpr int32_t KEY_RETURN = 13;
constexpr int32_t KEY_ESCAPE = 27;
constexpr int32_t KEY_1 = 49;   // slot 1; 2 to 9 follow
constexpr int32_t KEY_9 = 57;   // slot 9
constexpr int32_t KEY_A = 97;   // Select
constexpr int32_t KEY_M = 109;  // sound off or on
constexpr int32_t KEY_P = 112;  // pause
constexpr int32_t KEY_R = 114;  // with Control: reset
constexpr int32_t KEY_S = 115;  // Start
constexpr int32_t KEY_X = 120;  // button A
constexpr int32_t KEY_Z = 122;  // button B
constexpr int32_t KEY_KP_ENTER = 271;
constexpr int32_t KEY_UP = 273;
constexpr int32_t KEY_DOWN = 274;
constexpr int32_t KEY_RIGHT = 275;
constexpr int32_t KEY_LEFT = 276;
constexpr int32_t KEY_F1 = 282;
constexpr int32_t KEY_F2 = 283;
constexpr int32_t KEY_F3 = 284;
constexpr int32_t KEY_F5 = 286;
constexpr int32_t KEY_F8 = 289;
constexpr int32_t KEY_F10 = 291;
constexpr int32_t KEY_F11 = 292;
constexpr int32_t KEY_F12 = 293;
constexpr int32_t KEY_MOD_ALT = 0x0300;   // left or right Alt
constexpr int32_t KEY_MOD_CTRL = 0x00C0;  // left or right Control

// What a key does, one value per row kind; a row is found by its action.
enum KeyAction {
    ACTION_BUTTON_A,
    ACTION_BUTTON_B,
    ACTION_SELECT,
    ACTION_START,
    ACTION_RIGHT,
    ACTION_LEFT,
    ACTION_UP,
    ACTION_DOWN,
    ACTION_RELOAD_ROM,
    ACTION_FAST_BUDGETS,
    ACTION_NORMAL_BUDGETS,
    ACTION_QUIT,
    ACTION_PAUSE,
    ACTION_FAST_FORWARD,
    ACTION_FULLSCREEN,
    ACTION_SCREENSHOT,
    ACTION_LEAVE_FULLSCREEN,
    ACTION_SAVE_STATE,
    ACTION_LOAD_STATE,
    ACTION_CHOOSE_SLOT,  // the slot is the key's digit
    ACTION_REWIND,
    ACTION_RESET,
    ACTION_MUTE,
    KEY_ACTION_COUNT  // not an action: how many there are
};

enum KeyGroup {
    KEY_GROUP_BUTTON,     // a Game Boy button: writes buttonLatch
    KEY_GROUP_DIRECTION,  // the direction pad: writes directionLatch
    KEY_GROUP_PROGRAM,    // acted on by the pass, in both programs
    KEY_GROUP_WINDOW,     // the desktop window's own keys; the pass never sees them
};

struct KeyRow {
    KeyAction action;
    KeyGroup group;
    int32_t sym;        // the key that triggers it
    int32_t modifiers;  // modifier keys one of which must be held with it (KEY_MOD_ALT), or 0
    const char* label;  // the key as the help names it
    const char* name;   // its name in input scripts, or null where a script cannot press it
    const char* alias;  // a second script name (the Game Boy's), or null
    uint8_t latch;      // a game key's latch byte on key-down: a 0 bit means pressed
    const char* does;   // what it does
};

// A key with no required modifier is matched by its symbol alone: Shift, Control or Caps Lock
// held make no difference. Start is 0xD7, not 0xC7: bit 4 stays set along with bit 3 cleared.
// An action may have several rows (several keys); the first is its main key.
inline constexpr KeyRow KEY_TABLE[] = {
    {ACTION_BUTTON_A, KEY_GROUP_BUTTON, KEY_X, 0, "X", "x", "button-a", 0xCE, "A button"},
    {ACTION_BUTTON_B, KEY_GROUP_BUTTON, KEY_Z, 0, "Z", "z", "button-b", 0xCD, "B button"},
    {ACTION_SELECT, KEY_GROUP_BUTTON, KEY_A, 0, "A", "a", "select", 0xCB, "Select"},
    {ACTION_START, KEY_GROUP_BUTTON, KEY_S, 0, "S", "s", "start", 0xD7, "Start"},
    {ACTION_RIGHT, KEY_GROUP_DIRECTION, KEY_RIGHT, 0, "Right", "right", nullptr, 0xCE, "direction pad right"},
    {ACTION_LEFT, KEY_GROUP_DIRECTION, KEY_LEFT, 0, "Left", "left", nullptr, 0xCD, "direction pad left"},
    {ACTION_UP, KEY_GROUP_DIRECTION, KEY_UP, 0, "Up", "up", nullptr, 0xCB, "direction pad up"},
    {ACTION_DOWN, KEY_GROUP_DIRECTION, KEY_DOWN, 0, "Down", "down", nullptr, 0xC7, "direction pad down"},
    {ACTION_RELOAD_ROM, KEY_GROUP_PROGRAM, KEY_F1, 0, "F1", nullptr, nullptr, 0, "load another ROM"},
    {ACTION_FAST_BUDGETS, KEY_GROUP_PROGRAM, KEY_F2, 0, "F2", "f2", nullptr, 0, "fast cycle budgets"},
    {ACTION_NORMAL_BUDGETS, KEY_GROUP_PROGRAM, KEY_F3, 0, "F3", "f3", nullptr, 0, "normal cycle budgets"},
    {ACTION_PAUSE, KEY_GROUP_WINDOW, KEY_P, 0, "P", nullptr, nullptr, 0, "pause or resume"},
    {ACTION_FAST_FORWARD, KEY_GROUP_WINDOW, KEY_TAB, 0, "Tab", nullptr, nullptr, 0,
     "fast-forward while held"},
    {ACTION_SCREENSHOT, KEY_GROUP_WINDOW, KEY_F10, 0, "F10", nullptr, nullptr, 0, "screenshot"},
    {ACTION_FULLSCREEN, KEY_GROUP_WINDOW, KEY_F11, 0, "F11", nullptr, nullptr, 0, "fullscreen or back"},
    {ACTION_FULLSCREEN, KEY_GROUP_WINDOW, KEY_RETURN, KEY_MOD_ALT, "Alt+Enter", nullptr, nullptr, 0,
     "fullscreen or back"},
    {ACTION_FULLSCREEN, KEY_GROUP_WINDOW, KEY_KP_ENTER, KEY_MOD_ALT, "Alt+Enter", nullptr, nullptr, 0,
     "fullscreen or back"},
    {ACTION_LEAVE_FULLSCREEN, KEY_GROUP_WINDOW, KEY_ESCAPE, 0, "Escape", nullptr, nullptr, 0,
     "leave fullscreen (nothing else)"},
    {ACTION_SAVE_STATE, KEY_GROUP_WINDOW, KEY_F5, 0, "F5", nullptr, nullptr, 0,
     "save the state into the slot"},
    {ACTION_LOAD_STATE, KEY_GROUP_WINDOW, KEY_F8, 0, "F8", nullptr, nullptr, 0, "load the state of the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1, 0, "1-9", nullptr, nullptr, 0,
     "choose the slot (1 at start)"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1 + 1, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1 + 2, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1 + 3, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1 + 4, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1 + 5, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1 + 6, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_1 + 7, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_CHOOSE_SLOT, KEY_GROUP_WINDOW, KEY_9, 0, "1-9", nullptr, nullptr, 0, "choose the slot"},
    {ACTION_REWIND, KEY_GROUP_WINDOW, KEY_BACKSPACE, 0, "Backspace", nullptr, nullptr, 0,
     "run backwards while held"},
    {ACTION_RESET, KEY_GROUP_WINDOW, KEY_R, KEY_MOD_CTRL, "Ctrl+R", nullptr, nullptr, 0,
     "reset: the loaded ROM from power-on"},
    {ACTION_MUTE, KEY_GROUP_WINDOW, KEY_M, 0, "M", nullptr, nullptr, 0, "sound off or on"},
    {ACTION_QUIT, KEY_GROUP_PROGRAM, KEY_F12, 0, "F12", nullptr, nullptr, 0, "quit"},
};

// The player's own keys (the desktop program's key file), over the table: a key given to an action
// triggers that action's main row, with no modifier needed; an action given keys of its own is no
// longer triggered by its table keys. None in pelmora-headless, whose keys are the table's.
struct PlayerKey {
    int32_t sym;
    KeyAction action;
};
void setPlayerKeys(const std::vector<PlayerKey>& keys);

// The key that triggers an action now: its first player key, else its main row's key.
int32_t mainKeyOf(KeyAction action);

// The row the key triggers with these modifiers held, or null: a player key's action's main row,
// else the first table row of an action without player keys (a row that needs a modifier needs
// one of its keys held).
const KeyRow* keyRowOf(int32_t sym, int32_t modifiers);

// The main row of an action.
const KeyRow& keyRowFor(KeyAction action);

// The row an input script names (its name or alias), or null.
const KeyRow* scriptKeyNamed(const std::string& name);

// The script's key names in table order, each after a space.
std::string scriptKeyNames();

// The keys that scripts can press: how many, and the nth in table order.
size_t scriptKeyCount();
const KeyRow& scriptKey(size_t n);

// True for the keys of the Game Boy itself (buttons and direction pad), which keyDown latches.
bool isGameKey(int32_t sym);

// pelmora's key help: one line per action, its keys and what it does.
std::string desktopKeyHelp();
