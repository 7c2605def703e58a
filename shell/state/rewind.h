// Rewind history: the machine after each pass, kept so the game can be run backwards frame by
// frame. Each record holds the machine's fields before its pass and the image's change across the
// pass as a run-length packed XOR, so a frame that changes little costs little, and likewise the
// sound unit's state while it is on; the oldest records go when the history would pass its byte
// budget. Nothing in here prints, exits or draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "machine/machine.h"

// The history's budget for packed changes and fields (the default keeps the whole, with the
// bookkeeping, under 32 MiB).
constexpr size_t REWIND_BUDGET_BYTES = 28 * 1024 * 1024;

struct RewindRecord {
    Machine fields;              // the machine's fields before the pass (image pointers left out)
    std::vector<uint8_t> delta;  // the image before XOR after, packed (packRewindDelta)
    // The sound unit's state (soundState, its sides folded) before the pass XOR after, packed the same way,
    // the shorter of the two taken as padded with zeros; soundSize is the length of the one before, 0 when
    // the sound was off.
    std::vector<uint8_t> soundDelta;
    size_t soundSize = 0;
};

struct RewindHistory {
    std::deque<RewindRecord> records;  // oldest first
    std::vector<uint8_t> image;        // the image as the newest record left it (IMAGE_SIZE), or empty
    Machine fields;                    // the fields as the newest record left them
    std::vector<uint8_t> sound;        // the sound unit's state as the newest record left it (its
                                       // sides folded, foldSoundSides), or empty
    size_t bytes = 0;                  // what the records hold
    size_t budget = REWIND_BUDGET_BYTES;
};

// Forgets everything (a new ROM); the next recordRewind starts from the machine as it is then.
void clearRewind(RewindHistory& history);

// Called after every pass that ran: notes the pass as one step back.
void recordRewind(RewindHistory& history);

// Puts the machine back to before the newest recorded pass and forgets that pass; the sound unit
// too when it is on (silent when the pass was recorded with it off). Returns false, changing
// nothing, when there is no step left.
bool stepBackRewind(RewindHistory& history);

// The XOR of two images packed as runs: a 16-bit count of equal bytes, a 16-bit count of changed
// bytes and those changed bytes' XOR, repeated to the end. unpackRewindDelta applies it to image
// (XOR), which turns either image into the other.
std::vector<uint8_t> packRewindDelta(const uint8_t* before, const uint8_t* after, size_t size);
void unpackRewindDelta(const std::vector<uint8_t>& delta, uint8_t* image, size_t size);
