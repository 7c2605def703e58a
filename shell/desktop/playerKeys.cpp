// The key file put in place.
#include "shell/desktop/playerKeys.h"

#include <cstdio>
#include <cstdlib>

#include "shell/desktop/audio.h"
#include "shell/desktop/gamepad.h"
#include "shell/desktop/pacing.h"
#include "shell/desktop/play.h"
#include "shell/desktop/window.h"

// Turns the key file into the settings the program runs with. loadPlayerKeys reads the file's text
// and parses it against two lists built from KEY_FILE_ACTIONS and KEY_TABLE; playerSetupFrom
// merges the parsed entries with the defaults into a PlayerSetup, and applyPlayerSetup hands that
// to the keyboard, pad, playState and audioState. The names go out in the order of
// KEY_FILE_ACTIONS, because a parsed entry refers back to its action by its index in that table.
std::vector<std::string> keyFileActionNames() {
    std::vector<std::string> names;
    for (const KeyFileAction& entry : KEY_FILE_ACTIONS) {
        names.push_back(entry.name);
    }
    return names;
}

// Pairs each refused key with its row's own description. A row whose action has an entry in
// KEY_FILE_ACTIONS is left out, so adding an action there also frees its default key.
std::vector<ReservedKey> keyFileReservedKeys() {
    std::vector<ReservedKey> reserved;
    for (const KeyRow& row : KEY_TABLE) {
        bool bindable = false;
        for (const KeyFileAction& entry : KEY_FILE_ACTIONS) {
            bindable = bindable || entry.action == row.action;
        }
        // A row that needs a modifier held (Ctrl+R) keeps the key itself free.
        if (!bindable && row.modifiers == 0) {
            reserved.push_back(ReservedKey{row.sym, row.does});
        }
    }
    return reserved;
}

PlayerSetup playerSetupFrom(const KeyFile& keyFile) {
    PlayerSetup setup{};
    // The braces above zero the array, and -1 is what stands for no action, so every button is set
    // to it before the defaults go in.
    for (int32_t& action : setup.padButtonAction) {
        action = -1;
    }
    for (const PadButtonDefault& entry : PAD_DEFAULT_BUTTONS) {
        setup.padButtonAction[entry.button] = entry.action;
    }
    for (const KeyFileEntry& entry : keyFile.entries) {
        const KeyAction action = KEY_FILE_ACTIONS[entry.action].action;
        for (int32_t sym : entry.keys) {
            setup.keys.push_back(PlayerKey{sym, action});
        }
        // An entry without pad buttons keeps the default ones. Otherwise the action's old buttons
        // are cleared before the new ones are set: if an action sits on button 0 and the file
        // gives it button 3, button 0 becomes -1 and button 3 drops whatever it did before.
        if (!entry.padButtons.empty()) {
            for (int32_t& buttonAction : setup.padButtonAction) {
                if (buttonAction == action) {
                    buttonAction = -1;
                }
            }
            for (int32_t button : entry.padButtons) {
                setup.padButtonAction[button] = action;
            }
        }
    }
    // A speed of 0 is a real choice (no ceiling), so an absent setting has its own marker instead
    // of 0; the same goes for volume 0 below.
    setup.fastForwardSpeed = keyFile.fastForwardSpeed == FAST_FORWARD_NOT_SET ? DEFAULT_FAST_FORWARD_SPEED
                                                                              : keyFile.fastForwardSpeed;
    setup.fastForwardToggle = keyFile.fastForwardMode == FAST_FORWARD_TOGGLE;
    setup.volume = keyFile.volume == VOLUME_NOT_SET ? AUDIO_VOLUME_DEFAULT : keyFile.volume;
    return setup;
}

void applyPlayerSetup(const PlayerSetup& setup) {
    // The keyboard keys go first, since the pad's buttons are set to the keys their actions have
    // at that moment.
    setPlayerKeys(setup.keys);
    setPadKeys(setup.padButtonAction);
    playState.fastForwardSpeed = setup.fastForwardSpeed;
    playState.fastForwardToggle = setup.fastForwardToggle;
    audioState.volume = setup.volume;
}

std::vector<std::string> loadPlayerKeys() {
    const std::string path = keyFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    std::string text;
    // With no path there is nothing to read: the text stays empty and no problem is reported.
    const std::string error = path.empty() ? "" : readKeyFile(path, text);
    std::vector<std::string> problems;
    if (!error.empty()) {
        std::fprintf(stderr, "pelmora: key file '%s': %s; the default keys are used\n", path.c_str(),
                     error.c_str());
        problems.push_back("key file: " + error);
    }
    const KeyFile keyFile = parseKeyFile(text, keyFileActionNames(), keyFileReservedKeys());
    for (const std::string& problem : keyFile.problems) {
        std::fprintf(stderr, "pelmora: key file '%s' %s; its keys keep their defaults\n", path.c_str(),
                     problem.c_str());
        problems.push_back("keys.conf " + problem);
    }
    applyPlayerSetup(playerSetupFrom(keyFile));
    if (!problems.empty() && messageText().empty()) {
        // With three problems the window shows the first one followed by "(and 2 more: see the
        // terminal)".
        showMessage(problems.size() == 1 ? problems[0]
                                         : problems[0] + " (and " + std::to_string(problems.size() - 1) +
                                               " more: see the terminal)");
    }
    return problems;
}
