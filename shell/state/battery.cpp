// Battery-backed cartridge RAM kept in a file of its raw bytes.
#include "shell/state/battery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/cartridge.h"
#include "machine/machine.h"
#include "shell/files/inputFile.h"
#include "shell/files/outputFile.h"

bool cartridgeHasBattery(uint8_t type) {
    return cartridgeTypeOf(type).battery;
}

uint8_t loadedCartridgeType() {
    return machine.memory[CARTRIDGE_TYPE];
}

BatteryRead readBatteryFile(const std::string& path, std::string& error) {
    const char* why = nullptr;
    int fd = openInputFile(path.c_str(), INPUT_FILES_ONLY, why);
    if (fd < 0) {
        // Relies on errno as openInputFile left it, so no call may come between. Only a file that
        // does not exist counts as a fresh start.
        if (errno == ENOENT) {
            return BATTERY_MISSING;
        }
        error = why;
        return BATTERY_BAD;
    }
    struct stat info;
    uint8_t bytes[CARTRIDGE_RAM_SIZE];
    // Stays -1 unless the whole read succeeds, so one test after close covers every failure.
    ssize_t got = -1;
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
    } else if (info.st_size != static_cast<off_t>(CARTRIDGE_RAM_SIZE)) {
        error =
            byteCount(info.st_size) + ", not the " + std::to_string(CARTRIDGE_RAM_SIZE) + " of cartridge RAM";
    } else {
        got = read(fd, bytes, sizeof bytes);
        if (got != static_cast<ssize_t>(sizeof bytes)) {
            error = got < 0 ? std::strerror(errno) : "the file ended early";
            got = -1;
        }
    }
    close(fd);
    if (got < 0) {
        return BATTERY_BAD;
    }
    std::memcpy(machine.memory + CARTRIDGE_RAM, bytes, CARTRIDGE_RAM_SIZE);
    return BATTERY_LOADED;
}

bool writeBatteryFile(const std::string& path, std::string& error) {
    const uint8_t* ram = machine.memory + CARTRIDGE_RAM;
    return writeOutputFile(
        path, [&](FILE* file) { return std::fwrite(ram, 1, CARTRIDGE_RAM_SIZE, file) == CARTRIDGE_RAM_SIZE; },
        error);
}

bool setFileAside(const std::string& path, std::string& newPath, std::string& error) {
    // Only a name already taken (EEXIST) leads to the next number; another error ends the search.
    for (int n = 1; n <= 1000; ++n) {
        std::string candidate = path + ".bad" + (n == 1 ? "" : "-" + std::to_string(n));
        // link + unlink never replaces a file that appeared meanwhile, unlike rename.
        if (link(path.c_str(), candidate.c_str()) == 0) {
            // The new name exists before the old one goes, so the data is never without a name.
            unlink(path.c_str());
            newPath = candidate;
            return true;
        }
        if (errno != EEXIST) {
            // A file system without hard links: rename, after looking that the name is free.
            struct stat info;
            // lstat does not follow links, so a dangling symbolic link also counts as a taken
            // name.
            if (errno == EPERM && lstat(candidate.c_str(), &info) != 0 &&
                rename(path.c_str(), candidate.c_str()) == 0) {
                newPath = candidate;
                return true;
            }
            error = std::strerror(errno);
            return false;
        }
    }
    error = "too many files set aside already";
    return false;
}
