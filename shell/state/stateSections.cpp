// The rows of the save-state sections: one per part of the host that keeps state of its own.
#include "shell/state/stateSections.h"

#include "machine/machine.h"
#include "shell/run/keyQueue.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

// "fpos": where a frame that stopped mid-frame stands (video/video.h): the slice, 4 bytes
// big-endian; the cycles spent in it are the state's cycles. A frame between passes writes none.
bool captureFramePosition(std::vector<uint8_t>& bytes) {
    if (!machine.frameStopped) {
        return false;
    }
    const uint32_t slice = static_cast<uint32_t>(machine.frameSlice);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(slice >> shift));
    }
    return true;
}

uint32_t sliceOf(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool checkFramePosition(const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() != 4) {
        error = "its frame position section holds " + std::to_string(bytes.size()) + " bytes, not 4";
        return false;
    }
    if (sliceOf(bytes) >= static_cast<uint32_t>(FRAME_SLICES)) {
        error = "its frame position names slice " + std::to_string(sliceOf(bytes)) + " of a frame's " +
                std::to_string(FRAME_SLICES);
        return false;
    }
    return true;
}

void restoreFramePosition(const std::vector<uint8_t>* bytes) {
    machine.frameStopped = bytes != nullptr;
    machine.frameSlice = bytes != nullptr ? static_cast<int32_t>(sliceOf(*bytes)) : 0;
}

// "snd ": the sound unit, when it is on (a state of a run without sound has none, and loads with
// the sound unit starting silent).
bool captureSound(std::vector<uint8_t>& bytes) {
    if (!sound.on) {
        return false;
    }
    bytes = soundState();
    return true;
}

void restoreSound(const std::vector<uint8_t>* bytes) {
    if (!sound.on) {
        return;
    }
    if (bytes != nullptr) {
        restoreSoundState(*bytes);
    } else {
        resetSound();
    }
}

}  // namespace

const std::vector<StateSectionKind>& stateSectionKinds() {
    static const std::vector<StateSectionKind> kinds = {
        {"keys", captureKeyQueue, checkKeyQueue, restoreKeyQueue},  // queued key events and holds
        {"fpos", captureFramePosition, checkFramePosition, restoreFramePosition},  // mid-frame place
        {"snd ", captureSound, checkSoundState, restoreSound},
    };
    return kinds;
}
