// Save states as PNG files with the machine in a private chunk (the layout is in saveState.h).
#include "shell/state/saveState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "machine/machineFields.h"
#include "machine/romSize.h"
#include "shell/files/inputFile.h"
#include "shell/files/outputFile.h"
#include "shell/files/pngFile.h"
#include "shell/run/romLoad.h"
#include "shell/state/stateSections.h"
#include "video/video.h"

static_assert(STATE_PICTURE_SIZE == static_cast<size_t>(SCREEN_WIDTH * SCREEN_HEIGHT), "picture size");
// A field added to Machine must join the state layout (MACHINE_FIELDS, machine/machineFields.h)
// and this size.
// The image and the banks belong to the host, not to a state (nor do the host's hooks, which live
// outside Machine, in machine/host.h). The frame's position (frameSlice, frameStopped, the last
// fields) is not in the version-1 layout: a state is taken between passes, where a frame that
// never stopped mid-frame stands at its start.
static_assert(offsetof(Machine, transferBudget) == sizeof(uint8_t*) * (1 + ROM_BANK_COUNT) + 48 &&
                  offsetof(Machine, frameSlice) == offsetof(Machine, transferBudget) + 4,
              "Machine fields changed");
static_assert(sizeof(Machine) == (offsetof(Machine, frameStopped) + sizeof(bool) + alignof(Machine) - 1) /
                                     alignof(Machine) * alignof(Machine),
              "Machine fields changed");

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t STATE_HEADER_SIZE = 98;  // the chunk's fixed fields, up to the packed block
constexpr size_t PACKED_SIZE = IMAGE_SIZE + STATE_PICTURE_SIZE;
constexpr uint32_t PNG_CHUNK_MAX = 0x7FFFFFFF;  // PNG's largest chunk length
constexpr size_t SECTION_HEADER_SIZE = 8;       // a section's tag and length

// ---------------------------------------------------------------------------------------------
// Writing

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void putI32(std::vector<uint8_t>& out, int32_t value) {
    putU32(out, static_cast<uint32_t>(value));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    putU32(out, static_cast<uint32_t>(size));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(4 + size));
    putU32(out, static_cast<uint32_t>(crc));
}

// One zlib stream of data. The run-length strategy: the image and the picture are mostly runs of
// one byte, and it packs them several times faster than the default search.
std::vector<uint8_t> pack(const uint8_t* data, size_t size) {
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(size)));
    z_stream stream = {};
    deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// ---------------------------------------------------------------------------------------------
// Reading: a cursor that never moves past its end.

struct Reader {
    const uint8_t* at;
    size_t left;
};

uint32_t getU32(Reader& r) {
    uint32_t value = static_cast<uint32_t>(r.at[0]) << 24 | static_cast<uint32_t>(r.at[1]) << 16 |
                     static_cast<uint32_t>(r.at[2]) << 8 | r.at[3];
    r.at += 4;
    r.left -= 4;
    return value;
}

int32_t getI32(Reader& r) {
    return static_cast<int32_t>(getU32(r));
}

uint8_t getU8(Reader& r) {
    uint8_t value = r.at[0];
    r.at += 1;
    r.left -= 1;
    return value;
}

bool isBit(uint8_t value) {
    return value <= 1;
}

// Both presets are whole sets of four; a state never holds a mixture or any other budget (a huge
// one would make a frame run for ever).
bool isBudgetPreset(const Machine& m) {
    return budgetPresetOf(m) != nullptr;
}

// romSizeKB is 0 before the first load, else a size of the header's table.
bool isRomSize(int32_t sizeKB) {
    for (const RomSize& size : ROM_SIZES) {
        if (size.sizeKB == sizeKB) {
            return true;
        }
    }
    return sizeKB == 0;
}

std::string quotedTitle(const RomIdentity& rom) {
    return "'" + romTitleText(rom) + "'";
}

// Unpacks exactly PACKED_SIZE bytes from one whole zlib stream that fills the block to its end.
bool unpack(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
    out.assign(PACKED_SIZE, 0);
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK) {
        error = "cannot unpack the machine image: out of memory";
        return false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = inflate(&stream, Z_FINISH);
    bool whole = result == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) {
        error = result == Z_STREAM_END || result == Z_BUF_ERROR
                    ? "damaged: the packed machine image is not " + std::to_string(PACKED_SIZE) + " bytes"
                    : "damaged: the packed machine image does not unpack";
        return false;
    }
    return true;
}

// The fields of the state chunk after the version, into state, in the order of MACHINE_FIELDS.
void readFields(Reader& r, MachineState& state) {
    std::memcpy(state.rom.sha256.data(), r.at, SHA256_SIZE);
    r.at += SHA256_SIZE;
    r.left -= SHA256_SIZE;
    std::memcpy(state.rom.title.data(), r.at, ROM_TITLE_SIZE);
    r.at += ROM_TITLE_SIZE;
    r.left -= ROM_TITLE_SIZE;
    Machine& m = state.fields;
    m = Machine{};
    for (const MachineField& field : MACHINE_FIELDS) {
        if (field.byte != nullptr) {
            m.*field.byte = getU8(r);
        } else {
            m.*field.number = getI32(r);
        }
    }
    state.surfaceFill = getU8(r);
}

// A tag as text for messages, anything but printable ASCII as '?'.
std::string tagText(const uint8_t* tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        text += tag[i] >= 0x20 && tag[i] < 0x7F ? static_cast<char>(tag[i]) : '?';
    }
    return "'" + text + "'";
}

// The sections after the packed block, to the end of the chunk. A tag this Pelmora does not know
// is skipped; a known one is checked by its owner and kept.
bool decodeSections(Reader r, MachineState& state, std::string& error) {
    const std::vector<StateSectionKind>& kinds = stateSectionKinds();
    while (r.left > 0) {
        if (r.left < SECTION_HEADER_SIZE) {
            error = "damaged: a section's tag and length run past the end of the machine state";
            return false;
        }
        const uint8_t* tag = r.at;
        r.at += 4;
        r.left -= 4;
        uint32_t length = getU32(r);
        if (length > r.left) {
            error = "damaged: section " + tagText(tag) + " claims " + std::to_string(length) +
                    " bytes, the machine state holds " + std::to_string(r.left) + " more";
            return false;
        }
        for (const StateSectionKind& kind : kinds) {
            if (std::memcmp(kind.tag, tag, 4) != 0) {
                continue;
            }
            if (findStateSection(state, kind.tag) != nullptr) {
                error = "damaged: two sections " + tagText(tag);
                return false;
            }
            StateSection section = {kind.tag, std::vector<uint8_t>(r.at, r.at + length)};
            if (!kind.check(section.bytes, error)) {
                error = "damaged: section " + tagText(tag) + ": " + error;
                return false;
            }
            state.sections.push_back(std::move(section));
        }
        r.at += length;
        r.left -= length;
    }
    return true;
}

// The state chunk's data, checked against the loaded ROM.
bool decodeStateChunk(Reader r, const RomIdentity& rom, MachineState& state, std::string& error,
                      StateFault& fault) {
    if (r.left < 4) {
        error = "damaged: the machine state is cut short";
        return false;
    }
    uint32_t version = getU32(r);
    if (version > STATE_FORMAT_VERSION) {
        error = "made by a newer Pelmora (state format version " + std::to_string(version) +
                "; this one reads versions " + std::to_string(STATE_FORMAT_OLDEST_VERSION) + " to " +
                std::to_string(STATE_FORMAT_VERSION) + ")";
        return false;
    }
    if (version < STATE_FORMAT_OLDEST_VERSION) {
        error = "damaged: state format version " + std::to_string(version) + " does not exist";
        return false;
    }
    if (r.left < STATE_HEADER_SIZE - 4) {
        error = "damaged: the machine state is cut short";
        return false;
    }
    readFields(r, state);
    if (state.rom.sha256 != rom.sha256) {
        error = "made from another ROM: " + quotedTitle(state.rom) + ", not the loaded " + quotedTitle(rom);
        fault = STATE_FROM_ANOTHER_ROM;
        if (state.rom.title == rom.title) {
            error += " (same title, different contents)";
        }
        return false;
    }
    const Machine& m = state.fields;
    const struct {
        const char* name;
        uint8_t value;
    } bits[] = {
        {"flagZ", m.flagZ}, {"flagN", m.flagN}, {"flagH", m.flagH}, {"flagC", m.flagC}, {"ime", m.ime}};
    for (const auto& bit : bits) {
        if (!isBit(bit.value)) {
            error = std::string("damaged: ") + bit.name + " is " + std::to_string(bit.value) + ", not 0 or 1";
            return false;
        }
    }
    if (!isRomSize(m.romSizeKB)) {
        error = "damaged: romSizeKB " + std::to_string(m.romSizeKB) + " is no ROM size";
        return false;
    }
    if (!isBudgetPreset(m)) {
        error = "damaged: the cycle budgets " + std::to_string(m.vblankLineBudget) + "/" +
                std::to_string(m.hblankBudget) + "/" + std::to_string(m.oamScanBudget) + "/" +
                std::to_string(m.transferBudget) + " are neither preset";
        return false;
    }
    if (state.surfaceFill != 0 && state.surfaceFill != PIXEL_CLEAR) {
        error = "damaged: surfaceFill " + std::to_string(state.surfaceFill) + " is neither 0 nor 255";
        return false;
    }
    // Version 1 ends with the packed block; later versions may follow it with sections.
    uint32_t packedSize = getU32(r);
    if (version == 1 ? packedSize != r.left : packedSize > r.left) {
        error = "damaged: the packed machine image claims " + std::to_string(packedSize) +
                " bytes, the chunk holds " + std::to_string(r.left);
        return false;
    }
    std::vector<uint8_t> unpacked;
    if (!unpack(r.at, packedSize, unpacked, error)) {
        return false;
    }
    state.image.assign(unpacked.begin(), unpacked.begin() + IMAGE_SIZE);
    state.picture.assign(unpacked.begin() + IMAGE_SIZE, unpacked.end());
    r.at += packedSize;
    r.left -= packedSize;
    return decodeSections(r, state, error);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// States in memory

const StateSection* findStateSection(const MachineState& state, const char* tag) {
    for (const StateSection& section : state.sections) {
        if (section.tag == tag) {
            return &section;
        }
    }
    return nullptr;
}

void captureState(const RomIdentity& rom, const uint8_t* picture, int pitch, uint8_t surfaceFill,
                  MachineState& state) {
    state.rom = rom;
    state.fields = machine;
    state.fields.memory = nullptr;
    for (uint8_t*& bank : state.fields.romBank) {
        bank = nullptr;
    }
    state.image.assign(machine.memory, machine.memory + IMAGE_SIZE);
    state.picture.resize(STATE_PICTURE_SIZE);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        std::memcpy(state.picture.data() + y * SCREEN_WIDTH, picture + y * pitch, SCREEN_WIDTH);
    }
    state.surfaceFill = surfaceFill;
    state.sections.clear();
    for (const StateSectionKind& kind : stateSectionKinds()) {
        StateSection section = {kind.tag, {}};
        if (kind.capture(section.bytes)) {
            state.sections.push_back(std::move(section));
        }
    }
}

void restoreState(const MachineState& state) {
    uint8_t* memory = machine.memory;
    uint8_t* banks[ROM_BANK_COUNT];
    std::memcpy(banks, machine.romBank, sizeof banks);
    machine = state.fields;
    machine.memory = memory;
    std::memcpy(machine.romBank, banks, sizeof banks);
    std::memcpy(memory, state.image.data(), IMAGE_SIZE);
    for (const StateSectionKind& kind : stateSectionKinds()) {
        const StateSection* section = findStateSection(state, kind.tag);
        kind.restore(section != nullptr ? &section->bytes : nullptr);
    }
}

// The fields in the order of MACHINE_FIELDS, as readFields reads them and saveState.h lists them.
std::vector<uint8_t> encodeState(const MachineState& state) {
    const Machine& m = state.fields;
    std::vector<uint8_t> chunk;
    putU32(chunk, STATE_FORMAT_VERSION);
    chunk.insert(chunk.end(), state.rom.sha256.begin(), state.rom.sha256.end());
    chunk.insert(chunk.end(), state.rom.title.begin(), state.rom.title.end());
    for (const MachineField& field : MACHINE_FIELDS) {
        if (field.byte != nullptr) {
            chunk.push_back(m.*field.byte);
        } else {
            putI32(chunk, m.*field.number);
        }
    }
    chunk.push_back(state.surfaceFill);
    std::vector<uint8_t> unpacked(state.image);
    unpacked.insert(unpacked.end(), state.picture.begin(), state.picture.end());
    std::vector<uint8_t> packed = pack(unpacked.data(), unpacked.size());
    putU32(chunk, static_cast<uint32_t>(packed.size()));
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    for (const StateSection& section : state.sections) {
        chunk.insert(chunk.end(), section.tag.begin(), section.tag.end());
        putU32(chunk, static_cast<uint32_t>(section.bytes.size()));
        chunk.insert(chunk.end(), section.bytes.begin(), section.bytes.end());
    }

    std::vector<uint8_t> file(PNG_SIGNATURE, PNG_SIGNATURE + sizeof PNG_SIGNATURE);
    std::vector<uint8_t> header;
    putU32(header, SCREEN_WIDTH);
    putU32(header, SCREEN_HEIGHT);
    header.insert(header.end(),
                  {8, 3, 0, 0, 0});  // depth 8, palette colour, deflate, no filter, no interlace
    putChunk(file, "IHDR", header.data(), header.size());
    std::vector<uint8_t> palette;
    for (int value = 0; value < 256; ++value) {
        Rgb colour = paletteColour(static_cast<uint8_t>(value));
        palette.insert(palette.end(), {colour.r, colour.g, colour.b});
    }
    putChunk(file, "PLTE", palette.data(), palette.size());
    putChunk(file, STATE_CHUNK_TYPE, chunk.data(), chunk.size());
    std::vector<uint8_t> rows;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        rows.push_back(0);  // filter type None
        const uint8_t* row = state.picture.data() + y * SCREEN_WIDTH;
        rows.insert(rows.end(), row, row + SCREEN_WIDTH);
    }
    std::vector<uint8_t> picture = pack(rows.data(), rows.size());
    putChunk(file, "IDAT", picture.data(), picture.size());
    putChunk(file, "IEND", nullptr, 0);
    return file;
}

bool decodeState(const uint8_t* data, size_t size, const RomIdentity& rom, MachineState& state,
                 std::string& error, StateFault* why) {
    StateFault fault = STATE_NOT_READABLE;
    if (why != nullptr) {
        *why = STATE_NOT_READABLE;
    }
    if (size == 0) {
        error = "the file is empty";
        return false;
    }
    if (size < sizeof PNG_SIGNATURE || std::memcmp(data, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0) {
        error = "not a Pelmora state: not a PNG file";
        return false;
    }
    // Walk every chunk to IEND, checking each length against what is left and each CRC, before
    // the state chunk is looked into.
    Reader r = {data + sizeof PNG_SIGNATURE, size - sizeof PNG_SIGNATURE};
    const uint8_t* stateData = nullptr;
    size_t stateSize = 0;
    bool first = true;
    while (true) {
        if (r.left < 12) {
            error = "truncated: the file ends before the end of its PNG";
            return false;
        }
        uint32_t length = getU32(r);
        const uint8_t* type = r.at;
        std::string typeName(reinterpret_cast<const char*>(type), 4);
        if (length > PNG_CHUNK_MAX) {
            error =
                "damaged: a chunk claims " + std::to_string(length) + " bytes, more than a PNG chunk holds";
            return false;
        }
        if (length > r.left - 8) {
            error = "truncated: the file ends inside a chunk of " + byteCount(length);
            return false;
        }
        uint32_t expected = static_cast<uint32_t>(crc32(0, type, static_cast<uInt>(4 + length)));
        const uint8_t* chunkData = type + 4;
        r.at += 4 + length;
        r.left -= 4 + length;
        if (getU32(r) != expected) {
            error = "damaged: the checksum of a PNG chunk does not match";
            return false;
        }
        if (first && typeName != "IHDR") {
            error = "not a Pelmora state: a damaged PNG file (it does not start with IHDR)";
            return false;
        }
        first = false;
        if (typeName == STATE_CHUNK_TYPE) {
            if (stateData != nullptr) {
                error = "damaged: two machine states in one file";
                return false;
            }
            stateData = chunkData;
            stateSize = length;
        }
        if (typeName == "IEND") {
            break;
        }
    }
    if (stateData == nullptr) {
        error = "not a Pelmora state: a PNG picture without a machine state in it";
        return false;
    }
    MachineState decoded;
    if (!decodeStateChunk(Reader{stateData, stateSize}, rom, decoded, error, fault)) {
        if (why != nullptr) {
            *why = fault;
        }
        return false;
    }
    state = std::move(decoded);
    return true;
}

bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    // A state may come through a pipe (a shell's <(...)), read once to its end.
    std::string content;
    if (!readSmallFile(
            path, INPUT_PIPES_TOO, STATE_FILE_MAX_SIZE,
            "too large for a Pelmora state (more than " + std::to_string(STATE_FILE_MAX_SIZE) + " bytes)",
            content, error)) {
        return false;
    }
    bytes.assign(content.begin(), content.end());
    return true;
}

bool writeStateFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    return writeOutputFile(
        path, [&](FILE* file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
        error);
}
