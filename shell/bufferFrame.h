// A frame target in plain memory, for the programs that run the pass without a window
// (pelmora-headless, the benchmark, the ROM fuzzer): the pass draws into surface, and presenting
// copies it to presented, as a flip would show it.
#pragma once

#include <cstdint>

#include "shell/pass.h"
#include "video/video.h"

struct BufferFrame {
    uint8_t surface[SCREEN_HEIGHT * SCREEN_WIDTH];    // what the renderers draw into
    uint8_t presented[SCREEN_HEIGHT * SCREEN_WIDTH];  // the last presented frame
    int64_t framesPresented;
    // When watchChanges is set, presenting sets presentedChanged if the new frame differs from
    // the one before (it is left alone otherwise; the caller clears it).
    bool watchChanges;
    bool presentedChanged;
};

// Both pictures start all 0, as SDL hands a new surface over.
extern BufferFrame bufferFrame;

// Puts bufferFrame back to its start: both pictures 0, no frame presented, nothing watched.
void resetBufferFrame();

// The pass host drawing into bufferFrame; reloadRom is what F1 does.
PassHost bufferFrameHost(void (*reloadRom)());
