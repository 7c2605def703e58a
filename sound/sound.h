// The sound unit: the Game Boy's four sound channels, heard from the game's register writes and
// mixed to 16-bit stereo at a rate the host chooses. It only listens: it never changes the image
// or a register, and it does nothing at all until a host turns it on.
//
// Time is counted in clocks of the Game Boy's 4,194,304 Hz clock, 70,224 to a frame; the host
// says where in the frame each write lands (soundWrite) and when the frame ends (endSoundFrame).
// The output is synthesised with band-limited steps: every change of a channel's level adds a
// windowed-sinc step at its exact place between two output samples, so nothing above half the
// output rate folds back into what is heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Sound registers: bytes of the image at their fixed addresses, named as the hardware
// documentation names them.
constexpr uint32_t NR10 = 0xFF10;      // channel 1 sweep
constexpr uint32_t NR11 = 0xFF11;      // channel 1 duty and length
constexpr uint32_t NR12 = 0xFF12;      // channel 1 volume and envelope
constexpr uint32_t NR13 = 0xFF13;      // channel 1 period, low byte
constexpr uint32_t NR14 = 0xFF14;      // channel 1 trigger, length enable, period high bits
constexpr uint32_t NR21 = 0xFF16;      // channel 2 duty and length
constexpr uint32_t NR22 = 0xFF17;      // channel 2 volume and envelope
constexpr uint32_t NR23 = 0xFF18;      // channel 2 period, low byte
constexpr uint32_t NR24 = 0xFF19;      // channel 2 trigger, length enable, period high bits
constexpr uint32_t NR30 = 0xFF1A;      // channel 3 DAC enable
constexpr uint32_t NR31 = 0xFF1B;      // channel 3 length
constexpr uint32_t NR32 = 0xFF1C;      // channel 3 output level
constexpr uint32_t NR33 = 0xFF1D;      // channel 3 period, low byte
constexpr uint32_t NR34 = 0xFF1E;      // channel 3 trigger, length enable, period high bits
constexpr uint32_t NR41 = 0xFF20;      // channel 4 length
constexpr uint32_t NR42 = 0xFF21;      // channel 4 volume and envelope
constexpr uint32_t NR43 = 0xFF22;      // channel 4 frequency and LFSR width
constexpr uint32_t NR44 = 0xFF23;      // channel 4 trigger, length enable
constexpr uint32_t NR50 = 0xFF24;      // master volume, left and right
constexpr uint32_t NR51 = 0xFF25;      // panning
constexpr uint32_t NR52 = 0xFF26;      // sound on/off
constexpr uint32_t WAVE_RAM = 0xFF30;  // 0xFF30-0xFF3F: 32 four-bit samples, upper nibble first

constexpr uint32_t SOUND_FIRST_REGISTER = 0xFF10;
constexpr uint32_t SOUND_LAST_REGISTER = 0xFF3F;

constexpr int64_t SOUND_CLOCK_HZ = 4194304;
constexpr uint32_t SOUND_CLOCKS_PER_FRAME = 70224;  // one frame, 1/59.7275 s
constexpr uint32_t SEQUENCER_CLOCKS = 8192;         // the frame sequencer's 512 Hz

constexpr int32_t SOUND_RATE_MIN = 8000;
constexpr int32_t SOUND_RATE_MAX = 192000;
constexpr int32_t SOUND_RATE_DEFAULT = 48000;

// The band-limited step: STEP_TAPS output samples long, at STEP_PHASES places between two samples.
constexpr int STEP_TAPS = 32;
constexpr int STEP_PHASES = 256;
// Output samples waiting for the rest of their steps, plus the most one frame makes (192,000 Hz
// with the rate nudged up by the desktop's rate control).
constexpr size_t SOUND_BUFFER_SIZE = 4096;

// One channel. Fields a kind of channel does not have stay 0.
struct SoundChannel {
    int32_t on = 0;             // playing (NR52's bits 0-3 on the hardware)
    int32_t dacOn = 0;          // the channel's DAC is powered: it outputs a level, else 0
    int32_t lengthEnabled = 0;  // NRx4 bit 6: the length counter stops the channel
    int32_t length = 0;         // counts down at 256 Hz; 64 steps (256 on channel 3)
    int32_t period = 0;         // the 11-bit period value (NRx3, NRx4 bits 2-0)
    int32_t timer = 1;          // clocks until the next waveform step
    int32_t position = 0;       // duty step 0-7, or wave sample 0-31
    int32_t volume = 0;         // the envelope's volume 0-15
    int32_t envelopeUp = 0;     // latched at the trigger: 1 counts up, 0 down
    int32_t envelopePace = 0;   // latched at the trigger: 64 Hz ticks per step, 0 = stopped
    int32_t envelopeTimer = 0;  // ticks left to the next step
    int32_t output = 0;         // the digital value 0-15 the channel puts out now
};
constexpr int SOUND_CHANNEL_FIELDS = 12;

// The sound unit's whole state, one instance: `sound`.
struct Sound {
    // Set by the host: whether the unit runs at all, and the output rate.
    bool on = false;
    int32_t rate = SOUND_RATE_DEFAULT;
    uint64_t stepPerClock = 0;  // output samples per clock, 32.32 fixed point
    // Runs the channels one event at a time, mixing after each, instead of in runs between the
    // frame sequencer's steps: the plain way the runs are checked against (the same samples).
    bool everyEvent = false;

    // The registers 0xFF10-0xFF2F as the unit took them (never read from the image: only the
    // game's writes count, and the image keeps whatever the machine stores).
    uint8_t reg[0x20] = {};
    int32_t power = 1;  // NR52 bit 7

    SoundChannel channel[4];
    int32_t duty[2] = {};  // channels 1 and 2: duty 0-3
    int32_t sweepEnabled = 0, sweepTimer = 0, sweepShadow = 0;
    int32_t waveLevel = 0;   // NR32 bits 6-5
    int32_t waveSample = 0;  // the wave sample last read, 0-15
    int32_t noiseShift = 0, noiseShort = 0, noiseDivisor = 0;
    int32_t lfsr = 0;  // 15 bits

    int32_t sequencerStep = 0;                  // 0-7: the frame sequencer's next step
    int32_t sequencerTimer = SEQUENCER_CLOCKS;  // clocks until it

    uint32_t clock = 0;     // the clock within the frame the unit has reached
    int32_t level[2] = {};  // the mixed level now, left and right, in steps' units

    // Steps not yet turned into samples: buffer[n] is the change of sample n, from sample 0 on.
    uint64_t position = 0;  // where `clock` lies, in samples (32.32) from sample 0
    int32_t buffer[2][SOUND_BUFFER_SIZE] = {};
    // The right side's steps, level and filter are the left's (every channel on both sides at
    // one volume, the usual case): its buffer then holds 0s and only the left's is worked.
    bool rightIsLeft = true;
    // The high-pass filter's output before sample 0, in steps' units times 2^8: the running sum
    // of the steps less what leaked away, 1/2^highPassShift of it each sample.
    int64_t highPass[2] = {};
    int32_t highPassShift = 8;

    // The finished samples the host has not taken yet: left, right, left, ...
    std::vector<int16_t> samples;
};

extern Sound sound;

// Turns the unit on at rate (SOUND_RATE_MIN-SOUND_RATE_MAX output samples a second), silent.
void startSound(int32_t rate);
// Turns it off: it then does nothing at all.
void stopSound();
// Silence, as at power-on: every channel off, every register 0, the sound switched on (NR52 bit 7,
// as the game finds it), nothing pending. The rate stays. Called after a reset and a ROM load.
void resetSound();
// The output rate nudged by ratio (the desktop's rate control); 1 is the rate itself.
void setSoundRateRatio(double ratio);

// A data write of value to address (0xFF10-0xFF3F) that lands at clock (0-70224) of the frame.
// memory is the image, from which the wave channel reads its samples.
void soundWrite(uint32_t clock, uint32_t address, uint8_t value, const uint8_t* memory);
// The frame has ended: runs on to its last clock, and appends the samples now finished to
// sound.samples.
void endSoundFrame(const uint8_t* memory);

// The unit's state for a save state, and back. checkSoundState refuses bytes that are not a
// state of this layout with sensible values, but for a state of the earlier layout, which
// restoreSoundState restores as silence (as after resetSound); restoreSoundState takes only
// checked bytes, and keeps the host's rate (a state of another rate starts its output afresh).
std::vector<uint8_t> soundState();
bool checkSoundState(const std::vector<uint8_t>& bytes, std::string& error);
// XORs the right side's running sums, filter and waiting steps in a soundState with the left's:
// where both sides play the same (the usual case) those bytes become 0s, which a history of
// states packs to nearly nothing. Folding twice gives the state back; bytes that are no state of
// this layout are left as they are.
void foldSoundSides(std::vector<uint8_t>& state);
void restoreSoundState(const std::vector<uint8_t>& bytes);
