// The window's sound: SDL's audio device, fed with the sound unit's samples through one
// single-producer single-consumer ring (the main loop writes, SDL's audio thread reads; nothing
// else is shared and nothing is locked). The output rate is nudged by at most 0.5 % from the
// ring's fill, so the game's clock and the device's clock never drift apart: the ring neither runs
// dry nor over. Whenever no samples come (paused, minimised, the chooser open, rewinding,
// fast-forwarding, muted) the device fades to silence over 5 ms, and back in when they return.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t AUDIO_RATE = 48000;
constexpr int32_t AUDIO_VOLUME_DEFAULT = 100;

struct AudioState {
    bool open = false;                      // a device plays the sound unit
    bool muted = false;                     // M: nothing is fed to it
    int32_t volume = AUDIO_VOLUME_DEFAULT;  // 0-100, from the key file
};

extern AudioState audioState;

// Opens the device (48,000 Hz, 16-bit stereo) and turns the sound unit on. Without a device it says
// why in one line on standard error and the sound unit stays off: the game plays on, silent.
void startAudio();
// Closes the device.
void stopAudio();
// After a pass: its samples into the ring (dropped while fast-forwarding or muted), and the rate
// nudged from the ring's fill.
void feedAudio(bool fastForward);
// M: mutes or unmutes; returns what the screen says.
std::string toggleMute();
