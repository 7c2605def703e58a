// The file chooser and the "Error loading rom" notice, as each platform provides them.
#pragma once

#include <cstddef>

// Size of the path buffer the chooser writes into: at most 255 characters and the zero.
constexpr size_t PATH_BUFFER_SIZE = 256;

enum ChooserResult {
    CHOOSER_CHOSEN,     // path holds the chosen file (which need not exist)
    CHOOSER_CANCELLED,  // the user cancelled: path is empty
    CHOOSER_FAILED,     // no chooser could be shown, or the path was too long: path is empty and
                        // the reason has been printed on standard error
};

// Shows the modal ROM file chooser, opening in the current folder with the filters
// "gameboy rom files" (*.gb, selected) and "all files" (*.*), and writes the chosen path into
// path (PATH_BUFFER_SIZE bytes, zero-filled by the caller).
ChooserResult chooseRomFile(char* path);

// Shows text in a modal notice and returns once the user has dismissed it. Returns 0 when no
// notice could be shown at all (the reason has been printed on standard error), else 1.
int showNotice(const char* text);
