// Measuring sound the tests made: a WAV file's samples, a tone's pitch from its rising zero
// crossings, the level over stretches of time, and the spectrum's strongest component that is no
// harmonic of a tone.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Wav {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    uint32_t riffSize = 0;  // as the header says
    uint32_t dataSize = 0;  // as the header says
    std::vector<int16_t> left, right;
};

inline uint32_t wavU32(const uint8_t* at) {
    return at[0] | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Reads a 16-bit PCM WAV: the header's fields and the samples present (the whole rest of the file
// when the header's data size is past its end, as a reader of a stream does).
inline bool parseWav(const std::vector<uint8_t>& file, Wav& wav, std::string& error) {
    if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(&file[8], "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    wav.riffSize = wavU32(&file[4]);
    size_t at = 12;
    bool haveFormat = false;
    while (at + 8 <= file.size()) {
        uint32_t size = wavU32(&file[at + 4]);
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && at + 24 <= file.size()) {
            wav.channels = file[at + 10] | file[at + 11] << 8;
            wav.rate = static_cast<int32_t>(wavU32(&file[at + 12]));
            wav.bits = file[at + 22] | file[at + 23] << 8;
            haveFormat = file[at + 8] == 1 && file[at + 9] == 0;
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            if (!haveFormat || wav.channels != 2 || wav.bits != 16) {
                error = "not 16-bit PCM stereo";
                return false;
            }
            wav.dataSize = size;
            size_t end = std::min(file.size(), at + 8 + static_cast<size_t>(size));
            for (size_t p = at + 8; p + 4 <= end; p += 4) {
                wav.left.push_back(static_cast<int16_t>(file[p] | file[p + 1] << 8));
                wav.right.push_back(static_cast<int16_t>(file[p + 2] | file[p + 3] << 8));
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

// The frequency of a tone from the first to the last rising zero crossing (each placed between
// its two samples), over samples [from, to). 0 without two crossings.
inline double pitchOf(const std::vector<int16_t>& samples, int32_t rate, size_t from, size_t to) {
    to = std::min(to, samples.size());
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t n = from + 1; n < to; ++n) {
        if (samples[n - 1] < 0 && samples[n] >= 0) {
            double at = static_cast<double>(n - 1) +
                        static_cast<double>(-samples[n - 1]) / (samples[n] - samples[n - 1]);
            if (first < 0) {
                first = at;
            }
            last = at;
            crossings += 1;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

// The root-mean-square level of samples [from, to), the mean taken out.
inline double levelOf(const std::vector<int16_t>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    if (to <= from) {
        return 0;
    }
    double mean = 0;
    for (size_t n = from; n < to; ++n) {
        mean += samples[n];
    }
    mean /= static_cast<double>(to - from);
    double sum = 0;
    for (size_t n = from; n < to; ++n) {
        sum += (samples[n] - mean) * (samples[n] - mean);
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The largest value of |samples| in [from, to).
inline int peakOf(const std::vector<int16_t>& samples, size_t from, size_t to) {
    int peak = 0;
    for (size_t n = from; n < std::min(to, samples.size()); ++n) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[n])));
    }
    return peak;
}

// The magnitude spectrum of 2^k samples from `from` (a Blackman-Harris window, whose side lobes lie
// 92 dB down), bin i at i * rate / size Hz.
inline std::vector<double> spectrumOf(const std::vector<int16_t>& samples, size_t from, size_t size) {
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> x(size);
    for (size_t n = 0; n < size; ++n) {
        double t = 2 * pi * static_cast<double>(n) / static_cast<double>(size - 1);
        double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        x[n] = w * samples[from + n];
    }
    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < size; ++i) {
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
    for (size_t length = 2; length <= size; length <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * pi / static_cast<double>(length));
        for (size_t i = 0; i < size; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k) {
                std::complex<double> a = x[i + k], b = x[i + k + length / 2] * w;
                x[i + k] = a + b;
                x[i + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
    std::vector<double> magnitude(size / 2);
    for (size_t i = 0; i < size / 2; ++i) {
        magnitude[i] = std::abs(x[i]);
    }
    return magnitude;
}

// The strongest component of the spectrum that is no harmonic of tone (nor below 20 Hz), in dB
// relative to the tone's own component; where it lies, in Hz.
struct Stray {
    double db;
    double hz;
};
inline Stray strongestStray(const std::vector<int16_t>& samples, int32_t rate, double tone, size_t from,
                            size_t size) {
    std::vector<double> spectrum = spectrumOf(samples, from, size);
    double binHz = static_cast<double>(rate) / static_cast<double>(size);
    double fundamental = 0;
    for (size_t i = 0; i < spectrum.size(); ++i) {
        if (std::abs(static_cast<double>(i) * binHz - tone) <= 4 * binHz) {
            fundamental = std::max(fundamental, spectrum[i]);
        }
    }
    Stray worst = {-400, 0};
    for (size_t i = 0; i < spectrum.size(); ++i) {
        double hz = static_cast<double>(i) * binHz;
        double harmonic = std::round(hz / tone) * tone;
        // The window's main lobe spans 4 bins each side of a component.
        if (hz < 20 || std::abs(hz - harmonic) <= 5 * binHz) {
            continue;
        }
        double db = 20 * std::log10(spectrum[i] / fundamental + 1e-30);
        if (db > worst.db) {
            worst = {db, hz};
        }
    }
    return worst;
}
