// The file chooser, the "Error loading rom" notice and the termination signals, as each platform
// provides them.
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

// Shows the modal ROM file chooser, titled "Open", with the filters "gameboy rom files" (.gb in
// any letter case, selected) and "all files" (every file), and writes the chosen path into path
// (PATH_BUFFER_SIZE bytes, zero-filled by the caller). It opens in folder, or in the current
// folder when folder is null or empty.
ChooserResult chooseRomFile(char* path, const char* folder);

// Shows text in a modal notice and returns once the user has dismissed it. Returns 0 when no
// notice could be shown at all (the reason has been printed on standard error), else 1.
int showNotice(const char* text);

// Termination signals (SIGTERM, SIGINT, SIGHUP) end the program with status 0 at any moment,
// through the exit handlers. While the chooser or the notice is open they are caught here: the
// child is ended and reaped, then the process exits. While the game runs, SDL turns SIGTERM and
// SIGINT into its quit event, and SIGHUP is passed on as SIGTERM. A signal ignored when the
// program started (nohup) stays ignored.
//
// holdTerminationSignals blocks them during start-up, until SDL's handlers are in place: one
// that arrives meanwhile waits and is acted on as soon as it can be.
void holdTerminationSignals();
// Puts the SIGHUP relay in place and lets the signals through to SDL's handlers: the game runs.
void releaseTerminationSignals();

// Once the window is open: when the connection to the X display is lost (the server ends, the
// session drops), beforeExit runs (the battery RAM is written), one line says so on standard
// error and the process ends at once with status 1. Nothing shuts SDL down on the way out: it
// would wait on the dead connection for ever. Does nothing when SDL does not run on X11.
void watchDisplayConnection(void (*beforeExit)());

// While the chooser or the notice is open, redraw is called about five times a second (from the
// waiting loop, on this thread), so the window keeps showing its picture instead of what the
// dialog left over it. Null: nothing is called.
void redrawWhileWaiting(void (*redraw)());
