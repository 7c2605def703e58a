// A WAV file of 16-bit stereo samples written as they come (pelmora-headless --audio): the header
// first, the samples after it, the header's sizes put right at the end where the file can be
// sought in; through a pipe or a device, sizes that tell a reader to read to the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct WavWriter {
    FILE* file = nullptr;
    int32_t rate = 0;
    uint64_t frames = 0;  // stereo sample frames written so far
};

// Writes the header for samples at rate into file (opened by the one output writer,
// shell/outputFile.h). False when the write fails.
bool startWav(FILE* file, int32_t rate, WavWriter& wav);
// Appends count interleaved samples (left, right, left, ...; count even). False when the write fails.
bool addWavSamples(WavWriter& wav, const int16_t* samples, size_t count);
// Puts the sizes into the header when the file can be sought in (a regular file); a pipe or a
// device keeps the streaming sizes. False when a write fails.
bool finishWav(WavWriter& wav);

// The size the header gives the RIFF chunk and the data chunk of a WAV that cannot be patched:
// the largest there is, which readers take as "to the end of the stream".
constexpr uint32_t WAV_STREAMING_SIZE = 0xFFFFFFFF;
