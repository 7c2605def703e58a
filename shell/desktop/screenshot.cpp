// The screenshot key's file: name, folder and a safe write.
#include "shell/desktop/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "machine/machine.h"
#include "shell/files/outputFile.h"
#include "shell/files/pngFile.h"

namespace {

// Writes the current picture as a PNG under a name built from the ROM's title and the local time.
// saveScreenshot picks the folder, takes the title from the machine's memory and tries names until
// one is free, stopping at this many. The folder comes from the environment, then the
// user-dirs.dirs file, then the home folder.
constexpr int MAX_ATTEMPTS = 100;

// Follows links, so a link to a folder is accepted; an empty path is not.
bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An unset variable and an empty one look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// XDG_PICTURES_DIR="$HOME/Pictures" (or an absolute path) from user-dirs.dirs, "$HOME" expanded;
// empty when the file or the line is missing.
std::string picturesFromUserDirs(const std::string& home) {
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty()) {
            return "";
        }
        config = home + "/.config";
    }
    // If the file cannot be opened, the first getline fails and the result is empty.
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(file, line)) {
        // The size test makes sure the last quote is not the opening one, which is part of the
        // key. For XDG_PICTURES_DIR="$HOME/Pictures" the key takes 18 of 33 characters, and the 14
        // between the quotes are the value.
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0) {
            return home.empty() ? "" : home + value.substr(5);
        }
        // The first matching line decides; a relative path is refused and later lines are not
        // tried.
        return value.empty() || value[0] != '/' ? "" : value;
    }
    return "";
}

}  // namespace

// Keeps ASCII letters and digits, so nothing in a title can act as a path separator. A run of
// other characters becomes one underscore, and none is left at either end: "SUPER  GAME!" gives
// "SUPER_GAME".
std::string screenshotName(const std::string& title, const std::tm& when, int attempt) {
    std::string name;
    bool gap = false;
    for (unsigned char c : title) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (gap && !name.empty()) {
                name.push_back('_');
            }
            gap = false;
            name.push_back(static_cast<char>(c));
        } else {
            gap = true;
        }
    }
    if (name.empty()) {
        name = "pelmora";
    }
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &when);
    name += stamp;
    // The first attempt has no suffix; the second ends in "-2".
    if (attempt > 1) {
        name += "-" + std::to_string(attempt);
    }
    return name + ".png";
}

std::string picturesFolder() {
    const std::string home = environment("HOME");
    std::string folder = environment("XDG_PICTURES_DIR");
    // Each candidate must exist as a folder, so a setting that names a missing one falls through
    // to the next.
    if (isFolder(folder)) {
        return folder;
    }
    folder = picturesFromUserDirs(home);
    if (isFolder(folder)) {
        return folder;
    }
    return isFolder(home) ? home : "";
}

std::string romTitle() {
    std::string title;
    if (machine.memory == nullptr) {
        return title;
    }
    // Reads at most 11 bytes, both ends included, and stops at the first zero.
    for (uint32_t address = 0x134; address <= 0x13E && machine.memory[address] != 0; ++address) {
        title.push_back(static_cast<char>(machine.memory[address]));
    }
    return title;
}

std::string saveScreenshot(const uint8_t* frame, int pitch, int scale) {
    const std::string folder = picturesFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "pelmora: screenshot not saved: no pictures folder and no home folder\n");
        return "";
    }
    // Read once, before the loop, so all attempts share one time stamp and differ only in the
    // suffix.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string title = romTitle();
    const auto body = [&](FILE* file) { return writePng(file, frame, pitch, scale); };
    for (int attempt = 1; attempt <= MAX_ATTEMPTS; ++attempt) {
        // Never over an existing file: a name that is taken moves on to the next.
        const std::string path = folder + "/" + screenshotName(title, local, attempt);
        std::string error;
        bool existed = false;
        if (writeOutputFile(path, body, error, true, existed)) {
            std::fprintf(stderr, "pelmora: screenshot saved to %s\n", path.c_str());
            return path;
        }
        // Only a taken name is worth another attempt; any other failure would likely meet the next
        // name too, so it ends here.
        if (!existed) {
            std::fprintf(stderr, "pelmora: screenshot not saved: cannot write in %s: %s\n", folder.c_str(),
                         error.c_str());
            return "";
        }
    }
    std::fprintf(stderr, "pelmora: screenshot not saved: %d names in %s are taken\n", MAX_ATTEMPTS,
                 folder.c_str());
    return "";
}
