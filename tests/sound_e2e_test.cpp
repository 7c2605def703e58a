// The sound as a player hears it: tiny ROMs of ours, each programming the sound registers and
// then waiting, rendered by pelmora-headless --audio; the WAV measured (pitch, level over time,
// sides, spectrum). And a run continued from a save state sounds exactly as the run carried on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "tests/headlessRun.h"
#include "tests/romBuilder.h"
#include "tests/soundMeasure.h"

namespace {

struct Write {
    uint32_t address;
    uint8_t value;
};

struct Heard {
    std::vector<int16_t> left, right;
};

// A ROM that makes the writes (LD A,value; LDH (address),A each) and then waits in a loop.
std::vector<uint8_t> writingRom(const std::vector<Write>& writes) {
    std::vector<uint8_t> rom = blankRom("SOUND");
    std::vector<uint8_t> code;
    for (const Write& w : writes) {
        code.insert(code.end(), {0x3E, w.value, 0xE0, static_cast<uint8_t>(w.address & 0xFF)});
    }
    code.insert(code.end(), {0x18, 0xFE});  // JR to itself
    placeBytes(rom, 0x100, JUMP_OVER_HEADER);
    placeBytes(rom, 0x150, code);
    return rom;
}

Heard fromWav(const std::string& path) {
    Wav wav;
    std::string error;
    EXPECT_TRUE(parseWav(readFile(path), wav, error)) << error;
    return Heard{wav.left, wav.right};
}

// The ROM making the writes, run for `frames` frames by pelmora-headless --audio.
Heard hear(const std::vector<Write>& writes, int frames, int32_t rate = 48000) {
    TempFolder folder;
    writeFile(folder.file("sound.gb"), writingRom(writes));
    HeadlessResult run =
        runHeadless({folder.file("sound.gb"), "--quiet", "--frames", std::to_string(frames), "--audio",
                     folder.file("sound.wav"), "--audio-rate", std::to_string(rate)});
    EXPECT_EQ(run.status, 0) << run.err;
    return fromWav(folder.file("sound.wav"));
}

// Both sides at full volume, every channel on both.
const std::vector<Write> LOUD = {{NR50, 0x77}, {NR51, 0xFF}};

std::vector<Write> with(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A pulse on channel 2 of the given period value and duty, volume 15 and no envelope.
std::vector<Write> pulse2(int period, int duty) {
    return with(LOUD, {{NR21, static_cast<uint8_t>(duty << 6)},
                       {NR22, 0xF0},
                       {NR23, static_cast<uint8_t>(period & 0xFF)},
                       {NR24, static_cast<uint8_t>(0x80 | period >> 8)}});
}

double pulseHz(int period) {
    return 131072.0 / (2048 - period);
}

// The share of the samples above the mean: a pulse's duty after the high-pass filter.
double dutyOf(const std::vector<int16_t>& s, size_t from, size_t to) {
    double mean = 0;
    for (size_t n = from; n < to; ++n) {
        mean += s[n];
    }
    mean /= static_cast<double>(to - from);
    size_t high = 0;
    for (size_t n = from; n < to; ++n) {
        high += s[n] > mean;
    }
    return static_cast<double>(high) / static_cast<double>(to - from);
}

TEST(SoundTest, PulsesPlayTheirPitchAndDutyOnBothChannels) {
    struct Case {
        int channel;
        int period;
        int duty;
    } cases[] = {{1, 1750, 2}, {2, 1750, 0}, {2, 1546, 1}, {1, 1899, 3}, {2, 1024, 2}};
    const double duties[] = {0.125, 0.25, 0.5, 0.75};
    for (const Case& c : cases) {
        std::vector<Write> writes = c.channel == 2
                                        ? pulse2(c.period, c.duty)
                                        : with(LOUD, {{NR11, static_cast<uint8_t>(c.duty << 6)},
                                                      {NR12, 0xF0},
                                                      {NR13, static_cast<uint8_t>(c.period & 0xFF)},
                                                      {NR14, static_cast<uint8_t>(0x80 | c.period >> 8)}});
        Heard heard = hear(writes, 120);
        std::string what = "channel " + std::to_string(c.channel) + " period " + std::to_string(c.period);
        EXPECT_NEAR(pitchOf(heard.left, 48000, 4800, 96000), pulseHz(c.period), 1.0) << what;
        EXPECT_NEAR(dutyOf(heard.left, 4800, 96000), duties[c.duty], 0.02) << what;
        EXPECT_EQ(heard.left, heard.right) << what;
    }
}

// The classic fault is aliasing: a point-sampled square puts its harmonics above 24 kHz back into
// the band. Band-limited steps keep everything that is no harmonic 50 dB below the tone.
TEST(SoundTest, PulseHasNothingButHarmonicsAbove50DbBelowTheTone) {
    for (int32_t rate : {48000, 44100}) {
        for (int period : {1920, 2016}) {  // 1,024 Hz and 4,096 Hz
            Heard heard = hear(pulse2(period, 2), 200, rate);
            Stray stray =
                strongestStray(heard.left, rate, pulseHz(period), static_cast<size_t>(rate / 2), 65536);
            EXPECT_LT(stray.db, -50) << pulseHz(period) << " Hz at " << rate << ": " << stray.hz << " Hz";
        }
    }
}

// The level of what changes from sample to sample in [from, to): a tone's edges count, the slow
// fall of the high-pass filter after a channel stops does not.
double toneLevel(const std::vector<int16_t>& s, size_t from, size_t to) {
    std::vector<int16_t> change;
    for (size_t n = std::max<size_t>(from, 1); n < std::min(to, s.size()); ++n) {
        change.push_back(static_cast<int16_t>(s[n] - s[n - 1]));
    }
    return levelOf(change, 0, change.size());
}

// The tone's level in each frame (one frame is 1/59.7275 s).
std::vector<double> levelsPerFrame(const std::vector<int16_t>& s, int32_t rate) {
    std::vector<double> levels;
    double perFrame = rate / 59.7275;
    for (double at = 0; at + perFrame <= static_cast<double>(s.size()); at += perFrame) {
        levels.push_back(toneLevel(s, static_cast<size_t>(at), static_cast<size_t>(at + perFrame)));
    }
    return levels;
}

// The first frame from which the level stays under limit.
int silentFrom(const std::vector<double>& levels, double limit) {
    int from = static_cast<int>(levels.size());
    while (from > 0 && levels[static_cast<size_t>(from - 1)] < limit) {
        --from;
    }
    return from;
}

TEST(SoundTest, EnvelopeAndLengthStopTheToneOnTime) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
        double seconds;  // when it falls silent
    } cases[] = {
        // Volume 15 down one step a 64th of a second: silent after 15/64 s.
        {"envelope down", with(LOUD, {{NR21, 0x80}, {NR22, 0xF1}, {NR23, 0x80}, {NR24, 0x87}}), 15 / 64.0},
        // Pace 3: a step every 3/64 s, silent after 45/64 s.
        {"slower envelope", with(LOUD, {{NR21, 0x80}, {NR22, 0xF3}, {NR23, 0x80}, {NR24, 0x87}}), 45 / 64.0},
        // Length 64 - 0x20 = 32 steps of 1/256 s.
        {"length", with(LOUD, {{NR21, 0xA0}, {NR22, 0xF0}, {NR23, 0x80}, {NR24, 0xC7}}), 32 / 256.0},
        // The wave channel counts 256 - 0x80 steps.
        {"wave length",
         with(LOUD, {{NR30, 0x80},
                     {0xFF30, 0xFF},
                     {0xFF31, 0xFF},
                     {NR31, 0x80},
                     {NR32, 0x20},
                     {NR33, 0x00},
                     {NR34, 0xC6}}),
         128 / 256.0},
        // Noise, 64 - 0x10 steps.
        {"noise length", with(LOUD, {{NR41, 0x10}, {NR42, 0xF0}, {NR43, 0x20}, {NR44, 0xC0}}), 48 / 256.0},
    };
    for (const Case& c : cases) {
        Heard heard = hear(c.writes, 80);
        std::vector<double> levels = levelsPerFrame(heard.left, 48000);
        ASSERT_GT(levels[1], 300) << c.name;
        double expected = c.seconds * 59.7275;
        EXPECT_NEAR(silentFrom(levels, 60), expected, 1.0) << c.name;
    }
}

TEST(SoundTest, SilenceWhereThereMustBeSilence) {
    const std::vector<Write> note = pulse2(1750, 2);
    struct Case {
        const char* name;
        std::vector<Write> writes;
        bool left, right;  // heard on that side
    } cases[] = {
        {"both sides", note, true, true},
        {"left only", with(note, {{NR51, 0x20}}), true, false},
        {"right only", with(note, {{NR51, 0x02}}), false, true},
        {"panned elsewhere", with(note, {{NR51, 0xDD}}), false, false},
        {"NR52 off first: the writes are not taken", with({{NR52, 0x00}}, note), false, false},
        {"NR52 off after", with(note, {{NR52, 0x00}}), false, false},
        {"DAC off", with(note, {{NR22, 0x07}}), false, false},
        {"DAC off at the trigger", with(LOUD, {{NR21, 0x80}, {NR22, 0x00}, {NR23, 0x00}, {NR24, 0x87}}),
         false, false},
        {"wave DAC off", with(LOUD, {{0xFF30, 0xF0}, {NR30, 0x00}, {NR32, 0x20}, {NR33, 0x00}, {NR34, 0x86}}),
         false, false},
        {"nothing at all", {}, false, false},
    };
    for (const Case& c : cases) {
        Heard heard = hear(c.writes, 40);
        // After the high-pass filter has settled from whatever the DACs did.
        EXPECT_EQ(levelOf(heard.left, 24000, 32000) > 300, c.left) << c.name << " left";
        EXPECT_EQ(levelOf(heard.right, 24000, 32000) > 300, c.right) << c.name << " right";
        if (!c.left) {
            EXPECT_LT(peakOf(heard.left, 24000, 32000), 40) << c.name << " left";
        }
    }
}

TEST(SoundTest, WaveChannelPlaysItsTableAtItsPitch) {
    // One rise and fall over the 32 samples: the fundamental is 65,536 / (2048 - period) Hz.
    std::vector<Write> writes = with(LOUD, {{NR30, 0x80}});
    const uint8_t table[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                               0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    for (uint32_t i = 0; i < 16; ++i) {
        writes.push_back({WAVE_RAM + i, table[i]});
    }
    for (int level : {1, 2, 3}) {
        std::vector<Write> note =
            with(writes, {{NR32, static_cast<uint8_t>(level << 5)}, {NR33, 0x00}, {NR34, 0x87}});
        Heard heard = hear(note, 60);
        EXPECT_NEAR(pitchOf(heard.left, 48000, 4800, 48000), 65536.0 / 256, 1.0) << "level " << level;
        // Each level halves the one before.
        double expected = level == 1 ? 1 : level == 2 ? 0.5 : 0.25;
        static double full = 0;
        double measured = levelOf(heard.left, 4800, 48000);
        if (level == 1) {
            full = measured;
        }
        EXPECT_NEAR(measured / full, expected, 0.04) << "level " << level;
    }
}

// The 7-bit LFSR repeats every 127 shifts; the 15-bit one only after 32,767.
TEST(SoundTest, NoiseRepeatsAfter127ShiftsOnlyInItsShortWidth) {
    for (bool shortWidth : {true, false}) {
        // Shift 8, divisor 1: a shift every 16 << 8 = 4,096 clocks, 46.875 samples at 48,000 Hz, so
        // 127 shifts are 5,953.125 samples.
        std::vector<Write> writes = with(
            LOUD, {{NR42, 0xF0}, {NR43, static_cast<uint8_t>(0x81 | (shortWidth ? 0x08 : 0))}, {NR44, 0x80}});
        Heard heard = hear(writes, 60);
        // The signal against itself 127 shifts later.
        const size_t lag = 5953, from = 4800, count = 30000;
        double same = 0, energy = 0;
        for (size_t n = from; n < from + count; ++n) {
            same += static_cast<double>(heard.left[n]) * heard.left[n + lag];
            energy += static_cast<double>(heard.left[n]) * heard.left[n];
        }
        ASSERT_GT(energy, 0);
        if (shortWidth) {
            EXPECT_GT(same / energy, 0.9);
        } else {
            EXPECT_LT(same / energy, 0.3);
        }
    }
}

// Channel 1's sweep, pace 7 and shift 3 upwards: the first sweep tick comes at the frame
// sequencer's step 2 (24,576 clocks), the next every 32,768; every seventh tick the period grows by
// itself >> 3 and is checked once more: 1600, 1800, then 2025, whose own check (2278) passes 2047
// and stops the channel.
TEST(SoundTest, SweepRaisesThePitchStepByStepUntilItOverflows) {
    std::vector<Write> writes =
        with(LOUD, {{NR10, 0x73}, {NR11, 0x80}, {NR12, 0xF0}, {NR13, 0x40}, {NR14, 0x86}});
    Heard heard = hear(writes, 30);
    const double samplesPerClock = 48000.0 / 4194304;
    const size_t first = static_cast<size_t>((24576 + 6 * 32768) * samplesPerClock);  // 2,531
    const size_t second = first + static_cast<size_t>(7 * 32768 * samplesPerClock);   // 5,156
    EXPECT_NEAR(pitchOf(heard.left, 48000, 200, first - 100), pulseHz(1600), 1.0);
    EXPECT_NEAR(pitchOf(heard.left, 48000, first + 100, second - 100), pulseHz(1800), 1.0);
    EXPECT_GT(levelOf(heard.left, second - 600, second - 100), 1000);
    EXPECT_LT(toneLevel(heard.left, second + 100, second + 1000), 60);
}

// A tune that never stands still: channel 1 sweeping, the wave and the noise playing, and a loop
// that retriggers channel 2 a step higher every few hundred cycles, so writes land all over the
// frame.
std::vector<uint8_t> tuneRom() {
    const std::vector<Write> setUp = with(LOUD, {{NR10, 0x27},
                                                 {NR11, 0x40},
                                                 {NR12, 0xA3},
                                                 {NR13, 0x00},
                                                 {NR14, 0x86},
                                                 {NR30, 0x80},
                                                 {0xFF30, 0x9C},
                                                 {0xFF37, 0x3F},
                                                 {NR32, 0x40},
                                                 {NR33, 0x10},
                                                 {NR34, 0x85},
                                                 {NR42, 0x71},
                                                 {NR43, 0x24},
                                                 {NR44, 0x80},
                                                 {NR21, 0x80},
                                                 {NR22, 0xF2}});
    std::vector<uint8_t> rom = writingRom(setUp);
    const size_t loop = 0x150 + 4 * setUp.size();  // over the waiting loop
    // clang-format off
    placeBytes(rom, loop, {
        0x04,              // INC B
        0x78,              // LD A,B
        0xE0, 0x18,        // LDH (NR23),A
        0x3E, 0x86,        // LD A,0x86
        0xE0, 0x19,        // LDH (NR24),A   trigger
        0x0E, 0x30,        // LD C,0x30
        0x0D,              // DEC C
        0x20, 0xFD,        // JR NZ,-3
        0x18, 0xF1,        // JR loop
    });
    // clang-format on
    return rom;
}

// Run N passes with sound and save (the state keeps the sound unit); run M more from the state: the same
// samples as the last M passes of the run carried straight on, byte for byte, whatever the save point.
TEST(SoundE2eTest, RunFromAStateSoundsAsTheRunCarriedOn) {
    TempFolder folder;
    const std::string rom = folder.file("tune.gb");
    writeFile(rom, tuneRom());
    const int more = 20;
    for (int saved : {1, 7, 30}) {
        for (const char* preset : {"normal", "fast"}) {
            std::string what = std::to_string(saved) + " passes, " + preset;
            std::vector<std::string> common = {rom, "--quiet", "--preset", preset};
            auto args = [&](std::vector<std::string> rest) {
                std::vector<std::string> all = common;
                all.insert(all.end(), rest.begin(), rest.end());
                return all;
            };
            ASSERT_EQ(
                runHeadless(args({"--frames", std::to_string(saved + more), "--audio", folder.file("a.wav")}))
                    .status,
                0);
            ASSERT_EQ(runHeadless(args({"--frames", std::to_string(saved), "--save-state",
                                        folder.file("s.png"), "--audio", folder.file("saved.wav")}))
                          .status,
                      0);
            std::vector<std::string> resumed = {rom,
                                                "--quiet",
                                                "--load-state",
                                                folder.file("s.png"),
                                                "--frames",
                                                std::to_string(more),
                                                "--audio",
                                                folder.file("b.wav")};
            ASSERT_EQ(runHeadless(resumed).status, 0) << what;
            Heard straight = fromWav(folder.file("a.wav"));
            Heard resumedHeard = fromWav(folder.file("b.wav"));
            ASSERT_GT(resumedHeard.left.size(), 15000u) << what;
            ASSERT_GE(straight.left.size(), resumedHeard.left.size()) << what;
            std::vector<int16_t> tail(
                straight.left.end() - static_cast<std::ptrdiff_t>(resumedHeard.left.size()),
                straight.left.end());
            EXPECT_EQ(tail, resumedHeard.left) << what;
            std::vector<int16_t> tailRight(
                straight.right.end() - static_cast<std::ptrdiff_t>(resumedHeard.right.size()),
                straight.right.end());
            EXPECT_EQ(tailRight, resumedHeard.right) << what;
            EXPECT_GT(levelOf(resumedHeard.left, 0, resumedHeard.left.size()), 300) << what;
        }
    }
}

// A WAV file's header gets its sizes once the run ends; through a pipe, where it cannot be sought
// in, it keeps sizes that tell a reader to read to the end, and the samples are the same. The
// report names the file.
TEST(SoundE2eTest, WavHeaderIsPatchedInAFileAndStreamsThroughAPipe) {
    TempFolder folder;
    writeFile(folder.file("tone.gb"), writingRom(pulse2(1920, 2)));
    HeadlessResult toFile = runHeadless({folder.file("tone.gb"), "--quiet", "--frames", "30", "--audio",
                                         folder.file("tone.wav"), "--report", folder.file("report.json")});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    std::vector<uint8_t> file = readFile(folder.file("tone.wav"));
    Wav wav;
    std::string error;
    ASSERT_TRUE(parseWav(file, wav, error)) << error;
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.dataSize, file.size() - 44);
    EXPECT_EQ(wav.riffSize, file.size() - 8);
    // 30 frames of 1/59.7275 s, less the few samples still waiting for their steps' ends.
    EXPECT_NEAR(static_cast<double>(wav.left.size()), 30 * 48000 / 59.7275, 40);
    const std::vector<uint8_t> reportBytes = readFile(folder.file("report.json"));
    const std::string report(reportBytes.begin(), reportBytes.end());
    EXPECT_NE(report.find("{\"option\": \"--audio\", \"path\": \"" + folder.file("tone.wav") + "\"}"),
              std::string::npos)
        << report;

    HeadlessLimits pipe;
    pipe.outputToPipe = true;
    HeadlessResult toPipe =
        runHeadless({folder.file("tone.gb"), "--quiet", "--frames", "30", "--audio", "/dev/stdout"}, pipe);
    ASSERT_EQ(toPipe.status, 0) << toPipe.err;
    std::vector<uint8_t> streamed(toPipe.out.begin(), toPipe.out.end());
    Wav fromPipe;
    ASSERT_TRUE(parseWav(streamed, fromPipe, error)) << error;
    EXPECT_EQ(fromPipe.dataSize, 0xFFFFFFFFu);
    EXPECT_EQ(fromPipe.riffSize, 0xFFFFFFFFu);
    EXPECT_EQ(fromPipe.left, wav.left);
    EXPECT_EQ(fromPipe.right, wav.right);
}

}  // namespace
