// Fuzz target: the input is a ROM file. It is loaded as the programs load a chosen file, then a
// few frames run with key events taken from the input's last bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/pass.h"
#include "shell/run/romLoad.h"
#include "video/video.h"

namespace {

char romPath[] = "/tmp/pelmora-fuzz-rom-XXXXXX";

void doNothing() {}
void ignoreNotice(const char*) {}

void removeRomFile() {
    unlink(romPath);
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
    // The header report goes to standard output; keep the fuzzer's own output readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* rom = std::fopen(romPath, "wb");
    if (rom == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, rom) != size) {
        std::abort();
    }
    std::fclose(rom);

    // Every run starts from the program-start state, as a freshly started program would.
    releaseMachineMemory();
    initMachine();
    machine.memory = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    loadRomFromPath(romPath, ignoreNotice);
    keyDown(KEY_F2);  // the fast preset's short frames keep each run fast

    resetBufferFrame();
    const PassHost host = bufferFrameHost(doNothing);
    // The last three bytes choose one event per frame: a script key or no key (0), and down or up.
    const size_t keyChoices = scriptKeyCount() + 1;
    for (int frame = 0; frame < 3; ++frame) {
        PassEvent event = {0, 0};
        if (size > static_cast<size_t>(frame)) {
            uint8_t b = data[size - 1 - frame];
            event.type = (b & 0x80) ? EVENT_KEYUP : EVENT_KEYDOWN;
            size_t choice = (b & 0x7Fu) % keyChoices;
            event.sym = choice < keyChoices - 1 ? scriptKey(choice).sym : 0;
        }
        runPass(&event, host);
    }
    return 0;
}
