// The state format applied to the machine and bufferFrame.
#include "shell/state/bufferFrameState.h"

#include <cstring>

#include "machine/machine.h"
#include "shell/run/bufferFrame.h"
#include "video/video.h"

// Joins the machine's state to bufferFrame's picture and surface, in both directions. Loading
// decodes into a local MachineState first, so refused data leaves the machine and the picture as
// they were.
std::vector<uint8_t> saveState(const RomIdentity& rom) {
    MachineState state;
    captureState(rom, bufferFrame.presented, SCREEN_WIDTH, bufferFrame.surface[0], state);
    return encodeState(state);
}

bool loadState(const uint8_t* data, size_t size, const RomIdentity& rom, std::string& error) {
    if (machine.memory == nullptr) {
        error = "no ROM is loaded";
        return false;
    }
    MachineState state;
    if (!decodeState(data, size, rom, state, error)) {
        return false;
    }
    restoreState(state);
    std::memcpy(bufferFrame.presented, state.picture.data(), STATE_PICTURE_SIZE);
    // The surface comes back as one repeated byte, not as stored pixels.
    std::memset(bufferFrame.surface, state.surfaceFill, BUFFER_FRAME_SIZE);
    return true;
}
