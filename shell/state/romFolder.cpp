// The per-ROM data folder under the XDG data folder.
#include "shell/state/romFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Works out as text where a ROM's files live; makeFolders alone touches the disk. An empty result
// from statesFolder is refused there, since the loop makes nothing and stat fails on an empty
// path.
std::string statesFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/pelmora/states";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share/pelmora/states";
    }
    return std::string();
}

std::string romFolderName(const RomIdentity& rom) {
    std::string name;
    for (char c : romTitleText(rom)) {
        bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
        name += kept ? c : '_';
    }
    // A leading dot would hide the folder, so the title .AB becomes untitled.AB.
    if (name.empty() || name[0] == '.') {
        name = "untitled" + name;
    }
    return name + "-" + sha256Text(rom.sha256).substr(0, 16);
}

std::string slotFileName(int slot) {
    return "slot" + std::to_string(slot) + ".png";
}

bool makeFolders(const std::string& folder, std::string& error) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        // Cuts at each slash and at the end, parents first: /a/b makes /a, then /a/b. Starting at
        // 1 skips the empty part before a leading slash.
        if (at < folder.size() && folder[at] != '/') {
            continue;
        }
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot make the folder '" + part + "': " + std::strerror(errno);
            return false;
        }
    }
    struct stat info;
    // mkdir gives EEXIST for a plain file too, so the type is checked here.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "'" + folder + "' is not a folder";
        return false;
    }
    return true;
}
