// pelmora-headless's debugging tools: debug messages, the trace, the profile and coverage, set up
// from the options before the run and written after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "shell/condition/symbols.h"
#include "shell/headless/headlessOptions.h"
#include "shell/run/pass.h"

// Turns on the tools the options ask for: messages into messages (null: off), the trace into trace
// (null: off), the profile and coverage when their outputs are asked for. symbols may be null.
// Call after the conditions have set the instruction watch.
void startDebugTools(const HeadlessOptions& options, FILE* messages, FILE* trace, const SymbolTable* symbols);

// Writes the output of kind (OUTPUT_MESSAGES to OUTPUT_COVERAGE) after the run. False when a write
// failed.
bool writeDebugOutput(OutputKind kind, FILE* file, const std::string& romPath);

// After each pass of the run (not the debugger's).
void debugToolsPassEnded();

// Debug messages found in the run so far; -1 when they are not looked for.
int64_t debugMessageCount();

// --debug: the breakpoints and watchpoints of the command line taken (false with error when one
// is malformed), symbols may be null. Call before the run, after startDebugTools.
bool startDebugger(const HeadlessOptions& options, const SymbolTable* symbols, std::string& error);

// The run under the debugger: stops before the first instruction, then reads commands from
// standard input (with line editing on a terminal) and runs passes as they ask, taking the input
// script's events one a pass, until quit, the end of standard input or --frames passes (when
// given). Returns the passes run.
int64_t runDebugSession(const HeadlessOptions& options, const PassHost& passHost,
                        std::vector<ScriptEvent>& queue, const std::string& romPath);
