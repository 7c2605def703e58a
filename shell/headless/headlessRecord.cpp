// The animated GIF of --record, through giflib. The GIF's 256-colour table is the window's palette,
// so pixel values are written as they are, without loss.
#include "shell/headless/headlessRecord.h"

#include <gif_lib.h>

#include <algorithm>
#include <climits>

#include "shell/files/pngFile.h"
#include "shell/run/frameRate.h"
#include "video/video.h"

namespace {

int writeToFile(GifFileType* gif, const GifByteType* bytes, int length) {
    FILE* file = static_cast<FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(length), file));
}

// Loop forever: the NETSCAPE2.0 application extension with a loop count of 0.
bool putLoopForever(GifFileType* gif) {
    const GifByteType name[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof name, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
}

}  // namespace

int64_t gifTime(int64_t passes) {
    // 100 / (GAME_BOY_CLOCK_HZ / CLOCKS_PER_FRAME) hundredths per pass, rounded to the nearest
    // hundredth.
    return (passes * CLOCKS_PER_FRAME * 100 + GAME_BOY_CLOCK_HZ / 2) / GAME_BOY_CLOCK_HZ;
}

bool startGifRecording(FILE* file, int scale, GifRecording& recording) {
    int error = 0;
    recording = GifRecording{};
    recording.scale = scale;
    recording.previous.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, 0);
    recording.line.resize(static_cast<size_t>(SCREEN_WIDTH) * static_cast<size_t>(scale));
    recording.gif = EGifOpen(file, writeToFile, &error);
    if (recording.gif == nullptr) {
        return false;
    }
    GifColorType colours[256];
    for (int value = 0; value < 256; ++value) {
        Rgb rgb = paletteColour(static_cast<uint8_t>(value));
        colours[value] = GifColorType{rgb.r, rgb.g, rgb.b};
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (map == nullptr) {
        return false;
    }
    // The delays and the loop need GIF89a, which a streamed file must ask for before its header.
    EGifSetGifVersion(recording.gif, true);
    bool written =
        EGifPutScreenDesc(recording.gif, SCREEN_WIDTH * scale, SCREEN_HEIGHT * scale, 8, 0, map) == GIF_OK &&
        putLoopForever(recording.gif);
    GifFreeMapObject(map);
    return written;
}

bool addGifFrame(GifRecording& recording, const uint8_t* frame, int64_t passes) {
    GifFileType* gif = recording.gif;
    const int scale = recording.scale;
    // Only the rectangle that changed since the last frame is written; the rest stays on screen.
    // The first frame is written whole (the screen starts with no picture), an unchanged one as
    // its first pixel.
    int left = SCREEN_WIDTH, top = SCREEN_HEIGHT, right = -1, bottom = -1;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            size_t i = static_cast<size_t>(y * SCREEN_WIDTH + x);
            if (recording.lastPass == 0 || frame[i] != recording.previous[i]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        left = right = top = bottom = 0;
    }

    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime =
        static_cast<int>(std::min<int64_t>(gifTime(passes) - gifTime(recording.lastPass), 65535));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) != GIF_OK) {
        return false;
    }
    int width = right - left + 1;
    if (EGifPutImageDesc(gif, left * scale, top * scale, width * scale, (bottom - top + 1) * scale, false,
                         nullptr) != GIF_OK) {
        return false;
    }
    for (int y = top; y <= bottom; ++y) {
        const uint8_t* row = frame + y * SCREEN_WIDTH;
        GifPixelType* out = recording.line.data();
        for (int x = left; x <= right; ++x) {
            std::fill(out, out + scale, row[x]);
            out += scale;
        }
        for (int copy = 0; copy < scale; ++copy) {
            if (EGifPutLine(gif, recording.line.data(), width * scale) != GIF_OK) {
                return false;
            }
        }
    }
    std::copy(frame, frame + recording.previous.size(), recording.previous.begin());
    recording.lastPass = passes;
    return true;
}

bool finishGifRecording(GifRecording& recording) {
    int error = 0;
    bool written = EGifCloseFile(recording.gif, &error) == GIF_OK;
    recording.gif = nullptr;
    return written;
}
