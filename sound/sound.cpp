// The sound unit: the channels, the frame sequencer, the mixer and the band-limited output.
#include "sound/sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

Sound sound;

namespace {

// ---------------------------------------------------------------------------------------------
// The band-limited step: for each of STEP_PHASES places between two output samples, the
// STEP_TAPS changes it makes to the samples from the one it falls before on. Each row is a
// windowed sinc (Kaiser window, beta 7.86, about 80 dB down past its transition band) cut at 0.42
// of the output rate, so its stop band begins at half the output rate; each row sums to exactly
// STEP_UNIT, so a step of d leaves the level exactly d higher once it has passed.
constexpr int STEP_UNIT_BITS = 15;
constexpr int32_t STEP_UNIT = 1 << STEP_UNIT_BITS;
constexpr double STEP_CUTOFF = 0.42;
constexpr double STEP_BETA = 7.86;

using StepTable = std::array<std::array<int16_t, STEP_TAPS>, STEP_PHASES>;

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 25; ++k) {  // the terms fall below 1e-9 of the sum by then
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Made once, by the first startSound: a program that never turns the sound on never pays for it.
StepTable stepTable = {};
bool stepTableMade = false;

void makeStepTable() {
    if (stepTableMade) {
        return;
    }
    stepTableMade = true;
    StepTable& table = stepTable;
    const double half = STEP_TAPS / 2;
    const double pi = std::acos(-1.0);
    const double windowScale = besselI0(STEP_BETA);
    // The windowed sinc at each tap. Place STEP_PHASES - p is place p mirrored: its taps' distances
    // from the step are exactly those of p with their signs turned, and the sinc and the window are
    // even, so only the first half of the places is worked out.
    std::vector<std::array<double, STEP_TAPS>> taps(STEP_PHASES);
    for (int phase = 0; phase <= STEP_PHASES / 2; ++phase) {
        double fraction = static_cast<double>(phase) / STEP_PHASES;
        for (int k = 0; k < STEP_TAPS; ++k) {
            // Distance of tap k from the step, the step delayed by half the taps less one.
            double t = k - (half - 1) - fraction;
            double x = 2 * STEP_CUTOFF * t;
            double sinc = x == 0 ? 1 : std::sin(pi * x) / (pi * x);
            double edge = t / half;
            double window =
                edge * edge >= 1 ? 0 : besselI0(STEP_BETA * std::sqrt(1 - edge * edge)) / windowScale;
            taps[phase][k] = sinc * window;
        }
    }
    for (int phase = STEP_PHASES / 2 + 1; phase < STEP_PHASES; ++phase) {
        for (int k = 0; k < STEP_TAPS; ++k) {
            taps[phase][k] = taps[STEP_PHASES - phase][STEP_TAPS - 1 - k];
        }
    }
    for (int phase = 0; phase < STEP_PHASES; ++phase) {
        double total = 0;
        for (int k = 0; k < STEP_TAPS; ++k) {
            total += taps[phase][k];
        }
        int32_t sum = 0;
        int biggest = 0;
        for (int k = 0; k < STEP_TAPS; ++k) {
            table[phase][k] = static_cast<int16_t>(std::lround(taps[phase][k] / total * STEP_UNIT));
            sum += table[phase][k];
            if (taps[phase][k] > taps[phase][biggest]) {
                biggest = k;
            }
        }
        table[phase][biggest] = static_cast<int16_t>(table[phase][biggest] + (STEP_UNIT - sum));
    }
}

// The mixed level in steps' units (a channel's DAC gives -15 to 15, times NR50's volume 1-8)
// to 16-bit samples: the four channels at full volume come to 26,880, short of the limit by
// the steps' overshoot.
constexpr int64_t SAMPLE_GAIN = 56;
// The filter keeps 8 bits below the steps' units, so that what it cannot leak away any more
// (less than 2^highPassShift, at most 2^12) is far below half a sample and comes out as 0.
constexpr int FILTER_BITS = 8;

// ---------------------------------------------------------------------------------------------
// Channels

// The duty cycles' eight steps: 12.5 %, 25 %, 50 %, 75 %.
constexpr uint8_t DUTY_STEPS[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};

constexpr int PULSE1 = 0, PULSE2 = 1, WAVE = 2, NOISE = 3;

uint8_t& reg(uint32_t address) {
    return sound.reg[address - SOUND_FIRST_REGISTER];
}

int32_t lengthSteps(int c) {
    return c == WAVE ? 256 : 64;
}

// Clocks from one waveform step to the next.
int32_t stepClocks(int c) {
    const SoundChannel& ch = sound.channel[c];
    if (c == WAVE) {
        return (2048 - ch.period) * 2;
    }
    if (c == NOISE) {
        return (sound.noiseDivisor == 0 ? 8 : 16 * sound.noiseDivisor) << sound.noiseShift;
    }
    return (2048 - ch.period) * 4;
}

// Whether the channel's waveform moves: a noise shift of 14 or 15 never clocks the LFSR.
bool running(int c) {
    return sound.channel[c].on != 0 && (c != NOISE || sound.noiseShift < 14);
}

void updateOutput(int c) {
    SoundChannel& ch = sound.channel[c];
    if (ch.on == 0) {
        ch.output = 0;
    } else if (c == WAVE) {
        ch.output = sound.waveLevel == 0 ? 0 : sound.waveSample >> (sound.waveLevel - 1);
    } else if (c == NOISE) {
        ch.output = (sound.lfsr & 1) != 0 ? ch.volume : 0;
    } else {
        ch.output = DUTY_STEPS[sound.duty[c]][ch.position] != 0 ? ch.volume : 0;
    }
}

void stepWaveform(int c, const uint8_t* memory) {
    SoundChannel& ch = sound.channel[c];
    ch.timer = stepClocks(c);
    if (c == WAVE) {
        ch.position = (ch.position + 1) & 31;
        uint8_t pair = memory != nullptr ? memory[WAVE_RAM + static_cast<uint32_t>(ch.position / 2)] : 0;
        sound.waveSample = (ch.position & 1) != 0 ? pair & 0x0F : pair >> 4;
    } else if (c == NOISE) {
        // The new bit is 1 when bits 0 and 1 agree; the 7-bit width puts it into bit 7 as well.
        int32_t bit = ((sound.lfsr ^ (sound.lfsr >> 1)) & 1) ^ 1;
        int32_t lfsr = (sound.lfsr & 0x7FFF) | bit << 15;
        if (sound.noiseShort != 0) {
            lfsr = (lfsr & ~0x80) | bit << 7;
        }
        sound.lfsr = lfsr >> 1;
    } else {
        ch.position = (ch.position + 1) & 7;
    }
    updateOutput(c);
}

// Channel 1's next period from the shadow; past 2047 the channel stops.
int32_t sweepPeriod() {
    int32_t shift = reg(NR10) & 0x07;
    int32_t change = sound.sweepShadow >> shift;
    int32_t next = (reg(NR10) & 0x08) != 0 ? sound.sweepShadow - change : sound.sweepShadow + change;
    if (next > 2047) {
        sound.channel[PULSE1].on = 0;
        updateOutput(PULSE1);
    }
    return next;
}

void trigger(int c) {
    SoundChannel& ch = sound.channel[c];
    ch.on = ch.dacOn;
    if (ch.length == 0) {
        ch.length = lengthSteps(c);
    }
    ch.timer = stepClocks(c);
    if (c == WAVE) {
        ch.position = 0;
    } else {
        uint8_t envelope = reg(c == PULSE1 ? NR12 : c == PULSE2 ? NR22 : NR42);
        ch.volume = envelope >> 4;
        ch.envelopeUp = (envelope & 0x08) != 0;
        ch.envelopePace = envelope & 0x07;
        ch.envelopeTimer = ch.envelopePace;
    }
    if (c == NOISE) {
        sound.lfsr = 0;
    }
    if (c == PULSE1) {
        int32_t pace = (reg(NR10) >> 4) & 0x07;
        int32_t shift = reg(NR10) & 0x07;
        sound.sweepShadow = ch.period;
        sound.sweepTimer = pace != 0 ? pace : 8;
        sound.sweepEnabled = pace != 0 || shift != 0;
        if (shift != 0) {
            sweepPeriod();
        }
    }
    updateOutput(c);
}

// ---------------------------------------------------------------------------------------------
// The frame sequencer: length at 256 Hz (steps 0, 2, 4, 6), sweep at 128 Hz (2, 6), envelopes
// at 64 Hz (7).

void clockLengths() {
    for (int c = 0; c < 4; ++c) {
        SoundChannel& ch = sound.channel[c];
        if (ch.lengthEnabled != 0 && ch.length > 0) {
            ch.length -= 1;
            if (ch.length == 0) {
                ch.on = 0;
                updateOutput(c);
            }
        }
    }
}

void clockSweep() {
    int32_t pace = (reg(NR10) >> 4) & 0x07;
    sound.sweepTimer -= 1;
    if (sound.sweepTimer > 0) {
        return;
    }
    sound.sweepTimer = pace != 0 ? pace : 8;
    if (sound.sweepEnabled == 0 || pace == 0) {
        return;
    }
    int32_t next = sweepPeriod();
    if (next <= 2047 && (reg(NR10) & 0x07) != 0) {
        sound.sweepShadow = next;
        sound.channel[PULSE1].period = next;
        sweepPeriod();
    }
}

void clockEnvelopes() {
    for (int c : {PULSE1, PULSE2, NOISE}) {
        SoundChannel& ch = sound.channel[c];
        if (ch.envelopePace == 0) {
            continue;
        }
        ch.envelopeTimer -= 1;
        if (ch.envelopeTimer > 0) {
            continue;
        }
        ch.envelopeTimer = ch.envelopePace;
        if (ch.envelopeUp != 0 && ch.volume < 15) {
            ch.volume += 1;
        } else if (ch.envelopeUp == 0 && ch.volume > 0) {
            ch.volume -= 1;
        }
        updateOutput(c);
    }
}

void clockSequencer() {
    int32_t step = sound.sequencerStep;
    if ((step & 1) == 0) {
        clockLengths();
    }
    if (step == 2 || step == 6) {
        clockSweep();
    }
    if (step == 7) {
        clockEnvelopes();
    }
    sound.sequencerStep = (step + 1) & 7;
}

// ---------------------------------------------------------------------------------------------
// Mixing and the output

// A step of change at output position `at` (32.32 samples from sample 0), into side's buffer.
// A change is at most twice the largest level (480) and so fits 16 bits, which lets the taps be
// multiplied 16 by 16 bits, eight at a time.
void addStepAt(uint64_t at, int side, int32_t change) {
    const auto& taps = stepTable[(at >> (32 - 8)) & (STEP_PHASES - 1)];
    int32_t* to = sound.buffer[side] + (at >> 32);
    const int16_t by = static_cast<int16_t>(change);
    for (int k = 0; k < STEP_TAPS; ++k) {
        to[k] += by * taps[k];
    }
}

// The level of each side from the channels, NR51 and NR50.
int32_t mixedLevel(int side) {
    uint8_t panning = reg(NR51);
    int32_t total = 0;
    for (int c = 0; c < 4; ++c) {
        // NR51: bits 0-3 put channels 1-4 on the right, bits 4-7 on the left. A DAC gives -15 to 15.
        if (sound.channel[c].dacOn != 0 && (panning >> (c + (side == 0 ? 4 : 0)) & 1) != 0) {
            total += 2 * sound.channel[c].output - 15;
        }
    }
    // NR50: bits 6-4 the left volume, bits 2-0 the right, each 1-8 times.
    return total * (((side == 0 ? reg(NR50) >> 4 : reg(NR50)) & 0x07) + 1);
}

// The right side goes its own way from here on: its steps so far are the left's.
void splitSides() {
    std::memcpy(sound.buffer[1], sound.buffer[0], sizeof sound.buffer[1]);
    sound.rightIsLeft = false;
}

// A change of the level becomes a step at the unit's position.
void mix() {
    if (sound.rightIsLeft) {
        const int32_t level = mixedLevel(0);
        if (level == mixedLevel(1)) {
            if (level != sound.level[0]) {
                addStepAt(sound.position, 0, level - sound.level[0]);
                sound.level[0] = sound.level[1] = level;
            }
            return;
        }
        splitSides();
    }
    for (int side = 0; side < 2; ++side) {
        int32_t level = mixedLevel(side);
        if (level != sound.level[side]) {
            addStepAt(sound.position, side, level - sound.level[side]);
            sound.level[side] = level;
        }
    }
}

// Runs the channels and the sequencer on to the next thing that happens (a waveform step, the
// sequencer, or clock `to`), then mixes: the plain way, every event one at a time.
void runToNextEvent(uint32_t to, const uint8_t* memory) {
    uint32_t span = to - sound.clock;
    span = std::min(span, static_cast<uint32_t>(sound.sequencerTimer));
    for (int c = 0; c < 4; ++c) {
        if (running(c)) {
            span = std::min(span, static_cast<uint32_t>(sound.channel[c].timer));
        }
    }
    sound.clock += span;
    sound.position += span * sound.stepPerClock;
    for (int c = 0; c < 4; ++c) {
        if (running(c)) {
            sound.channel[c].timer -= static_cast<int32_t>(span);
            if (sound.channel[c].timer == 0) {
                stepWaveform(c, memory);
            }
        }
    }
    sound.sequencerTimer -= static_cast<int32_t>(span);
    if (sound.sequencerTimer == 0) {
        sound.sequencerTimer = SEQUENCER_CLOCKS;
        clockSequencer();
    }
    mix();
}

// ---------------------------------------------------------------------------------------------
// Runs between the sequencer's steps. There nothing but the channels' own waveforms moves, each
// channel on its own: only a change of a channel's output makes a step, and a channel's steps
// that change nothing are counted, not taken one by one. The steps of two channels changing at
// one clock add up to the one step the plain way makes of their sum, so the samples are the same
// to the bit.

// For each duty and step, the waveform steps until the duty's level next changes.
struct DutyRuns {
    uint8_t steps[4][8];
};
constexpr DutyRuns makeDutyRuns() {
    DutyRuns runs = {};
    for (int duty = 0; duty < 4; ++duty) {
        for (int at = 0; at < 8; ++at) {
            int k = 1;
            while (DUTY_STEPS[duty][(at + k) & 7] == DUTY_STEPS[duty][at]) {
                ++k;
            }
            runs.steps[duty][at] = static_cast<uint8_t>(k);
        }
    }
    return runs;
}
constexpr DutyRuns DUTY_RUNS = makeDutyRuns();

// How much a channel's output moving by 1 moves each side's level: 2 (the DAC) times NR50's
// volume where NR51 puts the channel on that side and its DAC is on, else 0.
struct Gains {
    int32_t side[2];
};

Gains gainsOf(int c) {
    Gains g = {};
    if (sound.channel[c].dacOn != 0) {
        for (int side = 0; side < 2; ++side) {
            if ((reg(NR51) >> (c + (side == 0 ? 4 : 0)) & 1) != 0) {
                g.side[side] = 2 * (((side == 0 ? reg(NR50) >> 4 : reg(NR50)) & 0x07) + 1);
            }
        }
    }
    return g;
}

// The channel's output moving by change at clock offset `at` from the unit's clock.
void addChange(const Gains& g, uint32_t at, int32_t change) {
    uint64_t position = sound.position + at * sound.stepPerClock;
    if (sound.rightIsLeft) {
        if (g.side[0] == g.side[1]) {
            if (g.side[0] != 0) {
                const int32_t step = change * g.side[0];
                addStepAt(position, 0, step);
                sound.level[0] += step;
                sound.level[1] += step;
            }
            return;
        }
        splitSides();
    }
    for (int side = 0; side < 2; ++side) {
        if (g.side[side] != 0) {
            int32_t step = change * g.side[side];
            addStepAt(position, side, step);
            sound.level[side] += step;
        }
    }
}

// Channel 1 or 2 run on span clocks: only the steps where the duty's level changes are taken.
void runPulse(int c, uint32_t span, const Gains& g) {
    SoundChannel& ch = sound.channel[c];
    if (static_cast<uint32_t>(ch.timer) > span) {
        ch.timer -= static_cast<int32_t>(span);
        return;
    }
    const uint32_t every = static_cast<uint32_t>(stepClocks(c));
    const uint8_t* levels = DUTY_STEPS[sound.duty[c]];
    const uint8_t* runs = DUTY_RUNS.steps[sound.duty[c]];
    const int32_t volume = ch.volume;
    uint32_t at = static_cast<uint32_t>(ch.timer);  // the clock offset of the step last taken
    int32_t position = (ch.position + 1) & 7;
    int32_t output = ch.output;
    // The first step is taken as it comes; from it on the output is what the duty says.
    int32_t next = levels[position] != 0 ? volume : 0;
    if (next != output) {
        addChange(g, at, next - output);
        output = next;
    }
    if (volume != 0) {
        for (;;) {
            uint32_t k = runs[position];
            if (at + k * every > span) {
                break;
            }
            at += k * every;
            position = (position + static_cast<int32_t>(k)) & 7;
            next = levels[position] != 0 ? volume : 0;
            addChange(g, at, next - output);
            output = next;
        }
    }
    // The steps left before the span's end change nothing.
    uint32_t left = (span - at) / every;
    position = (position + static_cast<int32_t>(left & 7)) & 7;
    at += left * every;
    ch.timer = static_cast<int32_t>(at + every - span);
    ch.position = position;
    ch.output = output;
}

// Channel 3 run on span clocks, step by step, its samples as the image holds them now.
void runWave(uint32_t span, const Gains& g, const uint8_t* memory) {
    SoundChannel& ch = sound.channel[WAVE];
    if (static_cast<uint32_t>(ch.timer) > span) {
        ch.timer -= static_cast<int32_t>(span);
        return;
    }
    const uint32_t every = static_cast<uint32_t>(stepClocks(WAVE));
    const int32_t level = sound.waveLevel;
    uint8_t samples[32];
    for (uint32_t n = 0; n < 32; ++n) {
        uint8_t pair = memory != nullptr ? memory[WAVE_RAM + n / 2] : 0;
        samples[n] = static_cast<uint8_t>((n & 1) != 0 ? pair & 0x0F : pair >> 4);
    }
    uint32_t at = static_cast<uint32_t>(ch.timer);
    int32_t position = ch.position;
    int32_t output = ch.output;
    for (;;) {
        position = (position + 1) & 31;
        int32_t next = level == 0 ? 0 : samples[position] >> (level - 1);
        if (next != output) {
            addChange(g, at, next - output);
            output = next;
        }
        if (at + every > span) {
            break;
        }
        at += every;
    }
    ch.timer = static_cast<int32_t>(at + every - span);
    ch.position = position;
    ch.output = output;
    sound.waveSample = samples[position];
}

// Channel 4 run on span clocks, its LFSR step by step.
void runNoise(uint32_t span, const Gains& g) {
    SoundChannel& ch = sound.channel[NOISE];
    if (static_cast<uint32_t>(ch.timer) > span) {
        ch.timer -= static_cast<int32_t>(span);
        return;
    }
    const uint32_t every = static_cast<uint32_t>(stepClocks(NOISE));
    const int32_t volume = ch.volume;
    const int32_t shortMask = sound.noiseShort != 0 ? ~0x80 : ~0;
    uint32_t at = static_cast<uint32_t>(ch.timer);
    int32_t lfsr = sound.lfsr;
    int32_t output = ch.output;
    for (;;) {
        // As stepWaveform: the new bit is 1 when bits 0 and 1 agree, in bit 7 as well when short.
        int32_t bit = ((lfsr ^ (lfsr >> 1)) & 1) ^ 1;
        lfsr = (lfsr & 0x7FFF) | bit << 15;
        lfsr = ((lfsr & shortMask) | (shortMask != ~0 ? bit << 7 : 0)) >> 1;
        int32_t next = (lfsr & 1) != 0 ? volume : 0;
        if (next != output) {
            addChange(g, at, next - output);
            output = next;
        }
        if (at + every > span) {
            break;
        }
        at += every;
    }
    ch.timer = static_cast<int32_t>(at + every - span);
    sound.lfsr = lfsr;
    ch.output = output;
}

// Whether the levels are what the channels now mix to (they always are, but for a state made
// up by hand, which the plain way puts right at its next event).
bool levelsAgree() {
    return mixedLevel(0) == sound.level[0] && mixedLevel(1) == sound.level[1];
}

// Runs the channels and the sequencer on to clock `to` of the frame.
void runTo(uint32_t to, const uint8_t* memory) {
    if (sound.everyEvent) {
        while (sound.clock < to) {
            runToNextEvent(to, memory);
        }
        return;
    }
    if (sound.clock < to && !levelsAgree()) {
        runToNextEvent(to, memory);
    }
    Gains gains[4];
    for (int c = 0; c < 4; ++c) {
        gains[c] = gainsOf(c);
    }
    while (sound.clock < to) {
        uint32_t span = std::min(to - sound.clock, static_cast<uint32_t>(sound.sequencerTimer));
        if (running(PULSE1)) {
            runPulse(PULSE1, span, gains[PULSE1]);
        }
        if (running(PULSE2)) {
            runPulse(PULSE2, span, gains[PULSE2]);
        }
        if (running(WAVE)) {
            runWave(span, gains[WAVE], memory);
        }
        if (running(NOISE)) {
            runNoise(span, gains[NOISE]);
        }
        sound.clock += span;
        sound.position += span * sound.stepPerClock;
        sound.sequencerTimer -= static_cast<int32_t>(span);
        if (sound.sequencerTimer == 0) {
            sound.sequencerTimer = SEQUENCER_CLOCKS;
            clockSequencer();
            mix();
        }
    }
}

// Whether none of the first count changes is a step.
bool noSteps(const int32_t* buffer, size_t count) {
    int32_t any = 0;
    for (size_t n = 0; n < count; ++n) {
        any |= buffer[n];
    }
    return any == 0;
}

// The samples of one frame, left, right, left, ..., before they are appended to sound.samples,
// and each side's filter values they are made from.
int16_t frameSamples[2 * SOUND_BUFFER_SIZE];
int32_t frameValues[2][SOUND_BUFFER_SIZE];

// One side's filter over its first count samples, each sample's value (the filter in steps'
// units, its own bits dropped) into values.
// The output's DC-blocking high-pass: the level's changes summed, while the sum leaks away
// 1/2^highPassShift of itself each sample (an arithmetic shift, so that a negative sum reaches
// exactly 0 and a positive one stops short of it by less than 2^highPassShift, which is 0 once
// scaled). Only an addition and a subtraction lie between one sample's filter and the next
// one's (the leak is worked out from the last filter beside the addition); the scaling and
// clipping are left to a second pass, which runs several samples at a time.
void filterSide(int side, size_t count, int32_t* values) {
    const int32_t* buffer = sound.buffer[side];
    const int shift = sound.highPassShift;
    int64_t y = sound.highPass[side];
#pragma GCC unroll 4
    for (size_t n = 0; n < count; ++n) {
        const int64_t leak = y >> shift;  // worked out beside the addition, not after it
        y += static_cast<int64_t>(buffer[n]) * (int64_t{1} << FILTER_BITS);
        y -= leak;
        values[n] = static_cast<int32_t>(y >> FILTER_BITS);  // within 2^28: see readSoundState
    }
    sound.highPass[side] = y;
}

// A filter value to a 16-bit sample, rounded to the nearest: times SAMPLE_GAIN over the steps'
// unit (56 / 2^15 = 7 / 2^12), clipped.
inline int16_t sampleOf(int32_t value) {
    constexpr int32_t gain = static_cast<int32_t>(SAMPLE_GAIN / 8);
    int32_t sample = (value * gain + (1 << (STEP_UNIT_BITS - 4))) >> (STEP_UNIT_BITS - 3);
    sample = sample < -32768 ? -32768 : sample;
    sample = sample > 32767 ? 32767 : sample;
    return static_cast<int16_t>(sample);
}

#ifdef __SSE2__
// Four values to 16-bit samples at a time, as sampleOf makes them: times 7 as 8 - 1, rounded and
// shifted, then packed to 16 bits with saturation, which is the clipping.
inline __m128i samplesOf(const int32_t* values) {
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    const __m128i times7 = _mm_sub_epi32(_mm_slli_epi32(value, 3), value);
    const __m128i sample =
        _mm_srai_epi32(_mm_add_epi32(times7, _mm_set1_epi32(1 << (STEP_UNIT_BITS - 4))), STEP_UNIT_BITS - 3);
    return _mm_packs_epi32(sample, sample);
}
#endif

// The frame's samples from both sides' values; same: the right side's are the left's.
template <bool same>
void writeSamples(size_t count) {
    static_assert(SAMPLE_GAIN == 56, "samplesOf multiplies by 7 as 8 - 1");
    const int32_t* left = frameValues[0];
    const int32_t* right = frameValues[same ? 0 : 1];
    size_t n = 0;
#ifdef __SSE2__
    for (; n + 4 <= count; n += 4) {
        const __m128i l = samplesOf(left + n);
        const __m128i r = same ? l : samplesOf(right + n);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frameSamples + 2 * n), _mm_unpacklo_epi16(l, r));
    }
#endif
    for (; n < count; ++n) {
        frameSamples[2 * n] = sampleOf(left[n]);
        frameSamples[2 * n + 1] = sampleOf(right[n]);
    }
}

// Turns the samples before the position into output and moves what is left to the buffers' start.
void emitSamples() {
    const size_t finished = static_cast<size_t>(sound.position >> 32);
    // Steps reach at most STEP_TAPS samples past the last one finished.
    const size_t kept = STEP_TAPS + 1;
    // Sides that went their own ways and have come to the same steps from the same state (a
    // state loaded, panning put back) are taken as one again.
    if (!sound.rightIsLeft && sound.highPass[1] == sound.highPass[0] && sound.level[1] == sound.level[0] &&
        std::memcmp(sound.buffer[0], sound.buffer[1], (finished + kept) * sizeof(int32_t)) == 0) {
        std::memset(sound.buffer[1], 0, (finished + kept) * sizeof(int32_t));
        sound.rightIsLeft = true;
    }
    const bool same = sound.rightIsLeft;
    for (int side = 0; side < (same ? 1 : 2); ++side) {
        // Silence: no steps and a filter that leaks nothing any more give just 0s.
        if (sound.highPass[side] >= 0 && (sound.highPass[side] >> sound.highPassShift) == 0 &&
            noSteps(sound.buffer[side], finished)) {
            std::memset(frameValues[side], 0, finished * sizeof(int32_t));
        } else {
            filterSide(side, finished, frameValues[side]);
        }
    }
    if (same) {
        sound.highPass[1] = sound.highPass[0];
        writeSamples<true>(finished);
    } else {
        writeSamples<false>(finished);
    }
    sound.samples.insert(sound.samples.end(), frameSamples, frameSamples + 2 * finished);
    // The steps past the last sample finished move to the buffers' start, and what they leave
    // behind is cleared.
    for (int side = 0; side < (same ? 1 : 2); ++side) {
        int32_t* buffer = sound.buffer[side];
        std::memmove(buffer, buffer + finished, kept * sizeof(int32_t));
        std::memset(buffer + kept, 0, finished * sizeof(int32_t));
    }
    sound.position -= static_cast<uint64_t>(finished) << 32;
}

void clearChannels() {
    for (SoundChannel& ch : sound.channel) {
        ch = SoundChannel{};
    }
    sound.duty[0] = sound.duty[1] = 0;
    sound.sweepEnabled = sound.sweepTimer = sound.sweepShadow = 0;
    sound.waveLevel = sound.waveSample = 0;
    sound.noiseShift = sound.noiseShort = sound.noiseDivisor = 0;
    sound.lfsr = 0;
}

// ---------------------------------------------------------------------------------------------
// Register writes

void writeRegister(uint32_t address, uint8_t value) {
    if (address >= WAVE_RAM) {
        return;  // the wave channel reads the image itself
    }
    if (address == NR52) {
        bool powered = (value & 0x80) != 0;
        if (!powered && sound.power != 0) {
            // Off: every register clears and every channel stops; the wave samples stay.
            std::memset(sound.reg, 0, sizeof sound.reg);
            clearChannels();
        } else if (powered && sound.power == 0) {
            sound.sequencerStep = 0;
        }
        sound.power = powered;
        reg(NR52) = static_cast<uint8_t>(value & 0x80);
        return;
    }
    if (sound.power == 0) {
        return;  // while off the registers take no writes
    }
    reg(address) = value;
    switch (address) {
        case NR11:
        case NR21: {
            int c = address == NR11 ? PULSE1 : PULSE2;
            sound.duty[c] = value >> 6;
            sound.channel[c].length = 64 - (value & 0x3F);
            updateOutput(c);
            break;
        }
        case NR12:
        case NR22:
        case NR42: {
            int c = address == NR12 ? PULSE1 : address == NR22 ? PULSE2 : NOISE;
            // The DAC is on while any of the upper five bits is set; off, the channel stops too.
            sound.channel[c].dacOn = (value & 0xF8) != 0;
            if (sound.channel[c].dacOn == 0) {
                sound.channel[c].on = 0;
                updateOutput(c);
            }
            break;
        }
        case NR13:
        case NR23:
        case NR33: {
            int c = address == NR13 ? PULSE1 : address == NR23 ? PULSE2 : WAVE;
            sound.channel[c].period = (sound.channel[c].period & 0x700) | value;
            break;
        }
        case NR14:
        case NR24:
        case NR34:
        case NR44: {
            int c = address == NR14 ? PULSE1 : address == NR24 ? PULSE2 : address == NR34 ? WAVE : NOISE;
            SoundChannel& ch = sound.channel[c];
            if (c != NOISE) {
                ch.period = (ch.period & 0xFF) | (value & 0x07) << 8;
            }
            ch.lengthEnabled = (value & 0x40) != 0;
            if ((value & 0x80) != 0) {
                trigger(c);
            }
            break;
        }
        case NR30:
            sound.channel[WAVE].dacOn = (value & 0x80) != 0;
            if (sound.channel[WAVE].dacOn == 0) {
                sound.channel[WAVE].on = 0;
                updateOutput(WAVE);
            }
            break;
        case NR31: sound.channel[WAVE].length = 256 - value; break;
        case NR32:
            sound.waveLevel = (value >> 5) & 0x03;
            updateOutput(WAVE);
            break;
        case NR41: sound.channel[NOISE].length = 64 - (value & 0x3F); break;
        case NR43:
            sound.noiseShift = value >> 4;
            sound.noiseShort = (value & 0x08) != 0;
            sound.noiseDivisor = value & 0x07;
            break;
        default: break;  // NR10, NR50, NR51 are read where they act; 0xFF27-0xFF2F hold nothing
    }
}

// ---------------------------------------------------------------------------------------------
// The state as bytes: a layout number, then every field as a 4-byte (or 8-byte) big-endian number.

constexpr uint32_t SOUND_STATE_LAYOUT = 2;
constexpr uint8_t EARLIER_SOUND_STATE_LAYOUT = 1;

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void put64(std::vector<uint8_t>& out, uint64_t value) {
    put32(out, static_cast<uint32_t>(value >> 32));
    put32(out, static_cast<uint32_t>(value));
}

struct ByteReader {
    const uint8_t* at;
    size_t left;
    bool ok = true;
    uint32_t get32() {
        if (left < 4) {
            ok = false;
            return 0;
        }
        uint32_t value = static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
                         static_cast<uint32_t>(at[2]) << 8 | at[3];
        at += 4;
        left -= 4;
        return value;
    }
    int32_t getI32() {
        return static_cast<int32_t>(get32());
    }
    uint64_t get64() {
        uint64_t high = get32();
        return high << 32 | get32();
    }
};

// The fields of a channel in their order (SOUND-STATE-ORDER).
void channelFields(SoundChannel& ch, int32_t* (&fields)[SOUND_CHANNEL_FIELDS]) {
    int32_t* list[SOUND_CHANNEL_FIELDS] = {&ch.on,         &ch.dacOn,        &ch.lengthEnabled, &ch.length,
                                           &ch.period,     &ch.timer,        &ch.position,      &ch.volume,
                                           &ch.envelopeUp, &ch.envelopePace, &ch.envelopeTimer, &ch.output};
    std::memcpy(fields, list, sizeof list);
}

// The other fields in their order (SOUND-STATE-ORDER).
constexpr int SOUND_SCALAR_FIELDS = 17;
void scalarFields(Sound& s, int32_t* (&fields)[SOUND_SCALAR_FIELDS]) {
    int32_t* list[SOUND_SCALAR_FIELDS] = {
        &s.power,         &s.duty[0],        &s.duty[1],    &s.sweepEnabled, &s.sweepTimer,   &s.sweepShadow,
        &s.waveLevel,     &s.waveSample,     &s.noiseShift, &s.noiseShort,   &s.noiseDivisor, &s.lfsr,
        &s.sequencerStep, &s.sequencerTimer, &s.level[0],   &s.level[1],     &s.highPassShift};
    std::memcpy(fields, list, sizeof list);
}

// Reads a state into s and checks every value an index or a loop depends on.
bool readSoundState(const std::vector<uint8_t>& bytes, Sound& s, std::string& error) {
    ByteReader r = {bytes.data(), bytes.size()};
    if (r.get32() != SOUND_STATE_LAYOUT || !r.ok) {
        error = "not a sound state of this layout";
        return false;
    }
    s.rate = r.getI32();
    for (uint8_t& value : s.reg) {
        value = static_cast<uint8_t>(r.get32());
    }
    int32_t* scalars[SOUND_SCALAR_FIELDS];
    scalarFields(s, scalars);
    for (int32_t* field : scalars) {
        *field = r.getI32();
    }
    for (SoundChannel& ch : s.channel) {
        int32_t* fields[SOUND_CHANNEL_FIELDS];
        channelFields(ch, fields);
        for (int32_t* field : fields) {
            *field = r.getI32();
        }
    }
    s.clock = r.get32();
    s.position = r.get64();
    for (int side = 0; side < 2; ++side) {
        s.highPass[side] = static_cast<int64_t>(r.get64());
    }
    uint32_t pending = r.get32();
    if (!r.ok || pending > SOUND_BUFFER_SIZE || r.left != static_cast<size_t>(pending) * 8) {
        error = "cut short or of the wrong size";
        return false;
    }
    for (int side = 0; side < 2; ++side) {
        for (uint32_t n = 0; n < SOUND_BUFFER_SIZE; ++n) {
            s.buffer[side][n] = n < pending ? r.getI32() : 0;
        }
    }
    s.rightIsLeft = false;  // each side's own, until the output finds them the same
    bool channelsOk = true;
    for (int c = 0; c < 4; ++c) {
        const SoundChannel& ch = s.channel[c];
        // The longest step is the noise's, 112 << 15 clocks; counters that count down stay small.
        channelsOk = channelsOk && ch.timer >= 1 && ch.timer <= (1 << 22) && ch.position >= 0 &&
                     ch.position < (c == WAVE ? 32 : 8) && ch.period >= 0 && ch.period <= 2047 &&
                     ch.output >= 0 && ch.output <= 15 && ch.volume >= 0 && ch.volume <= 15 &&
                     ch.length >= 0 && ch.length <= 256 && ch.envelopePace >= 0 && ch.envelopePace <= 7 &&
                     ch.envelopeTimer >= 0 && ch.envelopeTimer <= 7;
    }
    // The mixed levels, the running sums and the filter within what the channels can make, so
    // that no sum of them can overflow.
    bool levelsOk = s.sweepShadow >= 0 && s.sweepShadow <= 2047 && s.sweepTimer >= 0 && s.sweepTimer <= 8 &&
                    s.waveSample >= 0 && s.waveSample <= 15 && s.highPassShift >= 1 && s.highPassShift <= 12;
    for (int side = 0; side < 2; ++side) {
        // The filter stays within twice the largest level and the steps' overshoot, 2^34; 2^36
        // keeps its values (2^28) and their scaling within 32 bits.
        const int64_t most = int64_t{1} << 36;
        levelsOk = levelsOk && s.level[side] >= -480 && s.level[side] <= 480 && s.highPass[side] >= -most &&
                   s.highPass[side] <= most;
        for (uint32_t n = 0; n < pending; ++n) {
            levelsOk = levelsOk && s.buffer[side][n] >= -(1 << 28) && s.buffer[side][n] <= (1 << 28);
        }
    }
    bool ok =
        channelsOk && levelsOk && s.rate >= SOUND_RATE_MIN && s.rate <= SOUND_RATE_MAX && s.duty[0] >= 0 &&
        s.duty[0] < 4 && s.duty[1] >= 0 && s.duty[1] < 4 && s.waveLevel >= 0 && s.waveLevel < 4 &&
        s.noiseShift >= 0 && s.noiseShift < 16 && s.noiseDivisor >= 0 && s.noiseDivisor < 8 &&
        s.sequencerStep >= 0 && s.sequencerStep < 8 && s.sequencerTimer >= 1 &&
        s.sequencerTimer <= static_cast<int32_t>(SEQUENCER_CLOCKS) && s.clock <= SOUND_CLOCKS_PER_FRAME &&
        (s.position >> 32) + STEP_TAPS + 1 <= pending &&
        // No further from where the clock puts it than the desktop's rate control can take it,
        // so the rest of the frame stays inside the buffers.
        (s.position >> 32) <= ((static_cast<uint64_t>(s.clock) * static_cast<uint64_t>(s.rate)) >> 22) + 64;
    if (!ok) {
        error = "a value out of its range";
        return false;
    }
    return true;
}

// The filter's leak for rate: the output's capacitor keeps 0.999958 of its charge each clock of
// 4,194,304 Hz, so 1 - 0.999958^(4194304 / rate), about 176.2 / rate, leaks away each sample;
// the nearest power of two (8 at 48,000 Hz: 1/256 for 1/272).
int32_t highPassShiftFor(int32_t rate) {
    const double leak = 1 - std::pow(0.999958, static_cast<double>(SOUND_CLOCK_HZ) / rate);
    return std::clamp(static_cast<int32_t>(std::lround(-std::log2(leak))), 1, 12);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void startSound(int32_t rate) {
    makeStepTable();
    sound.on = true;
    sound.rate = rate;
    sound.stepPerClock = static_cast<uint64_t>(rate) << (32 - 22);  // the clock is 2^22 Hz
    sound.highPassShift = highPassShiftFor(rate);
    resetSound();
}

void stopSound() {
    sound.on = false;
    sound.samples.clear();
}

void resetSound() {
    std::memset(sound.reg, 0, sizeof sound.reg);
    sound.power = 1;
    reg(NR52) = 0x80;
    clearChannels();
    sound.sequencerStep = 0;
    sound.sequencerTimer = SEQUENCER_CLOCKS;
    sound.clock = 0;
    sound.level[0] = sound.level[1] = 0;
    sound.position = 0;
    std::memset(sound.buffer, 0, sizeof sound.buffer);
    sound.rightIsLeft = true;
    sound.highPass[0] = sound.highPass[1] = 0;
}

void setSoundRateRatio(double ratio) {
    sound.stepPerClock = static_cast<uint64_t>(std::llround(static_cast<double>(sound.rate) * ratio * 1024));
}

void soundWrite(uint32_t clock, uint32_t address, uint8_t value, const uint8_t* memory) {
    if (clock > SOUND_CLOCKS_PER_FRAME) {
        clock = SOUND_CLOCKS_PER_FRAME;
    }
    runTo(clock, memory);
    writeRegister(address, value);
    mix();
}

void endSoundFrame(const uint8_t* memory) {
    runTo(SOUND_CLOCKS_PER_FRAME, memory);
    sound.clock = 0;
    emitSamples();
}

// SOUND-STATE-ORDER: the same order as readSoundState.
std::vector<uint8_t> soundState() {
    Sound& s = sound;
    std::vector<uint8_t> out;
    put32(out, SOUND_STATE_LAYOUT);
    put32(out, static_cast<uint32_t>(s.rate));
    for (uint8_t value : s.reg) {
        put32(out, value);
    }
    int32_t* scalars[SOUND_SCALAR_FIELDS];
    scalarFields(s, scalars);
    for (int32_t* field : scalars) {
        put32(out, static_cast<uint32_t>(*field));
    }
    for (SoundChannel& ch : s.channel) {
        int32_t* fields[SOUND_CHANNEL_FIELDS];
        channelFields(ch, fields);
        for (int32_t* field : fields) {
            put32(out, static_cast<uint32_t>(*field));
        }
    }
    put32(out, s.clock);
    put64(out, s.position);
    for (int side = 0; side < 2; ++side) {
        put64(out, static_cast<uint64_t>(s.highPass[side]));
    }
    // The buffers up to the last sample a step so far has reached.
    uint32_t pending = static_cast<uint32_t>(s.position >> 32) + STEP_TAPS + 1;
    put32(out, pending);
    for (int side = 0; side < 2; ++side) {
        for (uint32_t n = 0; n < pending; ++n) {
            put32(out, static_cast<uint32_t>(s.buffer[s.rightIsLeft ? 0 : side][n]));
        }
    }
    return out;
}

void foldSoundSides(std::vector<uint8_t>& state) {
    // SOUND-STATE-ORDER: where soundState puts the sides' sums and filters, and the waiting steps.
    constexpr size_t sides =
        4 + 4 + sizeof sound.reg * 4 + SOUND_SCALAR_FIELDS * 4 + 4 * SOUND_CHANNEL_FIELDS * 4 + 4 + 8;
    constexpr size_t side = 8;
    constexpr size_t steps = sides + 2 * side + 4;
    if (state.size() < steps) {
        return;
    }
    const size_t pending = static_cast<size_t>(state[steps - 4]) << 24 |
                           static_cast<size_t>(state[steps - 3]) << 16 |
                           static_cast<size_t>(state[steps - 2]) << 8 | state[steps - 1];
    if (state.size() != steps + pending * 8) {
        return;
    }
    for (size_t i = 0; i < side; ++i) {
        state[sides + side + i] ^= state[sides + i];
    }
    for (size_t i = 0; i < pending * 4; ++i) {
        state[steps + pending * 4 + i] ^= state[steps + i];
    }
}

bool checkSoundState(const std::vector<uint8_t>& bytes, std::string& error) {
    // The layout before this one (another filter) is taken, and restored as silence.
    const uint8_t earlier[4] = {0, 0, 0, EARLIER_SOUND_STATE_LAYOUT};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), earlier, 4) == 0) {
        return true;
    }
    auto scratch = std::make_unique<Sound>();
    return readSoundState(bytes, *scratch, error);
}

void restoreSoundState(const std::vector<uint8_t>& bytes) {
    auto loaded = std::make_unique<Sound>();
    std::string error;
    if (!readSoundState(bytes, *loaded, error)) {
        resetSound();
        return;
    }
    bool on = sound.on;
    bool everyEvent = sound.everyEvent;
    int32_t rate = sound.rate;
    uint64_t stepPerClock = sound.stepPerClock;
    std::vector<int16_t> samples = std::move(sound.samples);
    int32_t shift = sound.highPassShift;
    sound = *loaded;
    sound.on = on;
    sound.everyEvent = everyEvent;
    sound.stepPerClock = stepPerClock;
    sound.samples = std::move(samples);
    if (sound.rate != rate) {
        // Another output rate: the machine's side carries on, the output starts afresh.
        sound.rate = rate;
        sound.highPassShift = shift;
        sound.position = 0;
        std::memset(sound.buffer, 0, sizeof sound.buffer);
        sound.highPass[0] = sound.highPass[1] = 0;
    }
}
