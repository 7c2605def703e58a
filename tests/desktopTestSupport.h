// Support of the desktop tests: a private folder under /tmp, folders made, copied and removed
// without a shell, whole files read and written as text, and synthesized SDL key events.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A new folder of its own, or "" (and a test failure) when none can be made: never a folder that
// removeFolder could take from others.
inline std::string makeTempDir() {
    char pattern[] = "/tmp/pelmora-desktop-XXXXXX";
    const char* dir = mkdtemp(pattern);
    EXPECT_NE(dir, nullptr) << "mkdtemp failed";
    return dir != nullptr ? dir : "";
}

// Makes each folder with its parents; true when all exist.
inline bool makeFolders(std::initializer_list<std::string> folders) {
    std::error_code error;
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            ADD_FAILURE() << "cannot make " << folder << ": " << error.message();
            return false;
        }
    }
    return true;
}

// Copies a program (kept executable) to path; true when done.
inline bool copyProgram(const std::string& from, const std::string& path) {
    std::error_code error;
    std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        ADD_FAILURE() << "cannot copy " << from << " to " << path << ": " << error.message();
    }
    return !error;
}

// Removes a folder made by makeTempDir with everything in it, also what a test left read-only.
inline void removeFolder(const std::string& dir) {
    if (dir.empty()) {
        return;
    }
    std::error_code error;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(dir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    error.clear();
    fs::remove_all(dir, error);
    EXPECT_FALSE(error) << "cannot remove " << dir << ": " << error.message();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A key event as SDL delivers it for a key pressed or released with the given modifiers.
inline SDL_Event keyEvent(Uint8 type, SDLKey sym, SDLMod mod) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    return event;
}
