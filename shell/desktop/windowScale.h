// The window's size: a whole-number scale of the 160 x 144 picture chosen from the screen unless
// the user gave one (--scale, or SDL12COMPAT_WINDOW_SCALING). The variable carries the choice to
// initVideo, which takes it away again before the window opens: the picture is scaled by
// pelmora itself, never a second time by the library.
#pragma once

#include <cstdint>

// Used when the screen size cannot be learned.
constexpr int32_t UNKNOWN_SCREEN_SCALE = 3;

// The largest whole-number scale whose window fits in three quarters of the screen's width and
// height (room for panels and the title bar), at least 2 and at most 16; UNKNOWN_SCREEN_SCALE
// when width or height is not positive.
int32_t chooseWindowScale(int32_t screenWidth, int32_t screenHeight);

// Before SDL_Init: sharp pixels (SDL12COMPAT_SCALE_METHOD=nearest) unless the user chose a method.
void setScaleMethod();

// After SDL_Init, before the window opens: SDL12COMPAT_WINDOW_SCALING from the screen size SDL
// reports, unless the user set it. An empty value counts as not set.
void setWindowScaling();

// The whole-number scale the window shows the picture at: SDL12COMPAT_WINDOW_SCALING rounded
// down, 1 when it is not set or not a number, at most 16.
int32_t windowScale();
