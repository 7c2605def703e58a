// Save states: SHA-256 against published vectors, a run continued from a state against the same
// run carried straight on, and damaged or foreign state files refused with nothing changed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/files/pngFile.h"
#include "shell/headless/headlessCompare.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/pass.h"
#include "shell/run/romLoad.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/rewind.h"
#include "shell/state/saveState.h"
#include "sound/sound.h"
#include "sound/soundListen.h"
#include "tests/romBuilder.h"
#include "tests/shellTestFiles.h"
#include "tests/testMachine.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ---------------------------------------------------------------------------------------------
// SHA-256: the FIPS 180-4 examples and the NIST long-message vector.

TEST(Sha256Test, PublishedVectors) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrs"
         "tnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = bytesOf(c.message);
        EXPECT_EQ(sha256Text(sha256Of(bytes.data(), bytes.size())), c.digest) << c.message.size() << " bytes";
    }
}

// Padding falls in the same block or the next depending on the length; pieces of any size give
// the digest of the whole.
TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
    std::vector<uint8_t> message(200);
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 200}) {
        Sha256Digest whole = sha256Of(message.data(), length);
        for (size_t piece : {1, 3, 64, 100}) {
            Sha256 sha;
            for (size_t at = 0; at < length; at += piece) {
                addSha256(sha, message.data() + at, std::min(piece, length - at));
            }
            EXPECT_EQ(finishSha256(sha), whole) << "length " << length << ", pieces of " << piece;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ROMs built here, loaded through the programs' own load.

// clang-format off
// Fills 0x8000-0x9FFF (tiles and map) with L XOR H, so the background shows a pattern.
const std::vector<uint8_t> fillVram = {
    0x21, 0x00, 0x80,  // 0x150 LD HL,0x8000
    0x7D,              // 0x153 LD A,L
    0xAC,              // 0x154 XOR H
    0x22,              // 0x155 LD (HL+),A
    0x7C,              // 0x156 LD A,H
    0xFE, 0xA0,        // 0x157 CP 0xA0
    0x20, 0xF8,        // 0x159 JR NZ,0x153
};
// Waits in HALT; the VBlank handler scrolls the background one pixel a frame.
const std::vector<uint8_t> haltMain = {
    0x3E, 0x01,        // 0x15B LD A,1
    0xE0, 0xFF,        // 0x15D LDH (IE),A     VBlank only
    0xFB,              // 0x15F EI
    0x76,              // 0x160 HALT
    0x18, 0xFD,        // 0x161 JR 0x160
};
const std::vector<uint8_t> scrollHandler = {0xF0, 0x43, 0x3C, 0xE0, 0x43, 0xD9};  // SCX += 1; RETI
// Never halts: a read-add-write loop over work RAM; the timer handler counts at 0xC100 into SCY.
const std::vector<uint8_t> busyMain = {
    0x3E, 0x04,        // 0x15B LD A,4
    0xE0, 0xFF,        // 0x15D LDH (IE),A     timer only
    0x3E, 0x05,        // 0x15F LD A,5
    0xE0, 0x07,        // 0x161 LDH (TAC),A
    0xFB,              // 0x163 EI
    0x21, 0x00, 0xC0,  // 0x164 LD HL,0xC000
    0x06, 0x00,        // 0x167 LD B,0
    0x7E,              // 0x169 LD A,(HL)
    0x80,              // 0x16A ADD A,B
    0x22,              // 0x16B LD (HL+),A
    0x04,              // 0x16C INC B
    0x20, 0xFA,        // 0x16D JR NZ,0x169
    0x18, 0xF3,        // 0x16F JR 0x164
};
const std::vector<uint8_t> timerHandler = {
    0xF5, 0xFA, 0x00, 0xC1, 0x3C, 0xEA, 0x00, 0xC1,  // PUSH AF; LD A,(0xC100); INC A; LD (0xC100),A
    0xE0, 0x42, 0xF1, 0xD9,                          // LDH (SCY),A; POP AF; RETI
};
// 64 KiB: switches banks 1, 2, 3, 0 (read as 1) in turn and adds each bank's first byte to 0xC000.
const std::vector<uint8_t> bankedMain = {
    0x0E, 0x01,        // 0x150 LD C,1
    0x0C,              // 0x152 INC C
    0x79,              // 0x153 LD A,C
    0xE6, 0x03,        // 0x154 AND 3
    0xEA, 0x00, 0x20,  // 0x156 LD (0x2000),A
    0xFA, 0x00, 0x40,  // 0x159 LD A,(0x4000)
    0x21, 0x00, 0xC0,  // 0x15C LD HL,0xC000
    0x86,              // 0x15F ADD A,(HL)
    0x77,              // 0x160 LD (HL),A
    0x06, 0x00,        // 0x161 LD B,0
    0x05,              // 0x163 DEC B
    0x20, 0xFD,        // 0x164 JR NZ,0x163
    0x18, 0xEA,        // 0x166 JR 0x152
};
// Plays channel 2 on both sides, fading; the VBlank handler counts frames at 0xFF80 and
// retriggers the note each frame with the count as its period's low byte and as NR50 (so the
// sides' volumes are now the same, now not).
const std::vector<uint8_t> soundMain = {
    0x3E, 0x77, 0xE0, 0x24,  // 0x150 LD A,0x77; LDH (NR50),A
    0x3E, 0xFF, 0xE0, 0x25,  // 0x154 LD A,0xFF; LDH (NR51),A
    0x3E, 0x80, 0xE0, 0x16,  // 0x158 LD A,0x80; LDH (NR21),A   50 % duty
    0x3E, 0xF3, 0xE0, 0x17,  // 0x15C LD A,0xF3; LDH (NR22),A   volume 15, fading
    0x3E, 0x01, 0xE0, 0xFF,  // 0x160 LD A,1; LDH (IE),A        VBlank only
    0xFB,                    // 0x164 EI
    0x76,                    // 0x165 HALT
    0x18, 0xFD,              // 0x166 JR 0x165
};
const std::vector<uint8_t> noteHandler = {
    0xF0, 0x80, 0x3C, 0xE0, 0x80,  // LDH A,(0xFF80); INC A; LDH (0xFF80),A
    0xE0, 0x18,                    // LDH (NR23),A
    0xE0, 0x24,                    // LDH (NR50),A
    0x3E, 0x86, 0xE0, 0x19,        // LD A,0x86; LDH (NR24),A   trigger
    0xD9,                          // RETI
};
// clang-format on

std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> haltRom() {
    std::vector<uint8_t> rom = blankRom("HALTING");
    placeBytes(rom, 0x40, scrollHandler);
    placeBytes(rom, 0x100, JUMP_OVER_HEADER);
    placeBytes(rom, 0x150, join(fillVram, haltMain));
    return rom;
}

std::vector<uint8_t> busyRom() {
    std::vector<uint8_t> rom = blankRom("BUSY");
    placeBytes(rom, 0x50, timerHandler);
    placeBytes(rom, 0x100, JUMP_OVER_HEADER);
    placeBytes(rom, 0x150, join(fillVram, busyMain));
    return rom;
}

std::vector<uint8_t> bankedRom() {
    std::vector<uint8_t> rom = patternRom(0x10000, 1);
    std::vector<uint8_t> header = blankRom("BANKED", 1, 0x150, 0x01);
    std::copy(header.begin() + 0x100, header.end(), rom.begin() + 0x100);
    placeBytes(rom, 0x100, JUMP_OVER_HEADER);
    placeBytes(rom, 0x150, bankedMain);
    return rom;
}

std::vector<uint8_t> soundRom() {
    std::vector<uint8_t> rom = blankRom("NOTES");
    placeBytes(rom, 0x40, noteHandler);
    placeBytes(rom, 0x100, JUMP_OVER_HEADER);
    placeBytes(rom, 0x150, soundMain);
    return rom;
}

// The largest sample of a pass's left side.
int levelOfPass(const std::vector<int16_t>& samples) {
    int most = 0;
    for (size_t n = 0; n < samples.size(); n += 2) {
        most = std::max(most, std::abs(static_cast<int>(samples[n])));
    }
    return most;
}

void noReload() {}
const PassHost passHost = bufferFrameHost(noReload);
void ignoreNotice(const char*) {}

// Everything a continued run must reproduce: every machine field, the image, both pictures.
struct Snapshot {
    std::vector<int64_t> fields;
    std::vector<uint8_t> image;
    std::vector<uint8_t> presented;
    std::vector<uint8_t> surface;
};

Snapshot snapshot() {
    const Machine& m = machine;
    Snapshot s;
    s.fields = {m.A,
                m.B,
                m.C,
                m.D,
                m.E,
                m.H,
                m.L,
                m.PC,
                m.SP,
                m.flagZ,
                m.flagN,
                m.flagH,
                m.flagC,
                m.ime,
                m.cycles,
                m.romSizeKB,
                m.directionLatch,
                m.buttonLatch,
                m.vblankLineBudget,
                m.hblankBudget,
                m.oamScanBudget,
                m.transferBudget};
    s.image.assign(m.memory, m.memory + IMAGE_SIZE);
    s.presented.assign(bufferFrame.presented, bufferFrame.presented + BUFFER_FRAME_SIZE);
    s.surface.assign(bufferFrame.surface, bufferFrame.surface + BUFFER_FRAME_SIZE);
    return s;
}

void expectSame(const Snapshot& a, const Snapshot& b, const std::string& what) {
    EXPECT_EQ(a.fields, b.fields) << what;
    EXPECT_TRUE(a.image == b.image) << what << ": the images differ";
    EXPECT_TRUE(a.presented == b.presented) << what << ": the presented pictures differ";
    EXPECT_TRUE(a.surface == b.surface) << what << ": the drawing surfaces differ";
}

class SaveStateTest : public ::testing::Test {
   protected:
    void TearDown() override {
        releaseMachineMemory();
        initMachine();
        resetBufferFrame();
    }
    // Loads the ROM as the programs do, from a fresh machine.
    RomIdentity load(const std::vector<uint8_t>& rom, const std::string& name = "game.gb") {
        std::string path = folder.file(name);
        writeFile(path, rom);
        releaseMachineMemory();
        initMachine();
        resetBufferFrame();
        captureStdout([&] { loadRomFromPath(path.c_str(), ignoreNotice); });
        RomIdentity identity;
        std::string error;
        EXPECT_TRUE(identifyRom(path, identity, error)) << error;
        return identity;
    }
    TempFolder folder;
};

// Right is held from pass 2 to pass 40, A pressed at pass 30 and released at 34; F2 at pass 12
// and F3 at pass 24 switch the budgets, so states are taken under both presets.
void runPasses(int from, int count) {
    for (int pass = from; pass < from + count; ++pass) {
        PassEvent event = {0, 0};
        switch (pass) {
            case 2: event = {EVENT_KEYDOWN, KEY_RIGHT}; break;
            case 12: event = {EVENT_KEYDOWN, KEY_F2}; break;
            case 24: event = {EVENT_KEYDOWN, KEY_F3}; break;
            case 30: event = {EVENT_KEYDOWN, KEY_X}; break;
            case 34: event = {EVENT_KEYUP, KEY_X}; break;
            case 40: event = {EVENT_KEYUP, KEY_RIGHT}; break;
            default: break;
        }
        runPass(event.type != 0 ? &event : nullptr, passHost);
    }
}

// Compared after every pass: the first picture drawn after a load shows what the surface held.
TEST_F(SaveStateTest, LoadedStateRunsOnExactlyAsTheSavedRunDid) {
    struct Case {
        const char* name;
        std::vector<uint8_t> (*rom)();
    } roms[] = {{"halt", haltRom}, {"busy", busyRom}, {"banked", bankedRom}};
    const int savePoints[] = {0, 1, 17, 31};
    const int continued = 15;
    for (const Case& c : roms) {
        for (int saved : savePoints) {
            std::string what = std::string(c.name) + " saved after " + std::to_string(saved) + " passes";
            RomIdentity rom = load(c.rom());
            runPasses(0, saved);
            std::vector<uint8_t> state = saveState(rom);
            std::vector<Snapshot> straight;
            for (int pass = saved; pass < saved + continued; ++pass) {
                runPasses(pass, 1);
                straight.push_back(snapshot());
            }

            // A fresh load that has run elsewhere first: nothing but the state may carry over.
            load(c.rom());
            runPasses(0, 5);
            std::string error;
            ASSERT_TRUE(loadState(state.data(), state.size(), rom, error)) << what << ": " << error;
            for (int i = 0; i < continued; ++i) {
                runPasses(saved + i, 1);
                expectSame(straight[static_cast<size_t>(i)], snapshot(),
                           what + ", pass " + std::to_string(saved + i));
            }
        }
    }
}

TEST_F(SaveStateTest, FileIsAPngOfThePictureWithTheFieldsInTheirPlaces) {
    RomIdentity rom = load(haltRom());
    runPasses(0, 3);
    machine.PC = -2;  // held as computed, outside 0x0000-0xFFFF
    std::vector<uint8_t> file = saveState(rom);

    MachineState state;
    std::string error;
    ASSERT_TRUE(decodeState(file.data(), file.size(), rom, state, error)) << error;
    EXPECT_EQ(state.fields.PC, -2);
    EXPECT_EQ(state.fields.directionLatch, 0xCE);  // Right held since pass 2
    EXPECT_EQ(state.surfaceFill, PIXEL_CLEAR);     // pictures have been presented
    EXPECT_TRUE(std::memcmp(state.picture.data(), bufferFrame.presented, BUFFER_FRAME_SIZE) == 0);
    EXPECT_EQ(romTitleText(state.rom), "HALTING");

    // libpng reads it as the picture on show (pelmora-headless --expect takes a state as well).
    std::string path = folder.file("state.png");
    writeFile(path, file);
    FILE* png = std::fopen(path.c_str(), "rb");
    ASSERT_NE(png, nullptr);
    ExpectedPicture picture;
    EXPECT_TRUE(readExpectedPicture(png, picture, error)) << error;
    std::fclose(png);
    EXPECT_EQ(comparePicture(bufferFrame.presented, picture).count, 0);
}

// ---------------------------------------------------------------------------------------------
// Bad states: each refused with its reason, the machine and the pictures untouched.

// The offset of the first chunk of this type in a PNG (its length field), or 0.
size_t findChunk(const std::vector<uint8_t>& file, const char* type) {
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t length = static_cast<uint32_t>(file[at]) << 24 | static_cast<uint32_t>(file[at + 1]) << 16 |
                          static_cast<uint32_t>(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], type, 4) == 0) {
            return at;
        }
        at += 12 + length;
    }
    return 0;
}

uint32_t chunkLength(const std::vector<uint8_t>& file, size_t chunk) {
    return static_cast<uint32_t>(file[chunk]) << 24 | static_cast<uint32_t>(file[chunk + 1]) << 16 |
           static_cast<uint32_t>(file[chunk + 2]) << 8 | file[chunk + 3];
}

void putU32At(std::vector<uint8_t>& file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// Sets the CRC of the chunk at `chunk` right again after its data was changed.
void fixCrc(std::vector<uint8_t>& file, size_t chunk) {
    uint32_t length = chunkLength(file, chunk);
    putU32At(file, chunk + 8 + length, static_cast<uint32_t>(crc32(0, &file[chunk + 4], 4 + length)));
}

// Changes bytes of the state chunk's data at offset and keeps the chunk's CRC right, so the
// reader's own checks are what must catch it.
std::function<void(std::vector<uint8_t>&)> setStateBytes(size_t offset, std::vector<uint8_t> bytes) {
    return [offset, bytes](std::vector<uint8_t>& file) {
        size_t chunk = findChunk(file, "pmSt");
        std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(chunk + 8 + offset));
        fixCrc(file, chunk);
    };
}

TEST_F(SaveStateTest, BadStatesAreRefusedWithTheirReasonAndChangeNothing) {
    std::vector<uint8_t> otherRom = haltRom();
    std::memcpy(&otherRom[0x134], "OTHER\0\0", 7);
    RomIdentity other = load(otherRom, "other.gb");
    RomIdentity rom = load(haltRom());
    runPasses(0, 9);
    const std::vector<uint8_t> good = saveState(rom);

    std::vector<uint8_t> plainPng;
    {
        std::string path = folder.file("plain.png");
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(writePng(file, bufferFrame.presented, SCREEN_WIDTH, 1));
        std::fclose(file);
        plainPng = readFile(path);
    }
    const size_t stateChunk = findChunk(good, "pmSt");
    const uint32_t stateLength = chunkLength(good, stateChunk);
    ASSERT_GT(stateChunk, 0u);

    using Change = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* name;
        Change change;
        const char* reason;  // a part of the message
        const RomIdentity* loaded = nullptr;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& f) { f.clear(); }, "the file is empty"},
        {"not a PNG", [](std::vector<uint8_t>& f) { f = bytesOf("GIF89a and so on"); }, "not a PNG file"},
        {"PNG signature only", [](std::vector<uint8_t>& f) { f.resize(8); }, "truncated"},
        {"PNG without our chunk", [&](std::vector<uint8_t>& f) { f = plainPng; }, "without a machine state"},
        {"a byte of the chunk damaged", [&](std::vector<uint8_t>& f) { f[stateChunk + 8 + 200] ^= 0x10; },
         "checksum"},
        {"the chunk's CRC damaged", [&](std::vector<uint8_t>& f) { f[stateChunk + 8 + stateLength] ^= 1; },
         "checksum"},
        {"packed image damaged, CRC right", setStateBytes(98 + 20, {0xFF, 0xFF, 0xFF, 0xFF}), "damaged"},
        {"newer version", setStateBytes(0, {0, 0, 0, 3}), "newer Pelmora (state format version 3"},
        {"version 0", setStateBytes(0, {0, 0, 0, 0}), "version 0 does not exist"},
        {"another ROM", [](std::vector<uint8_t>&) {}, "another ROM: 'HALTING', not the loaded 'OTHER'",
         &other},
        {"cut in the middle", [](std::vector<uint8_t>& f) { f.resize(f.size() / 2); }, "truncated"},
        {"last byte cut", [](std::vector<uint8_t>& f) { f.pop_back(); }, "truncated"},
        {"no IEND", [](std::vector<uint8_t>& f) { f.resize(f.size() - 12); }, "truncated"},
        {"chunk claims 4 GiB", [&](std::vector<uint8_t>& f) { putU32At(f, stateChunk, 0xFFFFFFF0); },
         "more than a PNG chunk holds"},
        {"chunk claims 2 GiB", [&](std::vector<uint8_t>& f) { putU32At(f, stateChunk, 0x7FFFFFFF); },
         "truncated"},
        {"packed block claims 4 GiB", setStateBytes(94, {0xFF, 0xFF, 0xFF, 0xF0}), "claims 4294967280 bytes"},
        {"chunk cut short, CRC right",
         [&](std::vector<uint8_t>& f) {
             // Only the version and 40 bytes remain of the chunk's data.
             std::vector<uint8_t> cut(f.begin(),
                                      f.begin() + static_cast<std::ptrdiff_t>(stateChunk + 8 + 44));
             cut.insert(cut.end(), 4, 0);
             putU32At(cut, stateChunk, 44);
             fixCrc(cut, stateChunk);
             cut.insert(cut.end(), f.begin() + static_cast<std::ptrdiff_t>(stateChunk + 12 + stateLength),
                        f.end());
             f = cut;
         },
         "cut short"},
        {"flagC 2", setStateBytes(65, {2}), "flagC is 2"},
        {"ime 255", setStateBytes(66, {255}), "ime is 255"},
        {"budgets mixed", setStateBytes(77, {0, 0, 0, 114}), "neither preset"},
        {"a huge budget", setStateBytes(81, {0x7F, 0xFF, 0xFF, 0xFF}), "neither preset"},
        {"romSizeKB 1000", setStateBytes(71, {0, 0, 0x03, 0xE8}), "romSizeKB 1000"},
        {"surfaceFill 7", setStateBytes(93, {7}), "surfaceFill 7"},
        {"two state chunks",
         [&](std::vector<uint8_t>& f) {
             std::vector<uint8_t> chunk(
                 f.begin() + static_cast<std::ptrdiff_t>(stateChunk),
                 f.begin() + static_cast<std::ptrdiff_t>(stateChunk + 12 + stateLength));
             f.insert(f.begin() + static_cast<std::ptrdiff_t>(stateChunk), chunk.begin(), chunk.end());
         },
         "two machine states"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.change(file);
        Snapshot before = snapshot();
        std::string error;
        EXPECT_FALSE(loadState(file.data(), file.size(), c.loaded != nullptr ? *c.loaded : rom, error))
            << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        expectSame(before, snapshot(), c.name);
        // Only a whole state of another ROM is told apart from the rest.
        MachineState decoded;
        StateFault fault = STATE_FROM_ANOTHER_ROM;
        EXPECT_FALSE(decodeState(file.data(), file.size(), c.loaded != nullptr ? *c.loaded : rom, decoded,
                                 error, &fault));
        EXPECT_EQ(fault, c.loaded != nullptr ? STATE_FROM_ANOTHER_ROM : STATE_NOT_READABLE) << c.name;
    }
    // The good file itself loads.
    std::string error;
    EXPECT_TRUE(loadState(good.data(), good.size(), rom, error)) << error;
}

// Appends bytes to the state chunk's data, keeping its length and CRC right.
void appendToStateChunk(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes) {
    size_t chunk = findChunk(file, "pmSt");
    uint32_t length = chunkLength(file, chunk);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(chunk + 8 + length), bytes.begin(), bytes.end());
    putU32At(file, chunk, length + static_cast<uint32_t>(bytes.size()));
    fixCrc(file, chunk);
}

std::vector<uint8_t> sectionBytes(const char* tag, uint32_t length, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes(tag, tag + 4);
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)));
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Sections after the packed block: one of a tag nobody knows is skipped and the state loads as
// without it; one that runs past the chunk, or a stray piece too short for a tag and a length,
// is refused with nothing changed.
TEST_F(SaveStateTest, SectionsOfUnknownTagsAreSkippedAndOverlongOnesRefused) {
    RomIdentity rom = load(busyRom());
    runPasses(0, 7);
    const std::vector<uint8_t> good = saveState(rom);
    std::vector<Snapshot> straight;
    for (int pass = 7; pass < 12; ++pass) {
        runPasses(pass, 1);
        straight.push_back(snapshot());
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> appended;
        const char* reason;  // null: it loads
    } cases[] = {
        {"an unknown section", sectionBytes("zzzz", 3, {1, 2, 3}), nullptr},
        {"two unknown sections and an empty one",
         join(join(sectionBytes("zz 1", 0, {}), sectionBytes("zz 2", 1, {9})),
              sectionBytes("\x01zz3", 2, {7, 7})),
         nullptr},
        {"a section past the chunk", sectionBytes("zzzz", 4, {1, 2, 3}), "claims 4 bytes"},
        {"a section claiming 4 GiB", sectionBytes("zzzz", 0xFFFFFFFF, {1}), "claims 4294967295 bytes"},
        {"a stray piece", {'z', 'z', 0, 0, 0}, "run past the end"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        appendToStateChunk(file, c.appended);
        load(busyRom());
        runPasses(0, 3);
        Snapshot before = snapshot();
        std::string error;
        bool loaded = loadState(file.data(), file.size(), rom, error);
        if (c.reason != nullptr) {
            EXPECT_FALSE(loaded) << c.name;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
            expectSame(before, snapshot(), c.name);
            continue;
        }
        ASSERT_TRUE(loaded) << c.name << ": " << error;
        for (int i = 0; i < 5; ++i) {
            runPasses(7 + i, 1);
            expectSame(straight[static_cast<size_t>(i)], snapshot(),
                       std::string(c.name) + ", pass " + std::to_string(7 + i));
        }
    }
}

// A state written by version 1 (kept in tests/states, the busy ROM after 31 passes of
// runPasses) loads and runs on as the same run carried straight on.
TEST_F(SaveStateTest, VersionOneStateStillLoadsAndRunsOnTheSame) {
    RomIdentity rom = load(busyRom());
    runPasses(0, 31);
    std::vector<Snapshot> straight = {snapshot()};
    for (int pass = 31; pass < 40; ++pass) {
        runPasses(pass, 1);
        straight.push_back(snapshot());
    }
    std::vector<uint8_t> file = readFile(std::string(TEST_STATE_DIR) + "/busy-31-v1.png");
    ASSERT_EQ(file[findChunk(file, "pmSt") + 11], 1) << "the kept file is of version 1";
    load(busyRom());
    std::string error;
    ASSERT_TRUE(loadState(file.data(), file.size(), rom, error)) << error;
    // Pictures presented before the state was taken differ only if the load put them wrong.
    expectSame(straight[0], snapshot(), "as loaded");
    for (int i = 1; i < 10; ++i) {
        runPasses(30 + i, 1);
        expectSame(straight[static_cast<size_t>(i)], snapshot(), "pass " + std::to_string(30 + i));
    }
}

// Every cut of a good file is refused, and so is every single damaged byte: the CRC or the
// reader's checks catch each, and nothing is read past the end (the sanitized build watches).
TEST_F(SaveStateTest, EveryCutAndEveryFlippedByteIsRefused) {
    RomIdentity rom = load(busyRom());
    runPasses(0, 4);
    const std::vector<uint8_t> good = saveState(rom);
    MachineState state;
    std::string error;
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_FALSE(decodeState(cut.data(), cut.size(), rom, state, error)) << "cut at " << size;
    }
    for (size_t at = 0; at < good.size(); ++at) {
        std::vector<uint8_t> flipped = good;
        flipped[at] ^= 0x01;
        ASSERT_FALSE(decodeState(flipped.data(), flipped.size(), rom, state, error)) << "byte " << at;
    }
}

TEST_F(SaveStateTest, RomIdentityIsTheDigestOfWhatTheLoaderReadsAndTheTitle) {
    std::vector<uint8_t> rom = bankedRom();
    std::string path = folder.file("banked.gb");
    writeFile(path, rom);
    RomIdentity identity;
    std::string error;
    ASSERT_TRUE(identifyRom(path, identity, error)) << error;
    EXPECT_EQ(identity.sha256, sha256Of(rom.data(), rom.size()));
    EXPECT_EQ(romTitleText(identity), "BANKED");
    EXPECT_EQ(identifyRomBytes(rom.data(), rom.size()).sha256, identity.sha256);

    // A file past 256 KiB is named by its first 256 KiB, all the loader ever reads of it.
    std::vector<uint8_t> large = patternRom(0x50000, 4);
    std::memcpy(&large[0x134], "LARGE", 6);  // with its ending 0
    writeFile(path, large);
    ASSERT_TRUE(identifyRom(path, identity, error)) << error;
    EXPECT_EQ(identity.sha256, sha256Of(large.data(), 0x40000));
    EXPECT_EQ(identifyRomBytes(large.data(), large.size()).sha256, identity.sha256);
    EXPECT_EQ(romTitleText(identity), "LARGE");

    // A short file: the title is what there is of it.
    std::vector<uint8_t> shortRom(0x136, 0x41);
    EXPECT_EQ(romTitleText(identifyRomBytes(shortRom.data(), shortRom.size())), "AA");

    EXPECT_FALSE(identifyRom(folder.file("missing.gb"), identity, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(identifyRom(folder.path(), identity, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST_F(SaveStateTest, StateFilesAreReadWholeUpToTheirLimit) {
    std::vector<uint8_t> bytes;
    std::string error;
    writeFile(folder.file("small"), {1, 2, 3});
    ASSERT_TRUE(readStateFile(folder.file("small"), bytes, error)) << error;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(readStateFile(folder.file("missing"), bytes, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(readStateFile(folder.path(), bytes, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    // A device is no file: /dev/zero would never end.
    EXPECT_FALSE(readStateFile("/dev/zero", bytes, error));
    EXPECT_EQ(error, "a character device, not a file");
    // A pipe is read to its end, which the limit stops when it comes too late.
    for (size_t size : {size_t{3}, STATE_FILE_MAX_SIZE + 1}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        pid_t writer = fork();
        if (writer == 0) {
            close(ends[0]);
            std::vector<uint8_t> zeros(size, 0);
            _exit(write(ends[1], zeros.data(), zeros.size()) == static_cast<ssize_t>(size) ? 0 : 1);
        }
        close(ends[1]);
        bool read = readStateFile("/proc/self/fd/" + std::to_string(ends[0]), bytes, error);
        close(ends[0]);
        waitpid(writer, nullptr, 0);
        if (size == 3) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(bytes, std::vector<uint8_t>(3, 0));
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find("too large"), std::string::npos) << error;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rewind

TEST(RewindDeltaTest, PackedChangeTurnsEitherImageIntoTheOther) {
    std::vector<uint8_t> before(70000);
    std::vector<uint8_t> after(70000);
    for (size_t i = 0; i < before.size(); ++i) {
        before[i] = static_cast<uint8_t>(i * 7);
        // Runs of every length, one longer than a 16-bit count, and a change at both ends.
        after[i] = (i % 1000 < i / 1000 || i < 3 || i >= 69998 || (i >= 100 && i < 65700)) ? before[i] ^ 0x5A
                                                                                           : before[i];
    }
    std::vector<uint8_t> delta = packRewindDelta(before.data(), after.data(), before.size());
    std::vector<uint8_t> image = before;
    unpackRewindDelta(delta, image.data(), image.size());
    EXPECT_TRUE(image == after);
    unpackRewindDelta(delta, image.data(), image.size());
    EXPECT_TRUE(image == before);
    EXPECT_EQ(packRewindDelta(before.data(), before.data(), before.size()).size(), 8u);  // two runs of equal
}

// Stepping back K passes gives the machine as it was after each earlier pass, and the same inputs
// played from there give the same passes again, picture included.
TEST_F(SaveStateTest, RewoundRunStepsBackThroughEveryPassAndPlaysOnTheSame) {
    for (auto rom : {busyRom, bankedRom, haltRom}) {
        load(rom());
        RewindHistory history;
        clearRewind(history);
        recordRewind(history);
        std::vector<Snapshot> after;  // after[p]: the machine after pass p
        for (int pass = 0; pass < 40; ++pass) {
            runPasses(pass, 1);
            recordRewind(history);
            after.push_back(snapshot());
        }
        EXPECT_EQ(history.records.size(), 40u);
        for (int back = 1; back <= 15; ++back) {
            ASSERT_TRUE(stepBackRewind(history));
            const Snapshot now = snapshot();
            const Snapshot& then = after[static_cast<size_t>(39 - back)];
            EXPECT_EQ(now.fields, then.fields) << "back " << back;
            EXPECT_TRUE(now.image == then.image) << "back " << back;
        }
        for (int pass = 25; pass < 40; ++pass) {
            runPasses(pass, 1);
            recordRewind(history);
            expectSame(after[static_cast<size_t>(pass)], snapshot(),
                       "played on, pass " + std::to_string(pass));
        }
        // All the way back to the start, and no further.
        int steps = 0;
        while (stepBackRewind(history)) {
            ++steps;
        }
        EXPECT_EQ(steps, 40);
        EXPECT_FALSE(stepBackRewind(history));
    }
}

// What the history counts is what its records hold, across steps back and passes played on, so
// that a small budget keeps the newest passes instead of dropping them all; and rewinding again
// after playing on gives the straight run's machine once more.
TEST_F(SaveStateTest, RewindAgainAfterPlayingOnAndCountsWhatItHolds) {
    auto held = [](const RewindHistory& history) {
        size_t bytes = 0;
        for (const RewindRecord& record : history.records) {
            bytes += record.delta.size() + sizeof(RewindRecord);
        }
        return bytes;
    };
    load(busyRom());
    RewindHistory history;
    history.budget = 96 * 1024;
    recordRewind(history);
    std::vector<Snapshot> after;  // after[p]: the machine after pass p of the straight run
    for (int pass = 0; pass < 30; ++pass) {
        runPasses(pass, 1);
        recordRewind(history);
        after.push_back(snapshot());
    }
    int newest = 29;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int back = 0; back < 6; ++back) {
            ASSERT_TRUE(stepBackRewind(history));
            --newest;
            EXPECT_EQ(history.bytes, held(history));
        }
        const Snapshot now = snapshot();  // a step back leaves the picture to its caller
        EXPECT_EQ(now.fields, after[static_cast<size_t>(newest)].fields);
        EXPECT_TRUE(now.image == after[static_cast<size_t>(newest)].image);
        for (int pass = newest + 1; pass < newest + 4; ++pass) {
            runPasses(pass, 1);
            recordRewind(history);
            expectSame(after[static_cast<size_t>(pass)], snapshot(), "played on");
            EXPECT_EQ(history.bytes, held(history));
            EXPECT_LE(history.bytes, history.budget);
        }
        newest += 3;
        EXPECT_FALSE(history.records.empty());
    }
}

// With the sound on, a step back puts the sound unit back as it was after that pass: played on,
// the samples are the straight run's, not a silent start. Its states count in the budget, so a
// small one drops the oldest steps with their sound, and stepping back as far as it goes still
// plays on with the straight run's sound.
TEST_F(SaveStateTest, RewoundRunPlaysOnWithTheSoundOfThatPass) {
    struct Listening {
        ~Listening() {
            stopListeningToSound();
        }
    } listening;
    auto taken = [] {
        std::vector<int16_t> samples = sound.samples;
        sound.samples.clear();
        return samples;
    };
    for (size_t budget : {REWIND_BUDGET_BYTES, size_t{8 * 1024}}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        load(soundRom());
        listenToSound(48000);  // after the load, which starts a fresh machine and host
        RewindHistory history;
        history.budget = budget;
        recordRewind(history);
        std::vector<std::vector<int16_t>> heard;  // heard[p]: the samples of pass p
        for (int pass = 0; pass < 40; ++pass) {
            runPasses(pass, 1);
            recordRewind(history);
            heard.push_back(taken());
        }
        EXPECT_GT(levelOfPass(heard[20]), 1000) << "the note is heard";
        size_t held = 0;
        for (const RewindRecord& record : history.records) {
            EXPECT_GT(record.soundSize, 0u);
            held += record.delta.size() + record.soundDelta.size() + sizeof(RewindRecord);
        }
        EXPECT_EQ(history.bytes, held);
        EXPECT_LE(history.bytes, budget);
        const int kept = static_cast<int>(history.records.size());
        const int back = budget == REWIND_BUDGET_BYTES ? 12 : kept;
        ASSERT_TRUE(budget == REWIND_BUDGET_BYTES ? kept == 40 : kept < 30) << kept << " steps kept";
        for (int step = 0; step < back; ++step) {
            ASSERT_TRUE(stepBackRewind(history));
        }
        EXPECT_TRUE(taken().empty()) << "silent backwards";
        for (int pass = 40 - back; pass < 40; ++pass) {
            runPasses(pass, 1);
            recordRewind(history);
            EXPECT_EQ(taken(), heard[static_cast<size_t>(pass)]) << "played on, pass " << pass;
        }
    }
}

// A new ROM starts an empty history: its first step back is refused, and the machine stays as the
// new ROM left it (never the old ROM's image).
TEST_F(SaveStateTest, AfterANewRomTheFirstStepBackIsRefused) {
    load(busyRom());
    RewindHistory history;
    recordRewind(history);
    for (int pass = 0; pass < 5; ++pass) {
        runPasses(pass, 1);
        recordRewind(history);
    }
    clearRewind(history);
    load(haltRom());
    recordRewind(history);  // the new ROM's start: nothing before it
    const Snapshot start = snapshot();
    EXPECT_FALSE(stepBackRewind(history));
    expectSame(start, snapshot(), "after the refused step");
    runPasses(0, 1);
    recordRewind(history);
    ASSERT_TRUE(stepBackRewind(history));  // the new ROM's one pass, back to its start
    EXPECT_EQ(snapshot().fields, start.fields);
    EXPECT_TRUE(snapshot().image == start.image);
    EXPECT_FALSE(stepBackRewind(history));
}

TEST_F(SaveStateTest, RewindKeepsTheNewestPassesWithinItsBudget) {
    load(busyRom());
    RewindHistory history;
    history.budget = 64 * 1024;
    recordRewind(history);
    for (int pass = 0; pass < 200; ++pass) {
        runPasses(pass, 1);
        recordRewind(history);
        EXPECT_LE(history.bytes, history.budget);
    }
    EXPECT_LT(history.records.size(), 200u);
    EXPECT_GT(history.records.size(), 0u);
    clearRewind(history);
    EXPECT_FALSE(stepBackRewind(history));
    EXPECT_EQ(history.bytes, 0u);
}
