// The output files of pelmora-headless.
#include "shell/headless/headlessOutput.h"

#include <png.h>

#include <cinttypes>

#include "machine/machine.h"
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

// libpng reports errors by a long jump; nothing that needs unwinding lives across it.
bool writePngRows(FILE* file, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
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
    png_set_IHDR(png, info, SCREEN_WIDTH, SCREEN_HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(FILE* file, const uint8_t* frame) {
    static_assert(SCREEN_WIDTH == 160 && SCREEN_HEIGHT == 144, "frame size");
    uint8_t rgb[SCREEN_HEIGHT][SCREEN_WIDTH * 3];
    png_bytep rows[SCREEN_HEIGHT];
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            Rgb colour = paletteColour(frame[y * SCREEN_WIDTH + x]);
            rgb[y][x * 3] = colour.r;
            rgb[y][x * 3 + 1] = colour.g;
            rgb[y][x * 3 + 2] = colour.b;
        }
        rows[y] = rgb[y];
    }
    return writePngRows(file, rows);
}

bool writePgm(FILE* file, const uint8_t* frame) {
    std::fprintf(file, "P5\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
    size_t size = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
    return std::fwrite(frame, 1, size, file) == size && !std::ferror(file);
}

bool writeStateJson(FILE* file, int64_t framesPresented) {
    const Machine& m = machine;
    std::fprintf(file,
                 "{\"A\": %d, \"B\": %d, \"C\": %d, \"D\": %d, \"E\": %d, \"H\": %d, \"L\": %d, "
                 "\"PC\": %d, \"SP\": %d, "
                 "\"flagZ\": %d, \"flagN\": %d, \"flagH\": %d, \"flagC\": %d, \"ime\": %d, "
                 "\"cycles\": %d, \"romSizeKB\": %d, "
                 "\"directionLatch\": %d, \"buttonLatch\": %d, "
                 "\"vblankLineBudget\": %d, \"hblankBudget\": %d, \"oamScanBudget\": %d, "
                 "\"transferBudget\": %d, \"framesPresented\": %" PRId64 "}\n",
                 m.A, m.B, m.C, m.D, m.E, m.H, m.L, m.PC, m.SP, m.flagZ, m.flagN, m.flagH, m.flagC, m.ime,
                 m.cycles, m.romSizeKB, m.directionLatch, m.buttonLatch, m.vblankLineBudget, m.hblankBudget,
                 m.oamScanBudget, m.transferBudget, framesPresented);
    return !std::ferror(file);
}

bool writeMemoryImage(FILE* file) {
    return std::fwrite(machine.memory, 1, IMAGE_SIZE, file) == IMAGE_SIZE;
}
