/* Preloaded into pelmora by the desktop tests (LD_PRELOAD): the second open() of the file named by
   $FAIL_SECOND_OPEN fails with EACCES, as if the ROM vanished between the header report and the
   load, so that the "Error loading rom" notice appears. Every other open() goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

static int opensOfTarget = 0;

int open(const char* path, int flags, ...) {
    static int (*realOpen)(const char*, int, ...) = NULL;
    if (realOpen == NULL) {
        realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    const char* target = getenv("FAIL_SECOND_OPEN");
    if (target != NULL && strcmp(path, target) == 0 && ++opensOfTarget == 2) {
        errno = EACCES;
        return -1;
    }
    return realOpen(path, flags, mode);
}
