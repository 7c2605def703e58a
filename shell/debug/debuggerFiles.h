// The files the debugger's screenshot, save and load commands write and read, for both programs:
// the presented picture as a PNG and the machine as a save state of the ROM being debugged, each
// written through the one output writer and never onto the ROM (under any name).
#pragma once

#include <string>

// Points the debugger's file commands (debugger.files) at these; romPath names the ROM being
// debugged, read when a command runs (it may change between commands), and must outlive the
// debugger.
void useDebuggerFiles(const std::string* romPath);
