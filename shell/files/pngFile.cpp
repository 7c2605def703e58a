// The presented picture as an RGB PNG in the window's colours.
#include "shell/files/pngFile.h"

#include <png.h>

#include <vector>

#include "video/video.h"

Rgb paletteColour(uint8_t value) {
    unsigned red = (value >> 5) & 7;
    unsigned green = (value >> 2) & 7;
    unsigned blue = value & 3;
    return Rgb{static_cast<uint8_t>((red << 5) | (red << 2) | (red >> 1)),
               static_cast<uint8_t>((green << 5) | (green << 2) | (green >> 1)),
               static_cast<uint8_t>(blue * 0x55)};
}

namespace {

// libpng's own error and warning lines are left out: the caller says in one message of its own
// that writing failed.
void pngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngWarned(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: the row buffer is owned by the caller, so nothing that
// needs unwinding lives across it.
bool writePngRows(FILE* file, const uint8_t* frame, int pitch, int scale, const uint8_t* marked,
                  png_bytep row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(SCREEN_WIDTH * scale),
                 static_cast<png_uint_32>(SCREEN_HEIGHT * scale), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const uint8_t* source = frame + y * pitch;
        png_bytep out = row;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            bool isMarked = marked != nullptr && marked[y * SCREEN_WIDTH + x] != 0;
            Rgb colour = isMarked ? MARKED_COLOUR : paletteColour(source[x]);
            for (int copy = 0; copy < scale; ++copy) {
                *out++ = colour.r;
                *out++ = colour.g;
                *out++ = colour.b;
            }
        }
        for (int copy = 0; copy < scale; ++copy) {
            png_write_row(png, row);
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(FILE* file, const uint8_t* frame, int pitch, int scale, const uint8_t* marked) {
    if (scale < 1 || scale > PICTURE_MAX_SCALE) {
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(SCREEN_WIDTH) * 3 * static_cast<size_t>(scale));
    return writePngRows(file, frame, pitch, scale, marked, row.data());
}
