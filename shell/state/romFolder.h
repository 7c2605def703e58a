// Where Pelmora keeps what belongs to one ROM: its save state slots and its battery file, in a
// folder of its own under the XDG data folder. Nothing in here prints or exits.
#pragma once

#include <string>

#include "shell/state/saveState.h"

constexpr int SLOT_COUNT = 9;  // slots 1 to 9

// $XDG_DATA_HOME/pelmora/states when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/pelmora/states; empty when neither can be had.
std::string statesFolder();

// The folder name of one ROM: its title (letters, digits, '.', '-' and '_' kept, anything else
// '_'; "untitled" when empty) and the first 16 hex digits of its SHA-256, so two ROMs with the
// same title never share a folder.
std::string romFolderName(const RomIdentity& rom);

// Inside the ROM's folder.
std::string slotFileName(int slot);  // "slot3.png"
constexpr const char* BATTERY_FILE_NAME = "battery.sav";

// Makes folder and every folder above it that is missing. Returns false with the reason in error.
bool makeFolders(const std::string& folder, std::string& error);
