// Fuzz target: the input is written to a file and read back by each reader as the programs read
// it from disk: a symbol file, a save state, a key file and a battery file. Each reader must give
// what its parser gives for the same bytes, or the bytes themselves; a state that reads is loaded.
// A difference aborts, and libFuzzer keeps the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "shell/condition/symbols.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/keyFile.h"
#include "shell/state/battery.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/saveState.h"

namespace {

char path[] = "/tmp/pelmora-fuzz-file-XXXXXX";

void removeFile() {
    unlink(path);
}

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::abort();
    }
    close(fd);
    std::atexit(removeFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path, "wb");
    check(file != nullptr && (size == 0 || std::fwrite(data, 1, size, file) == size));
    std::fclose(file);
    const std::string text(reinterpret_cast<const char*>(data), size);

    SymbolTable fromFile, fromText;
    std::string fileError, textError;
    const bool fileRead = readSymbolFile(path, fromFile, fileError);
    const bool textRead = parseSymbols(text, fromText, textError);
    check(fileRead == textRead && fromFile.address == fromText.address &&
          fromFile.warnings == fromText.warnings);

    std::string keys;
    const std::string keyError = readKeyFile(path, keys);
    check(size > KEY_FILE_MAX_BYTES ? !keyError.empty() && keys.empty() : keyError.empty() && keys == text);

    std::vector<uint8_t> bytes;
    std::string error;
    check(readStateFile(path, bytes, error) && bytes == std::vector<uint8_t>(data, data + size));

    releaseMachineMemory();
    initMachine();
    resetBufferFrame();
    machine.memory = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    resetCpu();
    RomIdentity rom;  // the state is refused unless it names this ROM: the reading is what counts
    loadState(bytes.data(), bytes.size(), rom, error);

    std::memset(machine.memory + CARTRIDGE_RAM, 0x5A, CARTRIDGE_RAM_SIZE);
    const BatteryRead battery = readBatteryFile(path, error);
    if (size == CARTRIDGE_RAM_SIZE) {
        check(battery == BATTERY_LOADED && std::memcmp(machine.memory + CARTRIDGE_RAM, data, size) == 0);
    } else {
        check(battery == BATTERY_BAD && machine.memory[CARTRIDGE_RAM] == 0x5A);
    }
    releaseMachineMemory();
    return 0;
}
