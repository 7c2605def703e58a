// --record: the presented pictures as an animated GIF, written frame by frame as the run goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct GifFileType;

struct GifRecording {
    GifFileType* gif = nullptr;
    int scale = 1;
    int64_t lastPass = 0;           // the pass count of the last frame written
    std::vector<uint8_t> previous;  // that frame, to write only the part that changed
    std::vector<uint8_t> line;      // one enlarged row
};

// Hundredths of a second from the start to the end of pass `passes`, rounded, at the Game Boy's
// 4,194,304 / 70,224 (about 59.7275) frames per second.
int64_t gifTime(int64_t passes);

// Writes the GIF's header (screen 160 x 144 times scale, the 256 window colours, looping forever)
// to file. Returns false when writing failed.
bool startGifRecording(FILE* file, int scale, GifRecording& recording);

// Appends the picture shown after pass `passes` (frame: SCREEN_WIDTH x SCREEN_HEIGHT pixel values,
// rows packed), shown for the time since the last frame written. Returns false when writing failed.
bool addGifFrame(GifRecording& recording, const uint8_t* frame, int64_t passes);

// Writes the trailer and releases the encoder. Returns false when writing failed.
bool finishGifRecording(GifRecording& recording);
