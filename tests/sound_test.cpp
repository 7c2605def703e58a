// The sound unit's state: taken mid-frame and put back, it carries on with the very same samples;
// bytes that are no such state are refused.
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

uint8_t image[65536];

struct Write {
    uint32_t clock;
    uint32_t address;
    uint8_t value;
};

// Every channel playing, channel 1 sweeping and fading, the wave reading the image.
const std::vector<Write> TUNE = {
    {0, NR50, 0x77},    {0, NR51, 0xF7},    {10, NR10, 0x17},    {10, NR11, 0x80},   {10, NR12, 0xF3},
    {10, NR13, 0x00},   {1234, NR14, 0x86}, {2000, NR42, 0xA1},  {2000, NR43, 0x31}, {2001, NR44, 0x80},
    {3000, NR30, 0x80}, {3000, NR32, 0x40}, {3000, NR33, 0x10},  {3005, NR34, 0x85}, {5000, NR21, 0x40},
    {5000, NR22, 0xF0}, {5000, NR23, 0x55}, {60000, NR24, 0x86},
};

void run(const std::vector<Write>& writes, int frames) {
    for (const Write& w : writes) {
        soundWrite(w.clock, w.address, w.value, image);
    }
    for (int f = 0; f < frames; ++f) {
        endSoundFrame(image);
    }
}

TEST(SoundStateTest, StatePutBackMidFrameContinuesTheSameSamples) {
    for (uint32_t i = 0; i < 16; ++i) {
        image[WAVE_RAM + i] = static_cast<uint8_t>(i * 37);
    }
    for (int32_t rate : {48000, 44100, 8000}) {
        startSound(rate);
        run(TUNE, 7);
        soundWrite(500, NR22, 0xF1, image);  // the state is taken inside a frame
        std::vector<uint8_t> state = soundState();
        sound.samples.clear();
        const std::vector<Write> after = {{9000, NR24, 0x86}, {70000, NR51, 0x5A}};
        run(after, 20);
        std::vector<int16_t> straight = sound.samples;

        startSound(rate);
        run({{0, NR50, 0x33}, {0, NR51, 0xFF}, {0, NR21, 0x80}, {0, NR22, 0xF0}, {0, NR24, 0x87}}, 3);
        std::string error;
        ASSERT_TRUE(checkSoundState(state, error)) << error;
        restoreSoundState(state);
        sound.samples.clear();
        run(after, 20);
        EXPECT_EQ(sound.samples, straight) << rate;
        EXPECT_GT(straight.size(), 20u * rate / 60) << rate;
    }
    stopSound();
}

TEST(SoundStateTest, BytesThatAreNoStateAreRefused) {
    startSound(48000);
    run(TUNE, 2);
    const std::vector<uint8_t> good = soundState();
    std::string error;
    EXPECT_TRUE(checkSoundState(good, error)) << error;
    // After the layout number, the rate and the 32 registers come power and channel 1's duty.
    const size_t duty = 4 + 4 + 32 * 4 + 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"one byte more",
         [&] {
             std::vector<uint8_t> b = good;
             b.push_back(0);
             return b;
         }()},
        {"another layout",
         [&] {
             std::vector<uint8_t> b = good;
             b[3] = 9;
             return b;
         }()},
        {"duty 9",
         [&] {
             std::vector<uint8_t> b = good;
             b[duty + 3] = 9;
             return b;
         }()},
        // Values no run makes, which would overflow a counter or a sum.
        {"a huge left level",
         [&] {
             std::vector<uint8_t> b = good;
             b[duty + 13 * 4] = 0x7F;  // level[0], 14 fields after duty[0]
             return b;
         }()},
        {"sweep timer far below 0",
         [&] {
             std::vector<uint8_t> b = good;
             b[duty + 3 * 4] = 0x80;  // sweepTimer
             return b;
         }()},
        {"rate 0",
         [&] {
             std::vector<uint8_t> b = good;
             b[4] = b[5] = b[6] = b[7] = 0;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(checkSoundState(c.bytes, error)) << c.name;
    }
    stopSound();
}

// A state of the earlier layout (another filter, from before its sound states were final) is
// taken, and the unit restored from it is silent, as after a reset.
TEST(SoundStateTest, EarlierLayoutRestoresAsSilence) {
    startSound(48000);
    run(TUNE, 2);
    std::vector<uint8_t> earlier = soundState();
    earlier[3] = 1;
    std::string error;
    EXPECT_TRUE(checkSoundState(earlier, error)) << error;
    restoreSoundState(earlier);
    for (const SoundChannel& ch : sound.channel) {
        EXPECT_EQ(ch.on, 0);
    }
    EXPECT_EQ(sound.level[0], 0);
    EXPECT_EQ(sound.level[1], 0);
    sound.samples.clear();
    endSoundFrame(nullptr);
    EXPECT_TRUE(std::all_of(sound.samples.begin(), sound.samples.end(), [](int16_t v) { return v == 0; }));
    stopSound();
}

// Frames of writes of every kind at random clocks: triggers, DACs on and off, NR52 off and on,
// panning and volumes, the wave samples changing under the playing channel.
std::vector<std::vector<Write>> randomFrames(uint32_t seed, int frames) {
    std::mt19937 engine(seed);
    auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    std::vector<std::vector<Write>> all(static_cast<size_t>(frames));
    for (std::vector<Write>& writes : all) {
        uint32_t count = random() % 4 == 0 ? random() % 40 : random() % 4;
        for (uint32_t n = 0; n < count; ++n) {
            uint32_t pick = random() % 100;
            const uint32_t triggers[] = {NR14, NR24, NR34, NR44};
            const uint32_t envelopes[] = {NR12, NR22, NR42};
            uint32_t address = pick < 15   ? triggers[random() % 4]
                               : pick < 25 ? envelopes[random() % 3]
                               : pick < 28 ? NR52
                                           : SOUND_FIRST_REGISTER + random() % 0x30;
            auto value = static_cast<uint8_t>(random());
            if ((address == NR52 || address == NR30 || address == NR12 || address == NR22 ||
                 address == NR42) &&
                random() % 4 != 0) {
                value |= 0x80;  // mostly on: a unit that is off plays nothing worth comparing
            }
            writes.push_back({random() % (SOUND_CLOCKS_PER_FRAME + 1), address, value});
        }
        std::sort(writes.begin(), writes.end(),
                  [](const Write& a, const Write& b) { return a.clock < b.clock; });
    }
    return all;
}

struct Played {
    std::vector<int16_t> samples;
    std::vector<uint8_t> state;
};

// The frames played from a fresh start or from `from`, the way everyEvent says.
Played play(const std::vector<std::vector<Write>>& frames, int32_t rate, bool everyEvent,
            const std::vector<uint8_t>& from = {}) {
    for (uint32_t i = 0; i < 16; ++i) {
        image[WAVE_RAM + i] = static_cast<uint8_t>(i * 37);
    }
    startSound(rate);
    sound.everyEvent = everyEvent;
    if (!from.empty()) {
        restoreSoundState(from);
    }
    for (const std::vector<Write>& writes : frames) {
        for (const Write& w : writes) {
            if (w.address >= WAVE_RAM) {
                image[w.address] = w.value;
            }
            soundWrite(w.clock, w.address, w.value, image);
        }
        endSoundFrame(image);
    }
    Played played = {sound.samples, soundState()};
    sound.everyEvent = false;
    stopSound();
    return played;
}

// The channels run in stretches between the frame sequencer's steps, taking only the steps that
// change an output; the plain way runs every event and mixes after each. Same samples, same state.
TEST(SoundRunsTest, StretchesGiveTheSamplesOfEveryEventOneByOne) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        for (int32_t rate : {48000, 44100, 8000, 192000}) {
            std::vector<std::vector<Write>> frames = randomFrames(seed, 400);
            Played plain = play(frames, rate, true);
            Played runs = play(frames, rate, false);
            EXPECT_GT(
                std::count_if(plain.samples.begin(), plain.samples.end(), [](int16_t s) { return s != 0; }),
                static_cast<long>(plain.samples.size() / 4))
                << "too quiet to show anything, seed " << seed;
            EXPECT_EQ(runs.samples, plain.samples) << "seed " << seed << " rate " << rate;
            EXPECT_EQ(runs.state, plain.state) << "seed " << seed << " rate " << rate;
        }
    }
}

// A state whose mixed level is not what its channels make (no run writes one, but the bytes can
// say so): the plain way puts it right at the next event, and so do the stretches.
TEST(SoundRunsTest, ALevelOffFromItsChannelsIsPutRightAsThePlainWayDoes) {
    startSound(48000);
    run(TUNE, 3);  // every channel playing
    std::vector<uint8_t> state = soundState();
    stopSound();
    const size_t leftLevel = 4 + 4 + 32 * 4 + 14 * 4;  // layout, rate, registers, 14 fields before it
    state[leftLevel] = state[leftLevel + 1] = state[leftLevel + 2] = 0;
    state[leftLevel + 3] = 99;
    std::string error;
    ASSERT_TRUE(checkSoundState(state, error)) << error;
    std::vector<std::vector<Write>> after = randomFrames(8, 30);
    after.insert(after.begin(), std::vector<Write>{});  // the next event comes before any write
    Played plain = play(after, 48000, true, state);
    Played runs = play(after, 48000, false, state);
    EXPECT_EQ(runs.samples, plain.samples);
    EXPECT_EQ(runs.state, plain.state);
}

}  // namespace
