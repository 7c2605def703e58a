// Reading a ROM file: the cartridge header report, the load into the image and bank buffers, and
// the whole load that follows the choice of a file.
#pragma once

#include <cstdint>
#include <string>

// The line printed when the chosen ROM cannot be opened.
constexpr const char* CANNOT_OPEN_MESSAGE = "Cannot open file or file does not exist";
// The notice shown when the load fails.
constexpr const char* LOAD_ERROR_MESSAGE = "Error loading rom";

// Why the loader would refuse to open path, as the system says it (a folder, a pipe, a device or
// a socket is refused too), or null when it opens. For a message beside CANNOT_OPEN_MESSAGE.
const char* whyRomCannotOpen(const char* path);

// The header report as text (no final line feed; the title's bytes as they are) and romSizeKB set
// from it, without printing. Returns false with why set to the reason, as whyRomCannotOpen gives
// it, when the file cannot be opened.
bool readRomHeader(const char* path, std::string& report, const char** why);

// Prints the header report on standard output and returns romSizeKB after setting it; on a
// terminal the title's control bytes (below 0x20, and 0x7F) are shown as \xNN. When the file
// cannot be opened (missing, unreadable, a directory, a pipe, a device) it prints
// CANNOT_OPEN_MESSAGE, calls cannotOpen (when given) with the path and the reason, and ends the
// process with status 1.
using CannotOpenHook = void (*)(const char* path, const char* why);
int32_t printRomHeader(const char* path, CannotOpenHook cannotOpen = nullptr);

// Replaces the image and the bank buffers and reads the ROM into them. Returns 1 on success,
// 0 when an allocation fails or the file cannot be opened again. When the new image itself cannot
// be allocated, the old image and banks are released too and memory is left null.
int32_t loadRomBanks(const char* path, int32_t sizeKB);

// The load of a chosen file: header report, loadRomBanks, then the power-on reset. A failed load
// is shown through notice(LOAD_ERROR_MESSAGE) and the flow goes on over the empty image. Ends
// the process with status 1 when the file cannot be opened, or when no image could be allocated
// (with a message on standard error). Returns loadRomBanks' result.
int32_t loadRomFromPath(const char* path, void (*notice)(const char* text),
                        CannotOpenHook cannotOpen = nullptr);
