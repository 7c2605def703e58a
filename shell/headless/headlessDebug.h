// pelmora-headless's debugging tools: debug messages, the trace, the profile and coverage, set up
// from the options before the run and written after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "shell/condition/symbols.h"
#include "shell/headless/headlessOptions.h"

// Turns on the tools the options ask for: messages into messages (null: off), the trace into trace
// (null: off), the profile and coverage when their outputs are asked for. symbols may be null.
// Call after the conditions have set the instruction watch.
void startDebugTools(const HeadlessOptions& options, FILE* messages, FILE* trace, const SymbolTable* symbols);

// Writes the output of kind (OUTPUT_MESSAGES to OUTPUT_COVERAGE) after the run. False when a write
// failed.
bool writeDebugOutput(OutputKind kind, FILE* file, const std::string& romPath);

// Debug messages found in the run so far; -1 when they are not looked for.
int64_t debugMessageCount();
