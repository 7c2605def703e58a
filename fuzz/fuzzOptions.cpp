// Fuzz target: the input is pelmora-headless's command line, its pieces split at zero bytes. It is
// parsed as the program parses argv, and each piece is also parsed as an input script and as a
// --until condition; the whole input is also read as an --expect reference picture.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/headless/headlessCompare.h"
#include "shell/headless/headlessOptions.h"

namespace {

void readAsReference(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        return;
    }
    ExpectedPicture picture;
    std::string error;
    if (readExpectedPicture(file, picture, error)) {
        const std::vector<uint8_t> frame(160 * 144, 255);
        comparePicture(frame.data(), picture);
    } else if (error.empty()) {
        __builtin_trap();  // a refused picture must say why
    }
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size && pieces.size() <= 64; ++i) {
        if (data[i] == 0) {
            pieces.emplace_back();
        } else {
            pieces.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> argv = {"pelmora-headless"};
    for (const std::string& piece : pieces) {
        argv.push_back(piece.c_str());
    }

    HeadlessOptions options;
    std::string error;
    if (parseHeadlessOptions(static_cast<int>(argv.size()), argv.data(), options, error)) {
        if (options.help) {
            headlessUsage();
        }
        // Play the script's queue through as the run would, a few passes past its last event.
        std::vector<ScriptEvent> queue = options.input;
        for (int32_t pass = 0; pass < 64 && !queue.empty(); ++pass) {
            ScriptEvent event;
            takeScriptEvent(queue, pass, event);
        }
        for (const ScriptEvent& event : options.input) {
            scriptEventText(event);
        }
    } else if (error.empty()) {
        __builtin_trap();  // a refused command line must say why
    }

    for (const std::string& piece : pieces) {
        std::vector<ScriptEvent> events;
        UntilCondition condition;
        std::string why;
        if (!parseInputScript(piece, events, why) && why.empty()) {
            __builtin_trap();
        }
        why.clear();
        if (!parseUntilCondition(piece, condition, why) && why.empty()) {
            __builtin_trap();
        }
        if (condition.kind == UNTIL_BYTES &&
            (condition.address < 0 || condition.address + condition.bytes.size() > 0x10000 ||
             condition.bytes.empty())) {
            __builtin_trap();  // the bytes must lie inside the 64 KiB image
        }
    }
    readAsReference(data, size);
    return 0;
}
