// SDL's audio device behind a ring of stereo samples, with the rate control and the fades.
#include "shell/desktop/audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "sound/sound.h"
#include "sound/soundListen.h"

AudioState audioState;

namespace {

// The ring holds 4,096 stereo sample frames (85 ms); the rate control keeps it near 1,200 (25 ms),
// which with the device's buffer of at most 512 frames (11 ms) and the frame the samples wait for
// keeps a write within 60 ms of being heard.
constexpr uint32_t RING_FRAMES = 4096;
constexpr uint32_t TARGET_FRAMES = 1200;
// The device's buffer: 512 frames, a power of two, as every driver takes it (SDL 2.26's dummy
// driver under sdl12-compat writes past the end of a 480-frame one and corrupts the heap). The disk
// driver waits a whole number of milliseconds a buffer, 10 for 512 frames as for 480, which would
// run it 6.7 % fast: it gets 480 frames, exactly 10 ms.
constexpr uint16_t DEVICE_FRAMES = 512;
constexpr uint16_t DISK_DRIVER_FRAMES = 480;
constexpr double MOST_NUDGE = 0.005;
// A fade to silence or back takes 240 samples, 5 ms.
constexpr float FADE_STEP = 1.0f / 240;

struct Ring {
    uint32_t frames[RING_FRAMES];      // left in the low half, right in the high half
    std::atomic<uint32_t> written{0};  // frames ever written: the main loop's
    std::atomic<uint32_t> read{0};     // frames ever read: the audio thread's
};
Ring ring;

// The audio thread's own: the gain of the fade, the last frame played (held while fading out),
// whether the ring has filled to its target since it last ran dry, and the volume.
struct Playback {
    float gain = 0;
    int16_t last[2] = {0, 0};
    bool primed = false;
    std::atomic<int32_t> volume{AUDIO_VOLUME_DEFAULT};
};
Playback playback;

void playAudio(void*, Uint8* stream, int length) {
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    const int frames = length / 4;
    uint32_t read = ring.read.load(std::memory_order_relaxed);
    uint32_t available = ring.written.load(std::memory_order_acquire) - read;
    if (!playback.primed && available >= TARGET_FRAMES) {
        playback.primed = true;
    }
    const float volume = static_cast<float>(playback.volume.load(std::memory_order_relaxed)) / 100;
    for (int n = 0; n < frames; ++n) {
        float target = 0;
        if (playback.primed && available > 0) {
            uint32_t frame = ring.frames[read % RING_FRAMES];
            read += 1;
            available -= 1;
            playback.last[0] = static_cast<int16_t>(frame & 0xFFFF);
            playback.last[1] = static_cast<int16_t>(frame >> 16);
            target = 1;
        } else {
            playback.primed = false;
        }
        playback.gain = target > playback.gain ? std::min(target, playback.gain + FADE_STEP)
                                               : std::max(target, playback.gain - FADE_STEP);
        for (int side = 0; side < 2; ++side) {
            out[2 * n + side] = static_cast<int16_t>(playback.last[side] * playback.gain * volume);
        }
    }
    ring.read.store(read, std::memory_order_release);
}

// SDL's audio start-up, with standard error on /dev/null meanwhile: the sound libraries below SDL
// (ALSA's among them) print lines of their own when there is no device, and the one line that
// says why is ours. True when the device is open.
bool openDevice(SDL_AudioSpec& have) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) {
        dup2(null, STDERR_FILENO);
    }
    if (null >= 0) {
        close(null);
    }
    bool open = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (open) {
        SDL_AudioSpec want = {};
        want.freq = AUDIO_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        char driver[32] = {};
        const bool disk =
            SDL_AudioDriverName(driver, sizeof driver) != nullptr && std::strcmp(driver, "disk") == 0;
        want.samples = disk ? DISK_DRIVER_FRAMES : DEVICE_FRAMES;
        want.callback = playAudio;
        open = SDL_OpenAudio(&want, &have) == 0;
        if (!open) {
            // Kept for the message: quitting the subsystem may replace it.
            std::string why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            SDL_SetError("%s", why.c_str());
        }
    }
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    return open;
}

}  // namespace

void startAudio() {
    SDL_AudioSpec have = {};
    if (!openDevice(have)) {
        std::fprintf(stderr, "pelmora: no sound: %s\n", SDL_GetError());
        return;
    }
    if (have.freq != AUDIO_RATE || have.format != AUDIO_S16SYS || have.channels != 2) {
        std::fprintf(stderr, "pelmora: no sound: the device offers %d Hz, %d channels, not 48000 Hz stereo\n",
                     have.freq, have.channels);
        SDL_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    playback.volume.store(audioState.volume, std::memory_order_relaxed);
    listenToSound(AUDIO_RATE);
    audioState.open = true;
    SDL_PauseAudio(0);
}

void stopAudio() {
    if (audioState.open) {
        SDL_CloseAudio();
        audioState.open = false;
        stopListeningToSound();
    }
}

void feedAudio(bool fastForward) {
    if (!audioState.open) {
        return;
    }
    const std::vector<int16_t>& samples = sound.samples;
    uint32_t written = ring.written.load(std::memory_order_relaxed);
    uint32_t fill = written - ring.read.load(std::memory_order_acquire);
    if (!fastForward && !audioState.muted) {
        // What does not fit is dropped: a full ring never makes the delay grow.
        for (size_t n = 0; n + 1 < samples.size() && fill < RING_FRAMES; n += 2, ++fill) {
            ring.frames[written % RING_FRAMES] = static_cast<uint16_t>(samples[n]) |
                                                 static_cast<uint32_t>(static_cast<uint16_t>(samples[n + 1]))
                                                     << 16;
            written += 1;
        }
        ring.written.store(written, std::memory_order_release);
    }
    sound.samples.clear();
    // Fewer frames than the target: a little more of them per frame, and the other way round.
    double nudge = MOST_NUDGE * (static_cast<double>(TARGET_FRAMES) - fill) / TARGET_FRAMES;
    setSoundRateRatio(1 + std::max(-MOST_NUDGE, std::min(MOST_NUDGE, nudge)));
}

std::string toggleMute() {
    audioState.muted = !audioState.muted;
    if (!audioState.open) {
        return "no sound device";
    }
    return audioState.muted ? "sound off" : "sound on";
}
