// The player's own keys: the key file read at start-up and put in place over the key table, the
// gamepad's buttons and the fast-forward ceiling. Without a file, the keys are the table's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/run/keyFile.h"
#include "shell/run/keys.h"

// The actions the key file can give keys to, by the names it uses. The keys of every other row of
// the key table (F1, F2, F3, F12, the slot digits 1-9) are kept: no line may take them.
struct KeyFileAction {
    const char* name;
    KeyAction action;
};
inline constexpr KeyFileAction KEY_FILE_ACTIONS[] = {
    {"a", ACTION_BUTTON_A},
    {"b", ACTION_BUTTON_B},
    {"select", ACTION_SELECT},
    {"start", ACTION_START},
    {"right", ACTION_RIGHT},
    {"left", ACTION_LEFT},
    {"up", ACTION_UP},
    {"down", ACTION_DOWN},
    {"pause", ACTION_PAUSE},
    {"fast-forward", ACTION_FAST_FORWARD},
    {"fullscreen", ACTION_FULLSCREEN},
    {"leave-fullscreen", ACTION_LEAVE_FULLSCREEN},
    {"screenshot", ACTION_SCREENSHOT},
    {"save-state", ACTION_SAVE_STATE},
    {"load-state", ACTION_LOAD_STATE},
    {"rewind", ACTION_REWIND},
    {"mute", ACTION_MUTE},
};

// What a key file sets up.
struct PlayerSetup {
    std::vector<PlayerKey> keys;  // the player's keyboard keys over the table's
    int32_t padButtonAction[32];  // each pad button's action, or -1 for none
    int32_t fastForwardSpeed;     // the ceiling, 0 for none
    bool fastForwardToggle;       // its key switches fast-forward on and off instead of holding it
    int32_t volume;               // the sound's volume, 0-100
};

// The names parseKeyFile takes, and the keys it must refuse, from the tables above.
std::vector<std::string> keyFileActionNames();
std::vector<ReservedKey> keyFileReservedKeys();

// The setup a parsed key file makes: its keys; the default pad buttons with those of each action
// the file gives pad buttons replaced, and a button the file names taken from its default action;
// the file's fast-forward ceiling, else DEFAULT_FAST_FORWARD_SPEED.
PlayerSetup playerSetupFrom(const KeyFile& keyFile);

// Puts a setup in place: the player keys, the pad's buttons and directions (each the key its
// action has now), the fast-forward ceiling.
void applyPlayerSetup(const PlayerSetup& setup);

// Reads the key file (keyFilePath of $XDG_CONFIG_HOME and $HOME) and puts it in place. A file that
// cannot be used, and each bad line, is named on standard error; the first problem also on screen
// unless another message is showing. Returns the problems, for the tests.
std::vector<std::string> loadPlayerKeys();
