// WAV files of 16-bit stereo samples: a RIFF header, a "fmt " chunk, then one "data" chunk.
#include "shell/files/wavFile.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t HEADER_SIZE = 44;
constexpr uint32_t FRAME_BYTES = 4;  // two 16-bit samples
constexpr size_t WAV_BUFFER_BYTES = 128 * 1024;

void putLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

bool isLittleEndian() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

std::vector<uint8_t> header(int32_t rate, uint32_t riffSize, uint32_t dataSize) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    putLe(out, riffSize, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(out, 16, 4);  // the format chunk's size
    putLe(out, 1, 2);   // PCM
    putLe(out, 2, 2);   // channels
    putLe(out, static_cast<uint32_t>(rate), 4);
    putLe(out, static_cast<uint32_t>(rate) * FRAME_BYTES, 4);  // bytes a second
    putLe(out, FRAME_BYTES, 2);                                // bytes a frame
    putLe(out, 16, 2);                                         // bits a sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLe(out, dataSize, 4);
    return out;
}

}  // namespace

bool startWav(FILE* file, int32_t rate, WavWriter& wav) {
    // A frame's samples are 3,200 bytes at 48,000 Hz: a buffer of 128 KiB writes them some 40
    // frames at a time instead of a write to the system nearly every frame. The buffer is the
    // first stream's for good (it may still be flushed at exit, after every destructor has run);
    // a later one keeps the library's own.
    static char streamBuffer[WAV_BUFFER_BYTES];
    static bool bufferGiven = false;
    if (!bufferGiven && std::setvbuf(file, streamBuffer, _IOFBF, sizeof streamBuffer) == 0) {
        bufferGiven = true;
    }
    wav.file = file;
    wav.rate = rate;
    wav.frames = 0;
    std::vector<uint8_t> bytes = header(rate, WAV_STREAMING_SIZE, WAV_STREAMING_SIZE);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool addWavSamples(WavWriter& wav, const int16_t* samples, size_t count) {
    if (isLittleEndian()) {
        // The samples as they lie in memory are the file's bytes.
        if (std::fwrite(samples, sizeof(int16_t), count, wav.file) != count) {
            return false;
        }
        wav.frames += count / 2;
        return true;
    }
    uint8_t bytes[4096];
    size_t done = 0;
    while (done < count) {
        size_t n = 0;
        for (; n + 2 <= sizeof bytes && done < count; n += 2, ++done) {
            uint16_t value = static_cast<uint16_t>(samples[done]);
            bytes[n] = static_cast<uint8_t>(value);
            bytes[n + 1] = static_cast<uint8_t>(value >> 8);
        }
        if (std::fwrite(bytes, 1, n, wav.file) != n) {
            return false;
        }
    }
    wav.frames += count / 2;
    return true;
}

bool finishWav(WavWriter& wav) {
    struct stat info;
    if (std::fflush(wav.file) != 0) {
        return false;
    }
    if (fstat(fileno(wav.file), &info) != 0 || !S_ISREG(info.st_mode)) {
        return true;  // a pipe or a device: the streaming sizes stay
    }
    uint64_t data = wav.frames * FRAME_BYTES;
    // Past 4 GiB no size fits the header: the streaming sizes stay too.
    if (data > WAV_STREAMING_SIZE - HEADER_SIZE) {
        return true;
    }
    std::vector<uint8_t> bytes =
        header(wav.rate, static_cast<uint32_t>(data) + HEADER_SIZE - 8, static_cast<uint32_t>(data));
    if (std::fseek(wav.file, 0, SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), wav.file) != bytes.size() ||
        std::fseek(wav.file, 0, SEEK_END) != 0) {
        return false;
    }
    return std::fflush(wav.file) == 0;
}
