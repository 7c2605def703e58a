// Lookups in the key table and the help made from it.
#include "shell/run/keys.h"

#include <algorithm>
#include <vector>

namespace {

// The desktop player's own keys; empty unless setPlayerKeys gave some.
std::vector<PlayerKey> playerKeys;

bool hasPlayerKeys(KeyAction action) {
    return std::any_of(playerKeys.begin(), playerKeys.end(),
                       [action](const PlayerKey& key) { return key.action == action; });
}

}  // namespace

// Replaces the whole list, and an empty one brings the table's keys back. Order matters: mainKeyOf
// takes an action's first entry.
void setPlayerKeys(const std::vector<PlayerKey>& keys) {
    playerKeys = keys;
}

int32_t mainKeyOf(KeyAction action) {
    for (const PlayerKey& key : playerKeys) {
        if (key.action == action) {
            return key.sym;
        }
    }
    return keyRowFor(action).sym;
}

// Player keys are searched first and hide the table's use of the same key: with P given to the A
// button, P finds the A button's row instead of pause, and X finds nothing. The result points into
// KEY_TABLE, so it outlives a later setPlayerKeys.
const KeyRow* keyRowOf(int32_t sym, int32_t modifiers) {
    for (const PlayerKey& key : playerKeys) {
        if (key.sym == sym) {
            return &keyRowFor(key.action);
        }
    }
    for (const KeyRow& row : KEY_TABLE) {
        // Any one bit of the row's mask is enough, so either Alt key matches 0x0300. Return
        // without Alt matches no table row.
        if (row.sym == sym && (row.modifiers == 0 || (row.modifiers & modifiers) != 0) &&
            (playerKeys.empty() || !hasPlayerKeys(row.action))) {
            return &row;
        }
    }
    return nullptr;
}

const KeyRow& keyRowFor(KeyAction action) {
    // The first match is the main row, so ACTION_FULLSCREEN gives F11 and not Alt+Enter.
    for (const KeyRow& row : KEY_TABLE) {
        if (row.action == action) {
            return row;
        }
    }
    return KEY_TABLE[0];  // every action has a row: the key table test checks it
}

const KeyRow* scriptKeyNamed(const std::string& name) {
    for (const KeyRow& row : KEY_TABLE) {
        // Rows without a name are passed over before the comparison, since a std::string must not
        // be compared with a null pointer. Letter case counts.
        if (row.name != nullptr && (name == row.name || (row.alias != nullptr && name == row.alias))) {
            return &row;
        }
    }
    return nullptr;
}

std::string scriptKeyNames() {
    std::string list;
    for (const KeyRow& row : KEY_TABLE) {
        if (row.name != nullptr) {
            list += " " + std::string(row.name);
            if (row.alias != nullptr) {
                list += " " + std::string(row.alias);
            }
        }
    }
    return list;
}

// Counts rows, not words: the table has 10 named rows, while scriptKeyNames lists 14 names because
// four rows also have an alias.
size_t scriptKeyCount() {
    return static_cast<size_t>(std::count_if(std::begin(KEY_TABLE), std::end(KEY_TABLE),
                                             [](const KeyRow& row) { return row.name != nullptr; }));
}

const KeyRow& scriptKey(size_t n) {
    for (const KeyRow& row : KEY_TABLE) {
        // n goes down only on named rows, so 8 skips the eight game keys and the nameless F1 and
        // gives F2. Keep n below scriptKeyCount; beyond it the first row comes back.
        if (row.name != nullptr && n-- == 0) {
            return row;
        }
    }
    return KEY_TABLE[0];
}

bool isGameKey(int32_t sym) {
    // Passing no modifiers leaves out rows that need one. The answer follows the player's keys,
    // and so does what the key queue accepts.
    const KeyRow* row = keyRowOf(sym, 0);
    return row != nullptr && (row->group == KEY_GROUP_BUTTON || row->group == KEY_GROUP_DIRECTION);
}

std::string desktopKeyHelp() {
    // One line per action in table order, its keys' labels joined ("F11 or Alt+Enter"; two rows
    // with the same label are one key as far as the user is concerned).
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<KeyAction> done;
    for (const KeyRow& row : KEY_TABLE) {
        if (std::find(done.begin(), done.end(), row.action) != done.end()) {
            continue;
        }
        done.push_back(row.action);
        std::vector<std::string> labels;
        for (const KeyRow& same : KEY_TABLE) {
            if (same.action == row.action &&
                std::find(labels.begin(), labels.end(), same.label) == labels.end()) {
                labels.push_back(same.label);
            }
        }
        std::string keys;
        for (size_t i = 0; i < labels.size(); ++i) {
            // Two labels are joined by "or"; with three, the first two would be separated by a
            // comma.
            keys += (i == 0 ? "" : i + 1 == labels.size() ? " or " : ", ") + labels[i];
        }
        // The text comes from the action's first row, which is why the slot line includes "(1 at
        // start)".
        lines.emplace_back(keys, row.does);
    }
    size_t width = 0;
    for (const auto& line : lines) {
        width = std::max(width, line.first.size());
    }
    std::string help = "Keys:\n";
    for (const auto& line : lines) {
        // Pads to the longest key text plus two: "F11 or Alt+Enter" has 16 characters, so "F1" is
        // followed by 16 spaces.
        help += "  " + line.first + std::string(width + 2 - line.first.size(), ' ') + line.second + "\n";
    }
    return help;
}
