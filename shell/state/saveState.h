// Save states: the whole machine between two passes, kept as a PNG of the picture on show with the
// machine in a private chunk. Both programs (and anything else that links pelmora_state) save and
// load states only through here; nothing in here prints or exits.
//
// The file, version 2. A PNG any viewer shows: the signature, IHDR (160 x 144, 8-bit palette
// colour), PLTE (the window's 256 colours, so pixel value N is palette entry N), the state chunk
// "pmSt", IDAT (the picture), IEND. Every chunk carries PNG's CRC-32 of its type and data, which
// the reader checks. "pmSt" is ancillary and private (lower-case first and second letters), so
// picture tools skip it. Its data, numbers big-endian, signed ones as two's complement:
//
//   offset  size  field
//        0     4  format version (STATE_FORMAT_VERSION)
//        4    32  SHA-256 of the ROM file's bytes (its first ROM_IDENTITY_SIZE bytes)
//       36    11  the ROM's title: header bytes 0x134-0x13E as the file holds them
//       47     7  A B C D E H L
//       54     4  PC (signed)
//       58     4  SP (signed)
//       62     5  flagZ flagN flagH flagC ime (each 0 or 1)
//       67     4  cycles (signed)
//       71     4  romSizeKB (signed: 0, 32, 64, 128, 256 or 512)
//       75     2  directionLatch buttonLatch
//       77    16  vblankLineBudget hblankBudget oamScanBudget transferBudget (signed; one preset)
//       93     1  surfaceFill: what the drawing surface holds between passes, 0 before the first
//                 picture is presented, PIXEL_CLEAR (255) after
//       94     4  N: bytes of the packed block that follows
//       98     N  one zlib stream holding the 65,536-byte image, then the presented picture,
//                 160 x 144 pixel values in rows of 160 (the same picture as IDAT, kept here so a
//                 load never decodes the PNG picture)
//
//   98+N    ...  zero or more sections to the end of the chunk, each a 4-byte ASCII tag, a 4-byte
//                length L and L bytes: what the host keeps beside the machine (the sound unit,
//                queued keys, a place inside a frame). A reader skips a tag it does not know and
//                refuses a section that runs past the chunk. The tags are listed in
//                shell/state/stateSections.cpp.
//
// Version 1 is the same chunk ending exactly after the packed block, with no sections; it still
// loads, everything a section would hold starting as it does at power-on.
// The ROM banks are not in a state: the ROM is named by its SHA-256, and a state loads only over
// the same ROM.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/romSize.h"
#include "shell/state/romIdentity.h"

constexpr uint32_t STATE_FORMAT_VERSION = 2;
// The oldest version that still loads: version 1 has no sections.
constexpr uint32_t STATE_FORMAT_OLDEST_VERSION = 1;
constexpr const char STATE_CHUNK_TYPE[] = "pmSt";
constexpr size_t STATE_PICTURE_SIZE = 160 * 144;
// No state file comes near this; a larger file is refused before it is read whole.
constexpr size_t STATE_FILE_MAX_SIZE = 16 * 1024 * 1024;

// One tagged section of a state: a part of the host's own, beside the machine.
struct StateSection {
    std::string tag;             // 4 ASCII characters
    std::vector<uint8_t> bytes;  // its data, read and written by its owner alone
};

// Everything a state file holds, unpacked.
struct MachineState {
    RomIdentity rom;
    Machine fields;                // every field of the machine; memory and romBank null here
    std::vector<uint8_t> image;    // IMAGE_SIZE bytes
    std::vector<uint8_t> picture;  // STATE_PICTURE_SIZE pixel values, rows packed
    uint8_t surfaceFill = 0;       // 0 or PIXEL_CLEAR
    // The sections of the tags this Pelmora knows, in the order written; a decoded state holds
    // only sections their owners have checked.
    std::vector<StateSection> sections;
};

// The section of that tag, or null.
const StateSection* findStateSection(const MachineState& state, const char* tag);

// Takes the machine as it stands (fields and image) with the presented picture (160 x 144 pixel
// values, rows pitch bytes apart) and what the drawing surface holds between passes, and every
// section's owner's part (shell/state/stateSections.h).
void captureState(const RomIdentity& rom, const uint8_t* picture, int pitch, uint8_t surfaceFill,
                  MachineState& state);
// Puts the state's fields and image into the machine, keeping its image block and ROM banks (the
// host record, machine/host.h, is never touched), and hands every section's owner its section (or
// none).
// Requires an allocated image. The picture is the caller's to show.
void restoreState(const MachineState& state);

// The state file's bytes.
std::vector<uint8_t> encodeState(const MachineState& state);
// Reads a state file's bytes and checks everything: a PNG with one "pmSt" chunk, every CRC, the
// format version, the ROM (rom must be the loaded ROM's identity), every field's range, the packed
// block's exact size, every section's bounds and each known section's contents (by its owner). On success
// fills state; on failure returns false with a one-line reason in error and leaves state as it was. Reads
// nothing outside data[0, size).
// why, when given, says which kind of failure it was.
enum StateFault {
    STATE_NOT_READABLE,      // not a state, damaged, truncated or from a newer Pelmora
    STATE_FROM_ANOTHER_ROM,  // a whole state, but of another ROM than the loaded one
};
bool decodeState(const uint8_t* data, size_t size, const RomIdentity& rom, MachineState& state,
                 std::string& error, StateFault* why = nullptr);

// A state file's bytes from path: at most STATE_FILE_MAX_SIZE, a folder refused. Returns false with
// the reason in error.
bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Writes a state file's bytes through the one safe writer (shell/files/outputFile.h): a temporary file
// beside the target, flushed and renamed into place, so a failure never leaves half a state and
// never harms the file that was there. Returns false with the reason in error.
bool writeStateFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
