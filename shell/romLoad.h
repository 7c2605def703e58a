// Reading a ROM file: the cartridge header report and the load into the image and bank buffers.
#pragma once

#include <cstdint>

// The line printed when the chosen ROM cannot be opened.
constexpr const char* CANNOT_OPEN_MESSAGE = "Cannot open file or file does not exist";
// The notice shown when the load fails.
constexpr const char* LOAD_ERROR_MESSAGE = "Error loading rom";

// Prints the header report on standard output and returns romSizeKB after setting it. When the
// file cannot be opened it prints CANNOT_OPEN_MESSAGE and ends the process with status 1.
int32_t printRomHeader(const char* path);

// Replaces the image and the bank buffers and reads the ROM into them. Returns 1 on success,
// 0 when an allocation fails or the file cannot be opened again.
int32_t loadRomBanks(const char* path, int32_t sizeKB);
