// What pelmora-headless writes besides the PNG (shell/picture.h): the presented frame as PGM, the
// machine state as JSON and the address-space image.
#pragma once

#include <cstdint>
#include <cstdio>

#include "shell/picture.h"

// frame is SCREEN_WIDTH x SCREEN_HEIGHT pixel values, rows packed. Each returns false when
// writing failed.
bool writePgm(FILE* file, const uint8_t* frame);
// framesRun, when not negative, is written after framesPresented as "framesRun" (the passes run,
// given only with --until).
bool writeStateJson(FILE* file, int64_t framesPresented, int64_t framesRun = -1);
bool writeMemoryImage(FILE* file);
