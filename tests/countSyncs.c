/* Preloaded into pelmora-headless by its tests (LD_PRELOAD): every fsync() and fdatasync() is
   noted, one line a call, "file" or "folder" by what the descriptor is, in the file named by
   $COUNT_SYNCS, then done as asked. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void note(int fd) {
    const char* log = getenv("COUNT_SYNCS");
    struct stat info;
    if (log == NULL || fstat(fd, &info) != 0) {
        return;
    }
    const char* line = S_ISDIR(info.st_mode) ? "folder\n" : "file\n";
    int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
        ssize_t written = write(out, line, strlen(line));
        (void)written;
        close(out);
    }
}

int fsync(int fd) {
    static int (*realFsync)(int) = NULL;
    if (realFsync == NULL) {
        realFsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    note(fd);
    return realFsync(fd);
}

int fdatasync(int fd) {
    static int (*realFdatasync)(int) = NULL;
    if (realFdatasync == NULL) {
        realFdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    }
    note(fd);
    return realFdatasync(fd);
}
