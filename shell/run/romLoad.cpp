// printRomHeader, loadRomBanks and the load flow shared by both programs.
#include "shell/run/romLoad.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/cartridge.h"
#include "machine/machine.h"
#include "machine/romSize.h"
#include "shell/files/inputFile.h"
#include "sound/sound.h"

namespace {

constexpr long IMAGE_ROM_BYTES = 0x8000;  // banks 0 and 1 land in the image

// The title line of the report: the label, then the 11 title bytes at 0x134-0x13E.
constexpr const char* TITLE_LABEL = "\nGame title:             ";
constexpr size_t TITLE_BYTES = 11;

// The report with the title's control bytes (below 0x20, and 0x7F) written as \xNN, so that a
// title holding an escape sequence cannot retitle or clear the terminal it is shown on.
std::string withVisibleTitle(const std::string& report) {
    const size_t label = report.find(TITLE_LABEL);
    if (label == std::string::npos) {
        return report;
    }
    const size_t title = label + std::strlen(TITLE_LABEL);
    std::string shown = report.substr(0, title);
    for (size_t i = title; i < title + TITLE_BYTES && i < report.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(report[i]);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            shown += escape;
        } else {
            shown += report[i];
        }
    }
    if (title + TITLE_BYTES < report.size()) {
        shown += report.substr(title + TITLE_BYTES);
    }
    return shown;
}

// Opens a ROM file for reading as raw bytes. Only a regular file counts: a folder, a pipe, a
// device or a socket is refused as if it could not be opened (a pipe would lose the bytes the
// header report already read; a device such as /dev/zero is no cartridge). Returns the
// descriptor, or -1 with *why set to the reason.
int openRomDescriptor(const char* path, const char** why) {
    return openInputFile(path, INPUT_FILES_ONLY, *why);
}

FILE* openRomFile(const char* path) {
    const char* why = nullptr;
    int fd = openRomDescriptor(path, &why);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

// The byte at offset, or EOF (-1) past the end of the file. Each header byte is read at its own
// position, so nothing but the header is read however large the file is.
int byteAt(FILE* file, long offset) {
    if (std::fseek(file, offset, SEEK_SET) != 0) {
        return EOF;
    }
    return std::fgetc(file);
}

// Fills a bank buffer from the file's current position; bytes past the end of the file are 0xFF.
void fillBank(uint8_t* bank, FILE* file) {
    size_t got = std::fread(bank, 1, ROM_BANK_SIZE, file);
    std::memset(bank + got, 0xFF, ROM_BANK_SIZE - got);
}

}  // namespace

const char* whyRomCannotOpen(const char* path) {
    const char* why = nullptr;
    int fd = openRomDescriptor(path, &why);
    if (fd >= 0) {
        close(fd);
    }
    return why;
}

bool readRomHeader(const char* path, std::string& report, const char** why) {
    int fd = openRomDescriptor(path, why);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (file == nullptr) {
        if (fd >= 0) {
            *why = std::strerror(errno);
            close(fd);
        }
        return false;
    }
    report.clear();

    if (byteAt(file, 0x100) == 0x00 && byteAt(file, 0x101) == 0xC3) {
        report += "\nFormat:                 Gameboy ROM";
    }

    // The title is written byte for byte: zero bytes are kept, and a byte past the end of the
    // file (-1) comes out as 0xFF.
    report += TITLE_LABEL;
    for (long offset = 0x134; offset < 0x134 + static_cast<long>(TITLE_BYTES); ++offset) {
        report += static_cast<char>(byteAt(file, offset));
    }

    // Past the end of the file the type reads as -1 and prints as ffffffff.
    int type = byteAt(file, CARTRIDGE_TYPE);
    char typeCode[16];
    std::snprintf(typeCode, sizeof typeCode, "%.2x", static_cast<unsigned>(type));
    report += "\nRom Type:               ";
    report += typeCode;
    report += cartridgeTypeOf(type).text;

    // An unknown size code adds nothing and keeps the previous romSizeKB.
    report += "\nRom Size:             ";
    const RomSize* size = romSizeOfCode(byteAt(file, 0x148));
    if (size != nullptr) {
        report += size->text;
        machine.romSizeKB = size->sizeKB;
    }

    report += "\nRam Size:             ";
    report += ramSizeText(byteAt(file, RAM_SIZE_CODE));
    std::fclose(file);
    return true;
}

int32_t printRomHeader(const char* path, CannotOpenHook cannotOpen) {
    std::string report;
    const char* why = nullptr;
    if (!readRomHeader(path, report, &why)) {
        std::fputs(CANNOT_OPEN_MESSAGE, stdout);
        std::fflush(stdout);
        if (cannotOpen != nullptr) {
            cannotOpen(path, why);
        }
        std::exit(1);
    }
    // To a file or a pipe the report goes byte for byte; on a terminal its title's control bytes
    // are shown as escapes instead of acted on.
    if (isatty(STDOUT_FILENO)) {
        report = withVisibleTitle(report);
    }
    // The report has no final line feed; flush it so it shows while the game runs.
    std::fwrite(report.data(), 1, report.size(), stdout);
    std::fflush(stdout);
    return machine.romSizeKB;
}

int32_t loadRomBanks(const char* path, int32_t sizeKB) {
    // The old image and every bank of the previous load go in any case: a failed load must not
    // leave the previous ROM's banks behind a new romSizeKB.
    uint8_t* image = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    releaseMachineMemory();
    if (image == nullptr) {
        return 0;
    }
    machine.memory = image;

    const int32_t lastBank = lastBankOf(sizeKB);
    for (int32_t n = 1; n <= lastBank; ++n) {
        machine.romBank[n] = static_cast<uint8_t*>(allocateZeroed(ROM_BANK_SIZE));
        if (machine.romBank[n] == nullptr) {
            return 0;  // the image and the banks allocated so far stay, all zero
        }
    }

    // Opened a second time: the file may have gone since the header was read.
    FILE* file = openRomFile(path);
    if (file == nullptr) {
        return 0;
    }
    // Image bytes past the end of a short file stay 0.
    std::fread(image, 1, IMAGE_ROM_BYTES, file);
    if (lastBank > 0 && std::fseek(file, 0x4000, SEEK_SET) == 0) {
        for (int32_t n = 1; n <= lastBank; ++n) {
            fillBank(machine.romBank[n], file);
        }
    } else {
        // Nothing to seek to means nothing to read: every bank byte is past the end.
        for (int32_t n = 1; n <= lastBank; ++n) {
            std::memset(machine.romBank[n], 0xFF, ROM_BANK_SIZE);
        }
    }
    std::fclose(file);
    return 1;
}

int32_t loadRomFromPath(const char* path, void (*notice)(const char* text), CannotOpenHook cannotOpen) {
    machine.romSizeKB = printRomHeader(path, cannotOpen);
    int32_t loaded = loadRomBanks(path, machine.romSizeKB);
    if (loaded == 0) {
        if (machine.memory == nullptr) {
            // Nothing can run without the address-space image.
            std::fprintf(stderr, "pelmora: out of memory: cannot allocate the 64 KiB address-space image\n");
            std::exit(1);
        }
        notice(LOAD_ERROR_MESSAGE);
    }
    resetCpu();
    if (sound.on) {
        resetSound();  // a new ROM starts silent
    }
    return loaded;
}
