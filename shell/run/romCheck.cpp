// The odd-ROM warnings.
#include "shell/run/romCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "machine/machine.h"
#include "machine/romSize.h"
#include "shell/files/inputFile.h"

namespace {

// Checks a ROM file's size and header and returns the findings as text. romFileWarnings reads no
// more than the header's bytes from disk and passes them, with the file's size, to romWarnings,
// which looks at length, checksum and cartridge type in that order. checkRomFileSize goes its own
// way: it opens nothing, judges by the stat size alone, and can refuse a file where the others
// only warn. No state is kept between calls.
std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// The sum wraps modulo 256. Over 25 zero bytes only the 25 ones are subtracted, so it ends at 256
// - 25 = 231, 0xE7. rom must be readable up to 0x14C.
uint8_t headerChecksum(const uint8_t* rom) {
    uint8_t sum = 0;
    for (size_t address = 0x134; address < HEADER_CHECKSUM; ++address) {
        sum = static_cast<uint8_t>(sum - rom[address] - 1);
    }
    return sum;
}

std::vector<std::string> romWarnings(const uint8_t* start, size_t fileSize) {
    std::vector<std::string> warnings;
    // Leaves at once, because the checks below index header bytes that a shorter buffer need not
    // hold.
    if (fileSize < CARTRIDGE_HEADER_END) {
        warnings.push_back("the file is " + std::to_string(fileSize) +
                           " bytes, shorter than a cartridge header (" +
                           std::to_string(CARTRIDGE_HEADER_END) + " bytes)");
        return warnings;
    }
    const uint8_t sum = headerChecksum(start);
    if (sum != start[HEADER_CHECKSUM]) {
        warnings.push_back("the header checksum at 0x14D is " + hexByte(start[HEADER_CHECKSUM]) +
                           ", but the header adds up to " + hexByte(sum));
    }
    if (!cartridgeTypeOf(start[CARTRIDGE_TYPE]).bankingKnown) {
        warnings.push_back(
            "cartridge type " + hexByte(start[CARTRIDGE_TYPE]) +
            " has a banking this machine has not got (it has ROM only, ROM+RAM, MBC1 and MBC2)");
    }
    return warnings;
}

std::vector<std::string> romFileWarnings(const char* path) {
    // O_NONBLOCK keeps open from waiting on a pipe that has no writer; the S_ISREG test then turns
    // the pipe away.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat info;
    uint8_t start[CARTRIDGE_HEADER_END] = {};
    size_t got = 0;
    bool readable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // read may deliver less than asked, so it repeats until the header is full. End of file (0)
    // keeps what was read; an error drops the file.
    while (readable && got < sizeof start) {
        const ssize_t n = read(fd, start + got, sizeof start - got);
        if (n <= 0) {
            readable = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (!readable) {
        return {};
    }
    // The size as read where the file is shorter than a header (it may have changed since stat).
    return romWarnings(start, got < sizeof start ? got : static_cast<size_t>(info.st_size));
}

bool checkRomFileSize(const std::string& path, std::string& refusal, std::string& warning) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return true;
    }
    const long long size = info.st_size;
    if (size < static_cast<long long>(CARTRIDGE_HEADER_END)) {
        refusal = "ROM '" + path + "' is " + byteCount(size) + ", shorter than a cartridge header (" +
                  std::to_string(CARTRIDGE_HEADER_END) + " bytes)";
        return false;
    }
    // A file of exactly MAPPED_ROM_BYTES gets no warning.
    if (size > static_cast<long long>(MAPPED_ROM_BYTES)) {
        warning = "ROM '" + path + "' is " + byteCount(size) +
                  ", but only its first 256 KiB (banks 0-15) are ever mapped: banks past 15 are never used";
    }
    return true;
}
