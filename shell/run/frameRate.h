// The Game Boy's frame rate, which the window keeps to and a recording is timed by: one frame is
// 70,224 clocks of its 4,194,304 Hz clock, about 59.7275 frames per second.
#pragma once

#include <cstdint>

constexpr int64_t GAME_BOY_CLOCK_HZ = 4194304;
constexpr int64_t CLOCKS_PER_FRAME = 70224;

// One frame in nanoseconds, rounded down: 16,742,706.
constexpr int64_t FRAME_NS = CLOCKS_PER_FRAME * 1000000000 / GAME_BOY_CLOCK_HZ;

// Frames per second.
constexpr double FRAME_RATE = static_cast<double>(GAME_BOY_CLOCK_HZ) / CLOCKS_PER_FRAME;
