/* Reads the frame count that counter.gb (desktop_play_test.sh) draws in the top row of tiles of
   the window: tile i is black for bit 15-i of the count. With SECONDS, reads it again that much
   later and prints both counts, the time between the two reads and the rate in frames per second.
   Usage: frameCount WINDOW_ID [SECONDS]; DISPLAY names the server. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The count shown, or -1 when the window cannot be read. The time of the read goes to *when. */
static long readCount(Display* display, Window window, double* when) {
    XWindowAttributes attributes;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
        return -1;
    }
    /* The picture is centred: the scale is the window's (or the screen's) whole-number fit. */
    int scale =
        attributes.width / 160 < attributes.height / 144 ? attributes.width / 160 : attributes.height / 144;
    if (scale < 1) {
        return -1;
    }
    int left = x + (attributes.width - 160 * scale) / 2;
    int top = y + (attributes.height - 144 * scale) / 2;
    XImage* row = XGetImage(display, attributes.root, left, top + 4 * scale, (unsigned)(128 * scale), 1,
                            AllPlanes, ZPixmap);
    *when = now();
    if (row == NULL) {
        return -1;
    }
    long count = 0;
    for (int bit = 0; bit < 16; ++bit) {
        unsigned long pixel = XGetPixel(row, (8 * bit + 4) * scale, 0);
        count = count * 2 + ((pixel & 0xFFFFFF) == 0);
    }
    XDestroyImage(row);
    return count;
}

/* The picture on show lags the frames run by however long the X server takes to show it, which
   swings under load. Reads over 150 ms and keeps the read that lags least: the one with the largest
   count for its time, time weighed at the Game Boy's 59.7275 frames per second (the rate measured
   is near that, or the check it serves fails anyway). */
static long readLeastLagging(Display* display, Window window, double* when) {
    long best = -1;
    double bestScore = 0;
    for (int read = 0; read < 15; ++read) {
        double at = 0;
        long count = readCount(display, window, &at);
        if (count < 0) {
            return -1;
        }
        double score = (double)count - 59.7275 * at;
        if (best < 0 || score > bestScore) {
            best = count;
            bestScore = score;
            *when = at;
        }
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    return best;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: frameCount WINDOW_ID [SECONDS]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "frameCount: cannot open display\n");
        return 1;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    double first = 0;
    long count = argc == 2 ? readCount(display, window, &first) : readLeastLagging(display, window, &first);
    if (count < 0) {
        fprintf(stderr, "frameCount: cannot read the window\n");
        return 1;
    }
    if (argc == 2) {
        printf("%ld\n", count);
        return 0;
    }
    struct timespec pause = {0, 0};
    double seconds = atof(argv[2]);
    pause.tv_sec = (time_t)seconds;
    pause.tv_nsec = (long)((seconds - (double)pause.tv_sec) * 1e9);
    nanosleep(&pause, NULL);
    double second = 0;
    long later = readLeastLagging(display, window, &second);
    if (later < 0) {
        fprintf(stderr, "frameCount: cannot read the window\n");
        return 1;
    }
    long frames = (later - count + 65536) % 65536;
    printf("%ld %ld %.3f %.2f\n", count, later, second - first, (double)frames / (second - first));
    XCloseDisplay(display);
    return 0;
}
