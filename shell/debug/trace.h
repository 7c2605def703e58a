// The instruction trace: one line per instruction run, the registers before it and the four bytes
// from PC ("A:01 F:B0 B:00 C:13 D:00 E:D8 H:01 L:4D SP:FFFE PC:0100 PCMEM:00,C3,13,02", F packed as
// PUSH AF packs it), optionally followed by the instruction; written as it goes, or only the last
// lines kept and written when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "cpu/disassemble.h"

// The machine before one instruction, as a trace line shows it.
struct TraceRecord {
    uint8_t A, F, B, C, D, E, H, L;
    uint16_t SP, PC;
    uint8_t bytes[4];  // the image from PC on
};

constexpr size_t TRACE_LINE_SIZE = 160;  // room for the longest line, disassembly included

// The machine now, before the instruction at pc runs.
TraceRecord traceRecord(uint32_t pc);

// The record's line, newline included, into line (TRACE_LINE_SIZE bytes); returns its length. With
// disassembly the instruction follows the bytes (names may be null).
size_t formatTraceLine(const TraceRecord& record, bool disassembly, const AddressNames* names, char* line);

struct Trace {
    FILE* file = nullptr;
    bool disassembly = false;
    const AddressNames* names = nullptr;
    size_t keepLast = 0;  // 0: every line is written at once; N: the last N are kept for finishTrace
    std::vector<TraceRecord> kept;  // a ring of keepLast records
    uint64_t lines = 0;             // traced so far
};

// Traces the instruction at pc, about to run.
void traceInstruction(Trace& trace, uint32_t pc);

// Writes the kept lines (oldest first) when only the last are kept. False when a write failed.
bool finishTrace(Trace& trace);
