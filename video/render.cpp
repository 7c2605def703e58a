// The background, sprite and window renderers. (Being written.)
#include "machine/machine.h"
#include "video/video.h"

FrameTarget frameTarget = {nullptr, 0};

void renderBackground() {}
void renderSprites() {}
void renderWindow() {}
void plotPixel(uint32_t x, uint32_t y, uint8_t value) {
    if (x < 160 && y < 144) {
        frameTarget.pixels[y * static_cast<uint32_t>(frameTarget.pitch) + x] = value;
    }
}
