// Fuzz target: the input is pelmora-headless's command line, its pieces split at zero bytes. It is
// parsed as the program parses argv, and each piece is also parsed as an input script and as a
// condition, whose names are looked up in the whole input read as a symbol file and which is then
// looked at over a zero image; the whole input is also read as an --expect reference picture.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/host.h"
#include "machine/machine.h"
#include "shell/condition/condition.h"
#include "shell/condition/symbols.h"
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

    SymbolTable symbols;
    std::string symbolError;
    if (!parseSymbols(std::string(reinterpret_cast<const char*>(data), size), symbols, symbolError) &&
        symbolError.empty()) {
        __builtin_trap();  // a refused symbol file must say why
    }
    for (const auto& symbol : symbols.address) {
        if (symbol.second > 0xFFFF) {
            __builtin_trap();  // every address is a 16-bit one
        }
    }
    std::vector<Condition> conditions;
    for (const std::string& piece : pieces) {
        std::vector<ScriptEvent> events;
        Condition condition;
        std::string why;
        if (!parseInputScript(piece, events, why) && why.empty()) {
            __builtin_trap();
        }
        why.clear();
        if (!parseCondition(piece, condition, why)) {
            if (why.empty()) {
                __builtin_trap();
            }
            continue;
        }
        if (!resolveConditionNames(condition, &symbols, why)) {
            if (why.empty()) {
                __builtin_trap();
            }
            continue;
        }
        for (const ConditionTerm& term : condition.terms) {
            if (term.kind == TERM_BYTES &&
                (term.address + term.bytes.size() > 0x10000 || term.bytes.empty())) {
                __builtin_trap();  // the bytes must lie inside the 64 KiB image
            }
        }
        conditions.push_back(condition);
    }
    // Looked at as after a pass, over a zero image.
    std::vector<uint8_t> image(IMAGE_SIZE, 0);
    machine.memory = image.data();
    std::string why;
    if (watchConditionInstructions(conditions, why)) {
        for (const Condition& condition : conditions) {
            conditionHolds(condition, 1);
            conditionFindings(condition, 1);
        }
    }
    host.watch = InstructionWatch{};
    machine.memory = nullptr;
    readAsReference(data, size);
    return 0;
}
