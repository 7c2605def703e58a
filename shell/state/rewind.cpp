// Rewind history: backward steps as packed image changes plus the fields before each pass.
#include "shell/state/rewind.h"

#include <cstring>

namespace {

// The image pointers and the bank buffers are the host's, not history (the host's hooks live
// outside Machine).
Machine fieldsOf(const Machine& m) {
    Machine fields = m;
    fields.memory = nullptr;
    for (uint8_t*& bank : fields.romBank) {
        bank = nullptr;
    }
    return fields;
}

void putFields(const Machine& fields) {
    Machine kept = machine;
    machine = fields;
    machine.memory = kept.memory;
    std::memcpy(machine.romBank, kept.romBank, sizeof kept.romBank);
}

void putU16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

}  // namespace

std::vector<uint8_t> packRewindDelta(const uint8_t* before, const uint8_t* after, size_t size) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (at < size) {
        size_t same = 0;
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
        for (size_t i = 0; i < changed && read < delta.size() && at < size; ++i) {
            image[at++] ^= delta[read++];
        }
    }
}

void clearRewind(RewindHistory& history) {
    history.records.clear();
    history.image.clear();
    history.bytes = 0;
}

void recordRewind(RewindHistory& history) {
    const uint8_t* image = machine.memory;
    if (history.image.size() == IMAGE_SIZE) {
        RewindRecord record{history.fields, packRewindDelta(history.image.data(), image, IMAGE_SIZE)};
        history.bytes += record.delta.size() + sizeof(RewindRecord);
        history.records.push_back(std::move(record));
        while (history.bytes > history.budget && !history.records.empty()) {
            history.bytes -= history.records.front().delta.size() + sizeof(RewindRecord);
            history.records.pop_front();
        }
        std::memcpy(history.image.data(), image, IMAGE_SIZE);
    } else {
        history.image.assign(image, image + IMAGE_SIZE);
    }
    history.fields = fieldsOf(machine);
}

bool stepBackRewind(RewindHistory& history) {
    if (history.records.empty()) {
        return false;
    }
    RewindRecord& record = history.records.back();
    unpackRewindDelta(record.delta, history.image.data(), IMAGE_SIZE);
    std::memcpy(machine.memory, history.image.data(), IMAGE_SIZE);
    putFields(record.fields);
    history.fields = record.fields;
    history.bytes -= record.delta.size() + sizeof(RewindRecord);
    history.records.pop_back();
    return true;
}
