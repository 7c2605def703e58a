// Fuzz target: the input is a save state file, read as pelmora-headless --load-state and the
// desktop's F8 read one. It is decoded twice: as it is, over a machine of a fixed ROM (mostly
// refused by a CRC); and with every chunk's CRC set right and the ROM it names taken as the loaded
// one, so the mutations reach the fields and the packed image. A state that loads runs a pass.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/pass.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/saveState.h"

namespace {

void doNothing() {}

// A 64 KiB ROM's machine: the image, three bank buffers, the power-on reset.
void startMachine() {
    releaseMachineMemory();
    initMachine();
    resetBufferFrame();
    machine.memory = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    machine.romSizeKB = 64;
    for (int n = 1; n <= 3; ++n) {
        machine.romBank[n] = static_cast<uint8_t*>(allocateZeroed(ROM_BANK_SIZE));
        std::memset(machine.romBank[n], 0x10 * n, ROM_BANK_SIZE);
    }
    resetCpu();
}

uint32_t bigEndianAt(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Sets every whole chunk's CRC right and takes the ROM digest of the first state chunk into rom.
void repair(std::vector<uint8_t>& file, RomIdentity& rom) {
    size_t at = 8;
    while (at + 12 <= file.size()) {
        uint32_t length = bigEndianAt(&file[at]);
        if (length > file.size() - at - 12) {
            return;
        }
        uint8_t* type = &file[at + 4];
        uint32_t crc = static_cast<uint32_t>(crc32(0, type, 4 + length));
        for (int i = 0; i < 4; ++i) {
            type[4 + length + static_cast<uint32_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        if (std::memcmp(type, STATE_CHUNK_TYPE, 4) == 0 && length >= 4 + SHA256_SIZE) {
            std::memcpy(rom.sha256.data(), type + 8, SHA256_SIZE);
        }
        at += 12 + static_cast<size_t>(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PassHost host = bufferFrameHost(doNothing);
    RomIdentity rom;  // a ROM whose digest is all 0
    std::string error;
    startMachine();
    loadState(data, size, rom, error);

    std::vector<uint8_t> repaired(data, data + size);
    repair(repaired, rom);
    startMachine();
    if (loadState(repaired.data(), repaired.size(), rom, error)) {
        // A state that loads must hold a machine that runs: one pass, with a bank switch.
        keyDown(KEY_F2);
        runPass(nullptr, host);
    }
    releaseMachineMemory();
    return 0;
}
