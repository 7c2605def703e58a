/* Moves the pointer over an X window at a steady rate for a while, as a fast mouse does, and
   presses or releases a key part of the way through, through the XTest extension.
   Usage: pointerFlood WINDOW_ID SECONDS RATE press|release|none KEYSYM AT_SECONDS
   Prints "motions N" when done. libXtst is loaded at run time (xdotool needs it too), so no
   development package is needed to build this. */
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int (*FakeMotion)(Display*, int, int, int, unsigned long);
typedef int (*FakeKey)(Display*, unsigned int, Bool, unsigned long);

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleepUntil(double when) {
    double left = when - now();
    if (left > 0) {
        struct timespec t = {(time_t)left, (long)((left - (double)(time_t)left) * 1e9)};
        nanosleep(&t, NULL);
    }
}

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: pointerFlood WINDOW_ID SECONDS RATE press|release|none KEYSYM AT_SECONDS\n");
        return 2;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    double seconds = atof(argv[2]);
    double rate = atof(argv[3]);
    const char* action = argv[4];
    double at = atof(argv[6]);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (xtst == NULL) {
        fprintf(stderr, "pointerFlood: %s\n", dlerror());
        return 1;
    }
    FakeMotion fakeMotion = (FakeMotion)dlsym(xtst, "XTestFakeMotionEvent");
    FakeKey fakeKey = (FakeKey)dlsym(xtst, "XTestFakeKeyEvent");
    Display* display = XOpenDisplay(NULL);
    if (fakeMotion == NULL || fakeKey == NULL || display == NULL) {
        fprintf(stderr, "pointerFlood: no XTest functions or no display\n");
        return 1;
    }
    Window root, child;
    int x, y;
    unsigned int width, height, border, depth;
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
        fprintf(stderr, "pointerFlood: no window %s\n", argv[1]);
        return 1;
    }
    KeySym keysym = XStringToKeysym(argv[5]);
    unsigned int keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (strcmp(action, "none") != 0 && keycode == 0) {
        fprintf(stderr, "pointerFlood: no key '%s'\n", argv[5]);
        return 1;
    }
    const double start = now();
    const long total = (long)(seconds * rate);
    int keyDone = strcmp(action, "none") == 0;
    long n;
    for (n = 0; n < total; ++n) {
        double when = start + (double)n / rate;
        sleepUntil(when);
        if (!keyDone && when - start >= at) {
            fakeKey(display, keycode, strcmp(action, "press") == 0, 0);
            keyDone = 1;
        }
        /* Back and forth across the window's middle row, a pixel a step. */
        int step = (int)(n % (2 * (long)(width - 2)));
        int px = step < (int)width - 2 ? step + 1 : 2 * ((int)width - 2) - step + 1;
        fakeMotion(display, -1, x + px, y + (int)height / 2, 0);
        XFlush(display);
    }
    XSync(display, False);
    printf("motions %ld\n", n);
    XCloseDisplay(display);
    return 0;
}
