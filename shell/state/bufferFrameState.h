// Save states of the programs without a window, whose picture lives in bufferFrame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/state/saveState.h"

// The machine with bufferFrame (shell/run/bufferFrame.h), for the programs without a window:
// saveState encodes both; loadState decodes and, only when everything checks, puts the machine
// back, the presented picture into bufferFrame.presented and surfaceFill into its surface.
// framesPresented is the caller's own count and is left alone.
std::vector<uint8_t> saveState(const RomIdentity& rom);
bool loadState(const uint8_t* data, size_t size, const RomIdentity& rom, std::string& error);
