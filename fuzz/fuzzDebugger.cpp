// The debugger's command parser and the debug-message reader, on bytes from the input: the
// machine (registers, then the image from 0xC000), then command lines. Every message read is one
// printable line; every command's output is whole lines; nothing crashes or reads outside the
// image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzMachine.h"
#include "machine/host.h"
#include "shell/debug/debugMessage.h"
#include "shell/debug/debugger.h"

namespace {

constexpr size_t IMAGE_BYTES = 512;  // placed at 0xC000 and at 0xFF00 (the message may wrap)

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < FUZZ_MACHINE_HEADER) {
        return 0;
    }
    prepareFuzzMachine(data);
    data += FUZZ_MACHINE_HEADER;
    size -= FUZZ_MACHINE_HEADER;
    const size_t image = size < IMAGE_BYTES ? size : IMAGE_BYTES;
    for (size_t i = 0; i < image; ++i) {
        machine.memory[0xC000 + i] = data[i];
        machine.memory[(0xFF00 + i) & 0xFFFF] = data[i];
    }
    MessageClocks clocks;
    for (uint32_t pc : {0xC000u, 0xFF00u, 0xFFFEu}) {
        std::string text;
        if (readDebugMessage(pc, clocks, text)) {
            for (char c : text) {
                check(c >= 0x20 && c <= 0x7E);
            }
        }
    }

    static SymbolTable symbols;
    symbols.address = {{"main", 0x0150}, {"wValue", 0xC000}, {"s__CODE", 0x0150}};
    debugger = Debugger{};
    debugger.symbols = &symbols;
    debugger.names = addressNames(symbols.address);
    const std::string commands(reinterpret_cast<const char*>(data + image), size - image);
    size_t start = 0;
    while (start < commands.size()) {
        size_t end = commands.find('\n', start);
        if (end == std::string::npos) {
            end = commands.size();
        }
        std::string out;
        const DebugAction action = debuggerCommand(commands.substr(start, end - start), out);
        check(out.empty() || out.back() == '\n');
        if (action == DEBUG_RESUME) {
            debuggerBefore(static_cast<uint32_t>(machine.PC) & 0xFFFFu);
            debuggerDataWritten(0xC000, 0x12);
            debuggerDataRead(0xC000, 0x34);
            host.stopRequested = false;
        }
        start = end + 1;
    }
    debugger = Debugger{};
    return 0;
}
