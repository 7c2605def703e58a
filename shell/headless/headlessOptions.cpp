// Option and input-script parsing of pelmora-headless. Everything is checked before the ROM is
// touched, so a bad command line never runs a frame or writes a file.
#include "shell/headless/headlessOptions.h"

#include <cstring>

#include "shell/pass.h"

namespace {

struct KeyName {
    const char* name;
    int32_t sym;
};

// The keys a script may use: the game keys and the two presets. F1 (reload) and F12 (quit)
// belong to the desktop program's user.
const KeyName scriptKeys[] = {
    {"x", KEY_X},       {"z", KEY_Z},   {"a", KEY_A},       {"s", KEY_S},   {"right", KEY_RIGHT},
    {"left", KEY_LEFT}, {"up", KEY_UP}, {"down", KEY_DOWN}, {"f2", KEY_F2}, {"f3", KEY_F3},
};

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool parseEvent(const std::string& item, ScriptEvent& event, std::string& error) {
    std::vector<std::string> fields = splitAt(item, ':');
    if (fields.size() != 3) {
        error = "input event '" + item + "' is not FRAME:down|up:KEY";
        return false;
    }
    if (!parseCount(fields[0], event.frame)) {
        error = "input event '" + item + "': frame '" + fields[0] +
                "' is not a whole number from 0 to 2147483647";
        return false;
    }
    if (fields[1] == "down") {
        event.type = EVENT_KEYDOWN;
    } else if (fields[1] == "up") {
        event.type = EVENT_KEYUP;
    } else {
        error = "input event '" + item + "': '" + fields[1] + "' is neither down nor up";
        return false;
    }
    for (const KeyName& key : scriptKeys) {
        if (fields[2] == key.name) {
            event.sym = key.sym;
            return true;
        }
    }
    error = "input event '" + item + "': unknown key '" + fields[2] +
            "' (keys: x z a s right left up down f2 f3)";
    return false;
}

}  // namespace

bool parseCount(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    int64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + (c - '0');
    }
    if (number > INT32_MAX) {
        return false;
    }
    value = static_cast<int32_t>(number);
    return true;
}

bool parseInputScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error) {
    events.clear();
    for (const std::string& item : splitAt(text, ',')) {
        ScriptEvent event = {0, 0, 0};
        if (item.empty()) {
            error = "input script '" + text + "' has an empty event";
            return false;
        }
        if (!parseEvent(item, event, error)) {
            return false;
        }
        events.push_back(event);
    }
    return true;
}

bool parseHeadlessOptions(int argc, const char* const* argv, HeadlessOptions& options, std::string& error) {
    options = HeadlessOptions{};
    bool romGiven = false;
    bool optionsEnded = false;
    std::vector<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (romGiven) {
                error = "more than one ROM given ('" + options.romPath + "' and '" + arg + "')";
                return false;
            }
            options.romPath = arg;
            romGiven = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return true;
        }

        // --name value or --name=value
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const char* known[] = {"--frames",      "--preset", "--input", "--screenshot",
                               "--framebuffer", "--state",  "--memory"};
        bool isKnown = false;
        for (const char* k : known) {
            isKnown = isKnown || name == k;
        }
        if (!isKnown) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        for (const std::string& s : seen) {
            if (s == name) {
                error = "option " + name + " given twice";
                return false;
            }
        }
        seen.push_back(name);
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = argv[++i];
        }

        if (name == "--frames") {
            if (!parseCount(value, options.frames)) {
                error = "--frames: '" + value + "' is not a whole number from 0 to 2147483647";
                return false;
            }
        } else if (name == "--preset") {
            if (value == "normal") {
                options.fastPreset = false;
            } else if (value == "fast") {
                options.fastPreset = true;
            } else {
                error = "--preset: unknown preset '" + value + "' (normal or fast)";
                return false;
            }
        } else if (name == "--input") {
            if (!parseInputScript(value, options.input, error)) {
                error = "--input: " + error;
                return false;
            }
        } else {
            if (value.empty()) {
                error = name + ": empty file name";
                return false;
            }
            std::string& path = name == "--screenshot"    ? options.screenshotPath
                                : name == "--framebuffer" ? options.framebufferPath
                                : name == "--state"       ? options.statePath
                                                          : options.memoryPath;
            path = value;
        }
    }
    if (!romGiven) {
        error = "no ROM given";
        return false;
    }
    return true;
}

bool takeScriptEvent(std::vector<ScriptEvent>& queue, int32_t pass, ScriptEvent& event) {
    for (size_t i = 0; i < queue.size(); ++i) {
        if (queue[i].frame <= pass) {
            event = queue[i];
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}
