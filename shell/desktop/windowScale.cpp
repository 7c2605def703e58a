// The window's size from the screen's.
#include "shell/desktop/windowScale.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "video/video.h"

namespace {

constexpr int32_t MAX_SCALE = 16;

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

int32_t chooseWindowScale(int32_t screenWidth, int32_t screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) {
        return UNKNOWN_SCREEN_SCALE;
    }
    // Multiplying comes first because 3 / 4 alone is 0 in whole numbers. For 1920 x 1080, width
    // gives 1440 / 160 = 9 and height 810 / 144 = 5, so the scale is 5.
    const int32_t fitsWidth = screenWidth * 3 / 4 / SCREEN_WIDTH;
    const int32_t fitsHeight = screenHeight * 3 / 4 / SCREEN_HEIGHT;
    return std::clamp(std::min(fitsWidth, fitsHeight), 2, MAX_SCALE);
}

void setScaleMethod() {
    if (!isSet("SDL12COMPAT_SCALE_METHOD")) {
        // The overwrite flag must be 1: an empty value counts as not set, and 0 would leave it in
        // place.
        setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 1);
    }
}

void setWindowScaling() {
    if (isSet("SDL12COMPAT_WINDOW_SCALING")) {
        return;
    }
    // Before the first video mode is set, SDL reports the desktop's own size.
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    const int32_t scale =
        info != nullptr ? chooseWindowScale(info->current_w, info->current_h) : UNKNOWN_SCREEN_SCALE;
    char value[16];
    std::snprintf(value, sizeof value, "%d", static_cast<int>(scale));
    setenv("SDL12COMPAT_WINDOW_SCALING", value, 1);
}

int32_t windowScale() {
    const char* value = std::getenv("SDL12COMPAT_WINDOW_SCALING");
    if (value == nullptr) {
        return 1;
    }
    const double scale = std::strtod(value, nullptr);
    // Written as a negation so that NaN is caught too, along with the 0 strtod returns for text.
    if (!(scale >= 1)) {
        return 1;
    }
    // Compared before the cast, since converting a double too large for int32_t is undefined.
    return scale >= MAX_SCALE ? MAX_SCALE : static_cast<int32_t>(scale);
}
