// Rewind history: backward steps as packed image changes plus the fields before each pass.
#include "shell/state/rewind.h"

#include <algorithm>
#include <cstring>

#include "sound/sound.h"

namespace {

// The image pointers and the bank buffers are the host's, not history (the host's hooks live
// outside Machine).
Machine fieldsOf(const Machine& m) {
    // Copies everything, then nulls the pointers, so a stored record cannot hold the address of a
    // buffer that a later ROM load releases.
    Machine fields = m;
    fields.memory = nullptr;
    for (uint8_t*& bank : fields.romBank) {
        bank = nullptr;
    }
    return fields;
}

// The assignment overwrites the live pointers with the nulls of fieldsOf, so they are saved first
// and put back after it.
void putFields(const Machine& fields) {
    Machine kept = machine;
    machine = fields;
    machine.memory = kept.memory;
    std::memcpy(machine.romBank, kept.romBank, sizeof kept.romBank);
}

// What one record costs the budget.
size_t recordBytes(const RewindRecord& record) {
    // Counting the struct itself gives even a record without changes a cost, so the budget also
    // bounds the number of records.
    return record.delta.size() + record.soundDelta.size() + sizeof(RewindRecord);
}

// Two sound states of perhaps different lengths as one packed change, the shorter padded with 0s.
std::vector<uint8_t> packSoundDelta(std::vector<uint8_t> before, std::vector<uint8_t> after) {
    const size_t size = std::max(before.size(), after.size());
    before.resize(size);
    after.resize(size);
    return packRewindDelta(before.data(), after.data(), size);
}

// High byte first, as unpackRewindDelta reads it. Only 16 bits are kept, which is why the runs are
// capped at 0xFFFF.
void putU16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

// Writes groups of an equal count, a changed count and the changed bytes as before XOR after. For
// 01 02 03 becoming 01 09 03 it gives 0001 0001 0B, then 0001 0000. XOR lets the same delta turn
// after into before.
std::vector<uint8_t> packRewindDelta(const uint8_t* before, const uint8_t* after, size_t size) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < size) {
        size_t same = 0;
        // A longer run is split: 65,536 equal bytes become a group of 65,535 and one of 1, each
        // with no changed bytes.
        while (at + same < size && same < 0xFFFF && before[at + same] == after[at + same]) {
            ++same;
        }
        at += same;
        size_t changed = 0;
        while (at + changed < size && changed < 0xFFFF && before[at + changed] != after[at + changed]) {
            ++changed;
        }
        putU16(out, same);
        putU16(out, changed);
        for (size_t i = 0; i < changed; ++i) {
            out.push_back(static_cast<uint8_t>(before[at + i] ^ after[at + i]));
        }
        at += changed;
    }
    return out;
}

void unpackRewindDelta(const std::vector<uint8_t>& delta, uint8_t* image, size_t size) {
    size_t at = 0;
    size_t read = 0;
    while (read + 4 <= delta.size()) {
        size_t same = static_cast<size_t>(delta[read]) << 8 | delta[read + 1];
        size_t changed = static_cast<size_t>(delta[read + 2]) << 8 | delta[read + 3];
        read += 4;
        at += same;
        // Both bounds are tested for each byte, so a delta that is cut short or reaches past the
        // image cannot overrun either buffer.
        for (size_t i = 0; i < changed && read < delta.size() && at < size; ++i) {
            image[at++] ^= delta[read++];
        }
    }
}

void clearRewind(RewindHistory& history) {
    history.records.clear();
    history.image.clear();
    history.sound.clear();
    history.bytes = 0;
}

// history.image, fields and sound hold the latest snapshot, and each record leads from one
// snapshot to the one before it. The first call after a clear only takes the snapshot and adds no
// record. machine.memory must be allocated.
void recordRewind(RewindHistory& history) {
    const uint8_t* image = machine.memory;
    std::vector<uint8_t> soundNow;  // kept folded (foldSoundSides), as it packs best
    if (sound.on) {
        soundNow = soundState();
        foldSoundSides(soundNow);
    }
    if (history.image.size() == IMAGE_SIZE) {
        RewindRecord record{history.fields, packRewindDelta(history.image.data(), image, IMAGE_SIZE),
                            packSoundDelta(history.sound, soundNow), history.sound.size()};
        // Counted before the move below, which empties the record's vectors.
        history.bytes += recordBytes(record);
        history.records.push_back(std::move(record));
        // The oldest go first, because steps are undone from the newest back and the rest stay
        // usable. A single record above the budget is dropped too, leaving no step.
        while (history.bytes > history.budget && !history.records.empty()) {
            history.bytes -= recordBytes(history.records.front());
            history.records.pop_front();
        }
        std::memcpy(history.image.data(), image, IMAGE_SIZE);
    } else {
        history.image.assign(image, image + IMAGE_SIZE);
    }
    history.fields = fieldsOf(machine);
    history.sound = std::move(soundNow);
}

// After snapshots A, B and C the records lead to B and A, so the first call returns to B and the
// second to A. Whatever the machine did since C is discarded.
bool stepBackRewind(RewindHistory& history) {
    if (history.records.empty()) {
        return false;
    }
    RewindRecord& record = history.records.back();
    unpackRewindDelta(record.delta, history.image.data(), IMAGE_SIZE);
    std::memcpy(machine.memory, history.image.data(), IMAGE_SIZE);
    putFields(record.fields);
    history.fields = record.fields;
    const size_t soundSpan = std::max(history.sound.size(), record.soundSize);
    // Grown to the length packSoundDelta padded to, then cut to the older state's own length once
    // the change is undone.
    history.sound.resize(soundSpan);
    unpackRewindDelta(record.soundDelta, history.sound.data(), soundSpan);
    history.sound.resize(record.soundSize);
    if (sound.on) {
        // An empty state means the snapshot was taken with sound off, so there is nothing to
        // restore.
        if (history.sound.empty()) {
            resetSound();
        } else {
            // Unfolds a copy, since history.sound must stay folded for the next delta to apply.
            std::vector<uint8_t> state = history.sound;
            foldSoundSides(state);
            restoreSoundState(state);  // a state it wrote itself; a bad one would leave it silent
        }
    }
    // record refers into the deque, so its cost is taken off before the pop destroys it.
    history.bytes -= recordBytes(record);
    history.records.pop_back();
    return true;
}
