// Fuzz target: the input is a key file, parsed as pelmora reads ~/.config/pelmora/keys.conf. What
// the parser takes must hold its promises: every problem names its line, every key and pad button
// it gives is a real one, given once, to a real action, never a kept key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/desktop/playerKeys.h"
#include "shell/run/keyFile.h"
#include "shell/run/keys.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> actions;
    for (const KeyFileAction& entry : KEY_FILE_ACTIONS) {
        actions.push_back(entry.name);
    }
    // The keys the desktop keeps: those of every table row the file cannot name (F1, F2, F3, F12).
    std::vector<ReservedKey> reserved;
    for (const KeyRow& row : KEY_TABLE) {
        bool named = false;
        for (const KeyFileAction& entry : KEY_FILE_ACTIONS) {
            named = named || entry.action == row.action;
        }
        if (!named) {
            reserved.push_back(ReservedKey{row.sym, row.does});
        }
    }
    const KeyFile keyFile = parseKeyFile(text, actions, reserved);

    int64_t lines = 1;
    for (char c : text) {
        lines += c == '\n';
    }
    for (const std::string& problem : keyFile.problems) {
        check(problem.compare(0, 5, "line ") == 0);
        const int64_t line = std::strtoll(problem.c_str() + 5, nullptr, 10);
        check(line >= 1 && line <= lines);
    }
    std::vector<int32_t> keys;
    std::vector<int32_t> buttons;
    int32_t lastLine = 0;
    for (const KeyFileEntry& entry : keyFile.entries) {
        check(entry.action < actions.size());
        check(entry.line > lastLine && entry.line <= lines);
        check(!entry.keys.empty() || !entry.padButtons.empty());
        lastLine = entry.line;
        for (int32_t sym : entry.keys) {
            check(!keyNameOfSym(sym).empty());
            for (const ReservedKey& key : reserved) {
                check(key.sym != sym);
            }
            for (int32_t other : keys) {
                check(other != sym);
            }
            keys.push_back(sym);
        }
        for (int32_t button : entry.padButtons) {
            check(button >= 0 && button < KEY_FILE_PAD_BUTTONS);
            for (int32_t other : buttons) {
                check(other != button);
            }
            buttons.push_back(button);
        }
    }
    check(keyFile.fastForwardSpeed == FAST_FORWARD_NOT_SET ||
          keyFile.fastForwardSpeed == FAST_FORWARD_UNLIMITED ||
          (keyFile.fastForwardSpeed >= FAST_FORWARD_SPEED_MIN &&
           keyFile.fastForwardSpeed <= FAST_FORWARD_SPEED_MAX));
    return 0;
}
