// The window icon, drawn from the shapes of data/pelmora.svg.
#include "shell/desktop/icon.h"

#include <SDL.h>

namespace {

struct Shape {
    bool circle;
    double x, y, width, height;  // a rectangle; a circle's centre is (x, y) and its radius width
    double corner;               // a rectangle's corner radius
    uint32_t colour;             // 0xAARRGGBB
};

// data/pelmora.svg in order, the body's 2-pixel stroke as a rectangle 1 pixel larger all round
// under the fill. Keep the two in step.
constexpr Shape SHAPES[] = {
    {false, 11, 2, 42, 60, 6, 0xFF5A5650},   // body stroke
    {false, 13, 4, 38, 56, 4, 0xFFC9C4BC},   // body
    {false, 17, 8, 30, 24, 2, 0xFF4A4A58},   // screen frame
    {false, 21, 11, 22, 18, 0, 0xFF9BBC0F},  // screen
    {false, 24, 14, 6, 6, 0, 0xFF306230},   {false, 32, 20, 8, 6, 0, 0xFF0F380F},
    {false, 19, 42, 12, 4, 0, 0xFF2B2B2B},                                         // cross pad
    {false, 23, 38, 4, 12, 0, 0xFF2B2B2B},  {true, 42, 41, 3, 0, 0, 0xFF8B1E4A},   // buttons
    {true, 36, 46, 3, 0, 0, 0xFF8B1E4A},    {false, 25, 54, 5, 2, 1, 0xFF7A766F},  // Select and Start
    {false, 33, 54, 5, 2, 1, 0xFF7A766F},
};

bool covers(const Shape& shape, double px, double py) {
    if (shape.circle) {
        const double dx = px - shape.x;
        const double dy = py - shape.y;
        return dx * dx + dy * dy <= shape.width * shape.width;
    }
    if (px < shape.x || px > shape.x + shape.width || py < shape.y || py > shape.y + shape.height) {
        return false;
    }
    // Rounded corners: outside the circle of each corner's square.
    const double r = shape.corner;
    const double cx =
        px < shape.x + r ? shape.x + r : (px > shape.x + shape.width - r ? shape.x + shape.width - r : px);
    const double cy =
        py < shape.y + r ? shape.y + r : (py > shape.y + shape.height - r ? shape.y + shape.height - r : py);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
}

}  // namespace

std::vector<uint32_t> iconPixels() {
    std::vector<uint32_t> pixels(static_cast<size_t>(ICON_SIZE * ICON_SIZE), 0);
    for (int32_t y = 0; y < ICON_SIZE; ++y) {
        for (int32_t x = 0; x < ICON_SIZE; ++x) {
            for (const Shape& shape : SHAPES) {
                if (covers(shape, x + 0.5, y + 0.5)) {
                    pixels[static_cast<size_t>(y * ICON_SIZE + x)] = shape.colour;
                }
            }
        }
    }
    return pixels;
}

void setWindowIcon() {
    std::vector<uint32_t> pixels = iconPixels();
    SDL_Surface* icon = SDL_CreateRGBSurfaceFrom(pixels.data(), ICON_SIZE, ICON_SIZE, 32, ICON_SIZE * 4,
                                                 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (icon != nullptr) {
        SDL_WM_SetIcon(icon, nullptr);  // SDL keeps its own copy
        SDL_FreeSurface(icon);
    }
}
