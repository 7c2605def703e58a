// The instruction trace: lines formatted by hand (no printf per line), since a trace may run to
// millions of lines a second.
#include "shell/debug/trace.h"

#include <cstring>

#include "machine/machine.h"

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

char* putHex(char* at, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = HEX_DIGITS[value & 0xF];
        value >>= 4;
    }
    return at + digits;
}

}  // namespace

TraceRecord traceRecord(uint32_t pc) {
    const Machine& s = machine;
    TraceRecord r;
    r.A = s.A;
    r.F = packedFlags(s);
    r.B = s.B;
    r.C = s.C;
    r.D = s.D;
    r.E = s.E;
    r.H = s.H;
    r.L = s.L;
    r.SP = static_cast<uint16_t>(s.SP);
    r.PC = static_cast<uint16_t>(pc);
    for (uint32_t i = 0; i < 4; ++i) {
        r.bytes[i] = s.memory[(pc + i) & 0xFFFFu];
    }
    return r;
}

size_t formatTraceLine(const TraceRecord& r, bool disassembly, const AddressNames* names, char* line) {
    // The fixed part of the line is a template whose digits are filled in place.
    static const char TEMPLATE[] =
        "A:00 F:00 B:00 C:00 D:00 E:00 H:00 L:00 SP:0000 PC:0000 PCMEM:00,00,00,00";
    constexpr size_t FIXED = sizeof TEMPLATE - 1;
    std::memcpy(line, TEMPLATE, FIXED);
    putHex(line + 2, r.A, 2);
    putHex(line + 7, r.F, 2);
    putHex(line + 12, r.B, 2);
    putHex(line + 17, r.C, 2);
    putHex(line + 22, r.D, 2);
    putHex(line + 27, r.E, 2);
    putHex(line + 32, r.H, 2);
    putHex(line + 37, r.L, 2);
    putHex(line + 43, r.SP, 4);
    putHex(line + 51, r.PC, 4);
    for (int i = 0; i < 4; ++i) {
        putHex(line + 62 + 3 * i, r.bytes[i], 2);
    }
    char* at = line + FIXED;
    if (disassembly) {
        // The instruction from the recorded bytes: the image may have changed since.
        const Disassembly d = disassembleBytes(r.bytes, r.PC, names);
        *at++ = ' ';
        const size_t room = TRACE_LINE_SIZE - static_cast<size_t>(at - line) - 2;
        const size_t n = d.text.size() < room ? d.text.size() : room;
        std::memcpy(at, d.text.data(), n);
        at += n;
    }
    *at++ = '\n';
    return static_cast<size_t>(at - line);
}

void traceInstruction(Trace& trace, uint32_t pc) {
    ++trace.lines;
    if (trace.keepLast > 0) {
        const TraceRecord record = traceRecord(pc);
        if (trace.kept.size() < trace.keepLast) {
            trace.kept.push_back(record);
        } else {
            trace.kept[(trace.lines - 1) % trace.keepLast] = record;
        }
        return;
    }
    char line[TRACE_LINE_SIZE];
    const size_t n = formatTraceLine(traceRecord(pc), trace.disassembly, trace.names, line);
    std::fwrite(line, 1, n, trace.file);
}

bool finishTrace(Trace& trace) {
    if (trace.keepLast > 0) {
        const size_t count = trace.kept.size();
        // Once the ring is full the oldest record is the one the next line would replace.
        const size_t first = count < trace.keepLast ? 0 : static_cast<size_t>(trace.lines % trace.keepLast);
        char line[TRACE_LINE_SIZE];
        for (size_t i = 0; i < count; ++i) {
            const size_t n =
                formatTraceLine(trace.kept[(first + i) % count], trace.disassembly, trace.names, line);
            std::fwrite(line, 1, n, trace.file);
        }
    }
    return std::fflush(trace.file) == 0 && std::ferror(trace.file) == 0;
}
