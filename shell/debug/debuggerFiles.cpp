// The debugger's screenshot, save and load: the same in pelmora-headless and the window.
#include "shell/debug/debuggerFiles.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "shell/debug/debugger.h"
#include "shell/files/outputFile.h"
#include "shell/files/pngFile.h"
#include "shell/run/bufferFrame.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/romIdentity.h"
#include "shell/state/saveState.h"
#include "video/video.h"

namespace {

// Fills the debugger's three file hooks: the presented picture written as a PNG, the machine
// written as a save state, and a state loaded back. Both writers go through writeDebuggerFile,
// which refuses a path that fails the check against the ROM before writeOutputFile is called. The
// hooks dereference debuggedRom when they run, so useDebuggerFiles must have set it to a live
// string first.
const std::string* debuggedRom = nullptr;

// The debugger's own files: never onto the ROM (under any name), through the one writer.
bool writeDebuggerFile(const std::string& path, const std::function<bool(FILE*)>& body, std::string& error) {
    if (!checkNamedFiles(
            {NamedFile{"the ROM", *debuggedRom, true, false}, NamedFile{"the file", path, false, true}},
            error)) {
        return false;
    }
    return writeOutputFile(path, body, error);
}

bool screenshot(const std::string& path, std::string& error) {
    return writeDebuggerFile(
        path, [](FILE* file) { return writePng(file, bufferFrame.presented, SCREEN_WIDTH, 1); }, error);
}

bool saveDebuggedState(const std::string& path, std::string& error) {
    RomIdentity identity;
    // Identified anew at each save, since the ROM path may have changed; on failure no output is
    // begun.
    if (!identifyRom(*debuggedRom, identity, error)) {
        return false;
    }
    const std::vector<uint8_t> bytes = saveState(identity);
    return writeDebuggerFile(
        path,
        [&bytes](FILE* file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
        error);
}

bool loadDebuggedState(const std::string& path, std::string& error) {
    RomIdentity identity;
    std::vector<uint8_t> bytes;
    // The chain stops at the first failure, so loadState runs only with an identified ROM and a
    // state file that was read.
    return identifyRom(*debuggedRom, identity, error) && readStateFile(path, bytes, error) &&
           loadState(bytes.data(), bytes.size(), identity, error);
}

}  // namespace

void useDebuggerFiles(const std::string* romPath) {
    debuggedRom = romPath;
    debugger.files.screenshot = screenshot;
    debugger.files.saveState = saveDebuggedState;
    debugger.files.loadState = loadDebuggedState;
}
