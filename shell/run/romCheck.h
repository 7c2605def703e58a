// What looks odd about a ROM file for this machine: too short for a cartridge header, a header
// checksum that does not match, a cartridge type whose banking the machine has not got. Such a
// file still loads and runs as any other; the warnings tell the player why its screen may stay
// white. Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/cartridge.h"

constexpr size_t HEADER_CHECKSUM = 0x14D;

// The header checksum the bytes 0x134-0x14C give: starting from 0, each byte and 1 subtracted.
uint8_t headerChecksum(const uint8_t* rom);

// The warnings for a file of fileSize bytes whose first bytes (up to CARTRIDGE_HEADER_END of them,
// as many as the file has) are start. Each is one short sentence, for example "the header
// checksum at 0x14D is 0x00, but the header adds up to 0xE7".
std::vector<std::string> romWarnings(const uint8_t* start, size_t fileSize);

// The same for the file at path; empty when it cannot be read (the load says so on its own).
std::vector<std::string> romFileWarnings(const char* path);

// The size rules pelmora-headless and the Python module apply to a ROM file before a run: a file
// shorter than a cartridge header (an empty one left by a failed build) is no ROM to run, and
// returns false with the reason in refusal; one past the 256 KiB that are ever mapped (banks 0-15)
// runs, with warning set. A path that is no regular file is left to the loader (true, nothing set).
bool checkRomFileSize(const std::string& path, std::string& refusal, std::string& warning);
