// Reading --expect's reference picture and comparing the presented frame with it.
#include "shell/headless/headlessCompare.h"

#include <png.h>

#include <cctype>
#include <cstring>

#include "shell/files/pngFile.h"
#include "shell/headless/headlessOptions.h"
#include "video/video.h"

namespace {

// Turns a reference file, PNG or binary PGM, into one packed 0xRRGGBB value per frame pixel, then
// checks a presented frame against those values. The first eight bytes choose the reader: libpng
// is told they are gone already, the PGM reader gets most of them back through ByteReader, so the
// input is read forward once and may be a pipe. Both readers fill picture.colour, and
// comparePicture sends the frame through the same palette, so colours are compared and not pixel
// values. Failures return false with a phrase in error for the caller to complete.
constexpr size_t FRAME_PIXELS = static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
const png_byte PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

int32_t packed(Rgb colour) {
    return colour.r << 16 | colour.g << 8 | colour.b;
}

// The bytes of a file after its first few, which were read already to tell the format.
struct ByteReader {
    FILE* file;
    const png_byte* pending;
    size_t pendingCount;

    // Gives 0 to 255 for a byte, as png_byte is unsigned, so a 0xFF byte cannot be taken for EOF.
    int next() {
        if (pendingCount > 0) {
            --pendingCount;
            return *pending++;
        }
        return std::fgetc(file);
    }
};

// One header field of a PGM: skips whitespace and # comments, then reads a decimal number of at
// most 9 digits. Returns -1 when there is none.
int32_t pgmNumber(ByteReader& file) {
    int c = file.next();
    while (c == '#' || (c != EOF && std::isspace(c) != 0)) {
        if (c == '#') {
            while (c != EOF && c != '\n') {
                c = file.next();
            }
        }
        c = file.next();
    }
    int32_t number = 0;
    int digits = 0;
    // Nine digits stay within int32_t. A tenth is left in c, is not whitespace, and so makes the
    // field fail below.
    while (c >= '0' && c <= '9' && digits < 9) {
        number = number * 10 + (c - '0');
        ++digits;
        c = file.next();
    }
    // The byte after the number must be whitespace (it ends the header after maxval).
    if (digits == 0 || c == EOF || std::isspace(c) == 0) {
        return -1;
    }
    // Just one byte after the number has been consumed, so after maxval the next byte is the first
    // pixel, even if it looks like whitespace.
    return number;
}

bool readPgm(ByteReader& file, ExpectedPicture& picture, std::string& error) {
    int32_t width = pgmNumber(file);
    int32_t height = pgmNumber(file);
    int32_t maxval = pgmNumber(file);
    // Tested before the size so that the size message never shows a -1.
    if (width < 0 || height < 0 || maxval < 0) {
        error = "a PGM with a broken header";
        return false;
    }
    if (width != SCREEN_WIDTH || height != SCREEN_HEIGHT || maxval != 255) {
        error = "a PGM of " + std::to_string(width) + " x " + std::to_string(height) + " with maxval " +
                std::to_string(maxval) + ", not 160 x 144 with maxval 255";
        return false;
    }
    std::vector<uint8_t> values(FRAME_PIXELS);
    size_t got = 0;
    // Pending bytes come before the file's own position, so they are used up before fread takes
    // over.
    while (got < values.size() && file.pendingCount > 0) {
        values[got++] = static_cast<uint8_t>(file.next());
    }
    got += std::fread(values.data() + got, 1, values.size() - got, file.file);
    if (got != values.size()) {
        error = "a PGM cut short";
        return false;
    }
    if (file.next() != EOF) {
        error = "a PGM with bytes after the picture";
        return false;
    }
    picture.colour.resize(FRAME_PIXELS);
    for (size_t i = 0; i < FRAME_PIXELS; ++i) {
        // The PGM holds frame pixel values, not grey levels, so each goes through the palette.
        picture.colour[i] = packed(paletteColour(values[i]));
    }
    return true;
}

// libpng's errors become the reason given to the user instead of a line of libpng's own.
void pngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) =
        std::string("a PNG that cannot be read (") + message + ")";
    // An error handler of libpng must not return. This lands at the setjmp in readPngRows, with
    // the message already stored.
    png_longjmp(png, 1);
}

// Left empty because libpng would otherwise print its warnings on standard error.
void pngWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: everything that needs unwinding belongs to the caller.
bool readPngRows(png_structp png, png_infop info, FILE* file, ExpectedPicture& picture,
                 std::vector<png_byte>& row, std::string& error) {
    // Zero on the first pass through; pngError comes back here with 1 from a libpng call below.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // A 480 x 432 picture gives scale 3, and 3 * 160 and 3 * 144 match. A width of 500 also gives
    // 3 but is refused, as 3 * 160 is 480.
    png_uint_32 scale = width / SCREEN_WIDTH;
    if (scale < 1 || scale > PICTURE_MAX_SCALE || width != scale * SCREEN_WIDTH ||
        height != scale * SCREEN_HEIGHT) {
        error = "a PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                ", not 160 x 144 or a whole multiple of it up to " + std::to_string(PICTURE_MAX_SCALE);
        return false;
    }
    // The loop below reads each row once, in final order, which interlaced data does not offer.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        error = "an interlaced PNG (write it without interlacing)";
        return false;
    }
    // Any colour type becomes 8-bit RGB; an alpha channel is ignored.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    // Keeps png_read_row within the row buffer, which is sized for three bytes a pixel.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 3) {
        error = "a PNG that does not become 8-bit RGB";
        return false;
    }
    row.resize(static_cast<size_t>(width) * 3);
    picture.colour.assign(FRAME_PIXELS, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        // The division comes first: at scale 3, y 7 is frame row 2, offset 320, and x 10 adds 3,
        // giving index 323.
        size_t frameRow = y / scale * SCREEN_WIDTH;
        for (png_uint_32 x = 0; x < width; ++x) {
            const png_byte* p = &row[x * 3];
            int32_t colour = p[0] << 16 | p[1] << 8 | p[2];
            int32_t& expected = picture.colour[frameRow + x / scale];
            bool blockStart = y % scale == 0 && x % scale == 0;
            if (blockStart) {
                expected = colour;
            } else if (expected != colour) {
                // Stays mixed for the rest of the block: no colour is negative, so each later
                // pixel differs from it too.
                expected = MIXED_BLOCK;
            }
        }
    }
    // Reads on to the end of the PNG, so a file damaged after its last row still fails.
    png_read_end(png, nullptr);
    return true;
}

bool readPng(FILE* file, ExpectedPicture& picture, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
    if (png == nullptr) {
        error = "a PNG that cannot be read (out of memory)";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "a PNG that cannot be read (out of memory)";
        return false;
    }
    // Owned outside the function that the long jump leaves, so it is freed after an error too.
    std::vector<png_byte> row;
    bool read = readPngRows(png, info, file, picture, row, error);
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

}  // namespace

bool readExpectedPicture(FILE* file, ExpectedPicture& picture, std::string& error) {
    picture.colour.clear();
    png_byte start[8] = {};
    size_t got = std::fread(start, 1, sizeof start, file);
    if (got == sizeof start && std::memcmp(start, PNG_SIGNATURE, sizeof start) == 0) {
        return readPng(file, picture, error);
    }
    if (got >= 3 && start[0] == 'P' && start[1] == '5' && std::isspace(start[2]) != 0) {
        // Drops only "P5". Of eight bytes read six are pending, beginning with the whitespace that
        // pgmNumber skips.
        ByteReader reader = {file, start + 2, got - 2};
        return readPgm(reader, picture, error);
    }
    error = "neither a PNG nor a binary PGM (P5)";
    return false;
}

// The picture must come from a successful readExpectedPicture: its colours are indexed without a
// size check.
PictureDifference comparePicture(const uint8_t* frame, const ExpectedPicture& picture) {
    PictureDifference difference;
    difference.marked.assign(FRAME_PIXELS, 0);
    for (size_t i = 0; i < FRAME_PIXELS; ++i) {
        if (packed(paletteColour(frame[i])) != picture.colour[i]) {
            difference.marked[i] = 1;
            // Only the first difference finds the count at 0. Index 325 gives x 5, y 2.
            if (difference.count++ == 0) {
                difference.firstX = static_cast<int32_t>(i % SCREEN_WIDTH);
                difference.firstY = static_cast<int32_t>(i / SCREEN_WIDTH);
            }
        }
    }
    return difference;
}
