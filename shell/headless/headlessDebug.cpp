// pelmora-headless's debugging tools, kept apart from its main loop: what each option turns on and
// what each output holds at the end.
#include "shell/headless/headlessDebug.h"

#include <memory>

#include "machine/machine.h"
#include "shell/debug/debugHooks.h"

namespace {

FILE* messagesFile = nullptr;
AddressNames names;
bool named = false;
std::unique_ptr<Trace> trace;
std::unique_ptr<Profile> profile;
bool profileFinished = false;

void sendMessage(const std::string& text) {
    std::fprintf(stderr, "pelmora: message: %s\n", text.c_str());
    if (messagesFile != nullptr) {
        std::fprintf(messagesFile, "%s\n", text.c_str());
    }
}

const AddressNames* namesOrNull() {
    return named ? &names : nullptr;
}

}  // namespace

void startDebugTools(const HeadlessOptions& options, FILE* messages, FILE* traceFile,
                     const SymbolTable* symbols) {
    if (symbols != nullptr) {
        names = addressNames(symbols->address);
        named = true;
    }
    if (messages != nullptr) {
        messagesFile = messages;
        debugTools.messageSent = sendMessage;
    }
    if (traceFile != nullptr) {
        trace = std::make_unique<Trace>();
        trace->file = traceFile;
        trace->disassembly = options.traceDisassembly;
        trace->names = namesOrNull();
        trace->keepLast = static_cast<size_t>(options.traceLast);
        debugTools.trace = trace.get();
        debugTools.traceFrom = options.traceFrom.empty() ? nullptr : &options.traceFrom.front();
    }
    const bool counting =
        !options.outputPath[OUTPUT_PROFILE].empty() || !options.outputPath[OUTPUT_CALLGRIND].empty();
    if (counting || !options.outputPath[OUTPUT_COVERAGE].empty()) {
        profile = std::make_unique<Profile>();
        profile->counting = counting;
        debugTools.profile = profile.get();
    }
    installDebugTools();
}

bool writeDebugOutput(OutputKind kind, FILE* file, const std::string& romPath) {
    if (profile != nullptr && !profileFinished) {
        finishProfile(*profile);
        profileFinished = true;
    }
    switch (kind) {
        case OUTPUT_MESSAGES: return std::fflush(file) == 0 && std::ferror(file) == 0;
        case OUTPUT_TRACE: return finishTrace(*trace);
        case OUTPUT_PROFILE: return writeProfileText(file, *profile, machine.memory, namesOrNull());
        case OUTPUT_CALLGRIND: {
            const size_t slash = romPath.find_last_of('/');
            return writeCallgrind(file, *profile, namesOrNull(),
                                  slash == std::string::npos ? romPath : romPath.substr(slash + 1));
        }
        case OUTPUT_COVERAGE: return writeCoverage(file, *profile, machine.memory, namesOrNull());
        default: return false;
    }
}

int64_t debugMessageCount() {
    return debugTools.messageSent != nullptr ? debugTools.messages : -1;
}
