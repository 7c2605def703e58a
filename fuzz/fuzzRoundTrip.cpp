// Fuzz target: the input is a ROM file, loaded from disk as the programs load it. The ROM's
// identity read from the file must be the one of its bytes; a few passes run with keys from the
// input; the state then saved must load into a freshly loaded machine and save again to the very
// same bytes. A difference aborts, and libFuzzer keeps the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/pass.h"
#include "shell/run/romLoad.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/saveState.h"

namespace {

char romPath[] = "/tmp/pelmora-fuzz-roundtrip-XXXXXX";

void doNothing() {}

void removeRomFile() {
    unlink(romPath);
}

// The programs' load without printing: header, banks, reset. False when the file cannot be used.
bool loadRom() {
    releaseMachineMemory();
    initMachine();
    resetBufferFrame();
    std::string report;
    const char* why = nullptr;
    if (!readRomHeader(romPath, report, &why)) {
        return false;
    }
    if (loadRomBanks(romPath, machine.romSizeKB) == 0) {
        return false;
    }
    resetCpu();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int fd = mkstemp(romPath);
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    close(fd);
    std::atexit(removeRomFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(romPath, "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) {
        std::abort();
    }
    std::fclose(file);

    RomIdentity rom;
    std::string error;
    if (!identifyRom(romPath, rom, error)) {
        std::abort();  // a regular file we just wrote
    }
    const RomIdentity fromBytes = identifyRomBytes(data, size);
    if (rom.sha256 != fromBytes.sha256 || rom.title != fromBytes.title) {
        std::abort();  // the file and its bytes name different ROMs
    }
    if (!loadRom()) {
        return 0;
    }
    keyDown(KEY_F2);  // short frames
    const PassHost host = bufferFrameHost(doNothing);
    const size_t keyChoices = scriptKeyCount() + 1;
    for (int pass = 0; pass < 2; ++pass) {
        PassEvent event = {0, 0};
        if (size > static_cast<size_t>(pass)) {
            const uint8_t b = data[size - 1 - pass];
            event.type = (b & 0x80) ? EVENT_KEYUP : EVENT_KEYDOWN;
            const size_t choice = (b & 0x7Fu) % keyChoices;
            event.sym = choice < keyChoices - 1 ? scriptKey(choice).sym : 0;
        }
        runPass(&event, host);
    }
    const std::vector<uint8_t> saved = saveState(rom);
    if (!loadRom()) {
        std::abort();
    }
    if (!loadState(saved.data(), saved.size(), rom, error)) {
        std::fprintf(stderr, "a saved state does not load: %s\n", error.c_str());
        std::abort();
    }
    if (saveState(rom) != saved) {
        std::abort();  // the state loaded is not the state saved
    }
    releaseMachineMemory();
    return 0;
}
