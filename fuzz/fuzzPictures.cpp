// Fuzz target: pictures written through the one output writer, as --screenshot and --diff write a
// PNG and --record a GIF, then read back with libpng and giflib: every pixel must come back as it
// was drawn. The input's first bytes choose the scale, the frame count and the marked pixels; the
// rest are pixel values, repeated to fill each frame. A difference aborts.
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/files/outputFile.h"
#include "shell/files/pngFile.h"
#include "shell/headless/headlessRecord.h"
#include "video/video.h"

namespace {

constexpr int PIXELS = SCREEN_WIDTH * SCREEN_HEIGHT;
// Set once in LLVMFuzzerInitialize and then shared by each run; every input writes the same two
// file names in it.
std::string folder;

// The files go first because rmdir removes only an empty directory. A file that was not written
// makes unlink fail, which is ignored.
void removeFolder() {
    unlink((folder + "/p.png").c_str());
    unlink((folder + "/r.gif").c_str());
    rmdir(folder.c_str());
}

// Reads the PNG back with libpng's simplified API and compares it pixel by pixel with the frame
// enlarged by scale. A null marked means no pixel is marked.
void checkPng(const std::string& path, const uint8_t* frame, const uint8_t* marked, int scale) {
    png_image image;
    // libpng wants the struct zeroed and its version set before the read begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        std::abort();
    }
    // Chosen after the header is read: libpng converts whatever the file stores to three bytes a
    // pixel, which the buffer size and the index into rgb rely on.
    image.format = PNG_FORMAT_RGB;
    const int width = SCREEN_WIDTH * scale;
    const int height = SCREEN_HEIGHT * scale;
    if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height) {
        std::abort();
    }
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        std::abort();
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each frame pixel covers a scale by scale square: at scale 3, x = 7 and y = 4 fall on
            // column 2 of row 1, so at is SCREEN_WIDTH + 2.
            const int at = (y / scale) * SCREEN_WIDTH + x / scale;
            const Rgb want = marked != nullptr && marked[at] != 0 ? MARKED_COLOUR : paletteColour(frame[at]);
            const uint8_t* got = &rgb[static_cast<size_t>(y * width + x) * 3];
            if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
                std::abort();
            }
        }
    }
}

// The recording's canvas after its last image, each frame painted over the one before.
void checkGif(const std::string& path, const uint8_t* first, const uint8_t* last, int scale) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        std::abort();
    }
    const int width = SCREEN_WIDTH * scale;
    if (gif->SWidth != width || gif->SHeight != SCREEN_HEIGHT * scale) {
        std::abort();
    }
    // The canvas holds colour indices, not colours, so each index in the GIF must equal the
    // frame's pixel value.
    std::vector<uint8_t> canvas(static_cast<size_t>(width * gif->SHeight), 0);
    for (int n = 0; n < gif->ImageCount; ++n) {
        const SavedImage& image = gif->SavedImages[n];
        const GifImageDesc& d = image.ImageDesc;
        // Keeps the row copies below inside the canvas.
        if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > width || d.Top + d.Height > gif->SHeight) {
            std::abort();
        }
        for (int y = 0; y < d.Height; ++y) {
            // An image may cover only part of the screen; the pixels outside it keep what earlier
            // images painted.
            std::memcpy(&canvas[static_cast<size_t>((d.Top + y) * width + d.Left)],
                        &image.RasterBits[y * d.Width], static_cast<size_t>(d.Width));
        }
        // Only the first and last canvases are compared; images between them are just painted. A
        // lone image counts as the first.
        const uint8_t* want = n == 0 ? first : n == gif->ImageCount - 1 ? last : nullptr;
        for (int y = 0; want != nullptr && y < gif->SHeight; ++y) {
            for (int x = 0; x < width; ++x) {
                if (canvas[static_cast<size_t>(y * width + x)] !=
                    want[(y / scale) * SCREEN_WIDTH + x / scale]) {
                    std::abort();
                }
            }
        }
    }
    DGifCloseFile(gif, &error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/pelmora-fuzz-pictures-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    folder = pattern;
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t header = 3;
    // At least one pixel byte must follow the header, since count is the divisor of the remainders
    // below.
    if (size <= header) {
        return 0;
    }
    const int scale = 1 + data[0] % 3;
    const int frames = 1 + data[1] % 4;
    const bool marking = (data[2] & 1) != 0;
    const uint8_t* values = data + header;
    const size_t count = size - header;
    std::vector<std::vector<uint8_t>> pictures(static_cast<size_t>(frames), std::vector<uint8_t>(PIXELS));
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < PIXELS; ++i) {
            // Each frame starts 7919 bytes further on, wrapping round: with a count of 10, frame 1
            // starts at value 9. With a count of 1 all frames are alike.
            pictures[static_cast<size_t>(f)][static_cast<size_t>(i)] =
                values[(static_cast<size_t>(i) + static_cast<size_t>(f) * 7919) % count];
        }
    }
    std::vector<uint8_t> marked(PIXELS);
    for (int i = 0; i < PIXELS; ++i) {
        // The mark is the low bit of the same byte that gives the first picture its pixel, so odd
        // values are the marked ones.
        marked[static_cast<size_t>(i)] = values[static_cast<size_t>(i) % count] & 1;
    }

    std::string error;
    const std::string png = folder + "/p.png";
    const uint8_t* first = pictures[0].data();
    if (!writeOutputFile(
            png,
            [&](FILE* file) {
                return writePng(file, first, SCREEN_WIDTH, scale, marking ? marked.data() : nullptr);
            },
            error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", png.c_str(), error.c_str());
        std::abort();
    }
    checkPng(png, first, marking ? marked.data() : nullptr, scale);

    const std::string gif = folder + "/r.gif";
    GifRecording recording;
    const bool written = writeOutputFile(
        gif,
        [&](FILE* file) {
            bool ok = startGifRecording(file, scale, recording);
            for (int f = 0; ok && f < frames; ++f) {
                ok = addGifFrame(recording, pictures[static_cast<size_t>(f)].data(), f + 1);
            }
            // finishGifRecording stands first so that it runs even when a frame failed; ok then
            // still makes the write fail.
            return finishGifRecording(recording) && ok;
        },
        error);
    if (!written) {
        std::fprintf(stderr, "cannot write %s: %s\n", gif.c_str(), error.c_str());
        std::abort();
    }
    checkGif(gif, first, pictures.back().data(), scale);
    return 0;
}
