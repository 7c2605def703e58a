// A ROM named by its SHA-256 and title.
#include "shell/state/romIdentity.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/files/inputFile.h"

// Computes a ROM's identity, from memory in one go or from a file in blocks, and turns its parts
// into text. Both ways stop at ROM_IDENTITY_SIZE and leave title bytes past the end at 0, so the
// same contents give the same identity either way.
RomIdentity identifyRomBytes(const uint8_t* data, size_t size) {
    if (size > ROM_IDENTITY_SIZE) {
        size = ROM_IDENTITY_SIZE;
    }
    RomIdentity rom;
    rom.sha256 = sha256Of(data, size);
    for (size_t i = 0; i < ROM_TITLE_SIZE && 0x134 + i < size; ++i) {
        rom.title[i] = data[0x134 + i];
    }
    return rom;
}

bool identifyRom(const std::string& path, RomIdentity& rom, std::string& error) {
    const char* why = nullptr;
    int fd = openInputFile(path.c_str(), INPUT_FILES_ONLY, why);
    if (fd < 0) {
        error = "cannot read ROM '" + path + "': " + why;
        return false;
    }
    // Filled apart from rom, which stays as it was when a read fails.
    RomIdentity named;
    Sha256 sha;
    uint8_t buffer[65536];
    uint64_t offset = 0;
    while (offset < ROM_IDENTITY_SIZE) {
        size_t want = sizeof buffer;
        if (want > ROM_IDENTITY_SIZE - offset) {
            want = static_cast<size_t>(ROM_IDENTITY_SIZE - offset);
        }
        ssize_t got = read(fd, buffer, want);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The reason is taken before close, which may change errno.
            error = "cannot read ROM '" + path + "': " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        size_t size = static_cast<size_t>(got);
        for (size_t i = 0; i < size; ++i) {
            uint64_t at = offset + i;
            // The test uses the position in the file, not in the buffer, so a title split across
            // two short reads still lands whole.
            if (at >= 0x134 && at < 0x134 + ROM_TITLE_SIZE) {
                named.title[at - 0x134] = buffer[i];
            }
        }
        addSha256(sha, buffer, size);
        offset += size;
    }
    close(fd);
    named.sha256 = finishSha256(sha);
    rom = named;
    return true;
}

std::string romTitleText(const RomIdentity& rom) {
    std::string text;
    for (uint8_t c : rom.title) {
        // A title that fills all 11 bytes has no 0, and the loop then ends with the array.
        if (c == 0) {
            break;
        }
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

std::string sha256Text(const Sha256Digest& digest) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        // High half first: 0xA5 gives a5.
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}
