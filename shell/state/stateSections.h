// The sections a save state carries after the machine: what parts of the host keep beside the
// machine (the sound unit, queued keys, a place inside a frame), each owned by its part. A new
// section is one row of stateSectionKinds (shell/state/stateSections.cpp) and three functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StateSectionKind {
    const char* tag;  // 4 ASCII characters, unique among the rows
    // Appends the section's bytes for the host as it stands; false writes no section.
    bool (*capture)(std::vector<uint8_t>& bytes);
    // Checks a section read from a file before anything changes: false, with a one-line reason
    // in error, refuses the whole state.
    bool (*check)(const std::vector<uint8_t>& bytes, std::string& error);
    // Puts a checked section back; null when the state has none (a version-1 file, or a state
    // whose writer had nothing to say): the part starts as it does at power-on.
    void (*restore)(const std::vector<uint8_t>* bytes);
};

// Every section this Pelmora writes and reads, in the order written.
const std::vector<StateSectionKind>& stateSectionKinds();
