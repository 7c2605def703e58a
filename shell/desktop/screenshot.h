// The screenshot key: the picture on show written as a PNG into the user's pictures folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// The file name for a screenshot taken at local time `when` of the ROM titled title (the header's
// title bytes, up to the first zero): "TITLE-YYYYMMDD-HHMMSS.png", then "-2", "-3"... before
// ".png" for attempt 2, 3... Letters and digits are kept; every run of other bytes becomes one
// "_", none at either end; an empty title becomes "pelmora".
std::string screenshotName(const std::string& title, const std::tm& when, int attempt);

// The user's pictures folder: $XDG_PICTURES_DIR, else XDG_PICTURES_DIR in user-dirs.dirs under
// $XDG_CONFIG_HOME (or ~/.config), when that folder exists; else $HOME. Empty when none is known.
std::string picturesFolder();

// The ROM title from the header bytes 0x134-0x13E of the image.
std::string romTitle();

// Writes frame (160 x 144 pixel values, rows pitch bytes apart) at the given scale as a new PNG
// in the pictures folder, through a temporary file that is linked into place only when complete,
// so no existing file is ever replaced. Says where on standard error, or why it failed; returns
// the path written, empty on failure.
std::string saveScreenshot(const uint8_t* frame, int pitch, int scale);
