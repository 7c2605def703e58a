// The machine's fields a state holds, in the one order every format lists them: the state file
// writes and reads them in it, and --state's JSON prints them in it. A field added to Machine that
// a state must keep joins this table (and the state file's layout, which stays fixed per version).
#pragma once

#include <cstdint>

#include "machine/machine.h"

struct MachineField {
    const char* name;          // as --state's JSON, the Python module and conditions spell it
    uint8_t Machine::*byte;    // a one-byte field, or null
    int32_t Machine::*number;  // a signed 32-bit field, or null
};

// STATE-FIELD-ORDER
inline constexpr MachineField MACHINE_FIELDS[] = {
    {"A", &Machine::A, nullptr},
    {"B", &Machine::B, nullptr},
    {"C", &Machine::C, nullptr},
    {"D", &Machine::D, nullptr},
    {"E", &Machine::E, nullptr},
    {"H", &Machine::H, nullptr},
    {"L", &Machine::L, nullptr},
    {"PC", nullptr, &Machine::PC},
    {"SP", nullptr, &Machine::SP},
    {"flagZ", &Machine::flagZ, nullptr},
    {"flagN", &Machine::flagN, nullptr},
    {"flagH", &Machine::flagH, nullptr},
    {"flagC", &Machine::flagC, nullptr},
    {"ime", &Machine::ime, nullptr},
    {"cycles", nullptr, &Machine::cycles},
    {"romSizeKB", nullptr, &Machine::romSizeKB},
    {"directionLatch", &Machine::directionLatch, nullptr},
    {"buttonLatch", &Machine::buttonLatch, nullptr},
    {"vblankLineBudget", nullptr, &Machine::vblankLineBudget},
    {"hblankBudget", nullptr, &Machine::hblankBudget},
    {"oamScanBudget", nullptr, &Machine::oamScanBudget},
    {"transferBudget", nullptr, &Machine::transferBudget},
};

// The field's value, widened.
inline int32_t fieldValue(const Machine& m, const MachineField& field) {
    return field.byte != nullptr ? m.*field.byte : m.*field.number;
}
