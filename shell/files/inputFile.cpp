// The one way both programs open a file they read.
#include "shell/files/inputFile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// An anonymous pipe lives on the kernel's pipe file system; a named pipe has a name on a real one.
bool isAnonymousPipe(int fd) {
    struct statfs system;
    return fstatfs(fd, &system) == 0 && system.f_type == PIPEFS_MAGIC;
}

// Why what fd leads to is not read, or null.
const char* refusal(int fd, const struct stat& info, InputStreams streams) {
    if (S_ISREG(info.st_mode)) {
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        return std::strerror(EISDIR);
    }
    if (S_ISFIFO(info.st_mode)) {
        if (!isAnonymousPipe(fd)) {
            return "a named pipe, not a file";
        }
        return streams == INPUT_PIPES_TOO ? nullptr : "a pipe, not a file";
    }
    if (S_ISCHR(info.st_mode)) {
        return "a character device, not a file";
    }
    if (S_ISBLK(info.st_mode)) {
        return "a block device, not a file";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "a socket, not a file";
    }
    return "not a regular file";
}

}  // namespace

int openInputFile(const char* path, InputStreams streams, const char*& why) {
    // O_NONBLOCK: opening a named pipe for reading then returns at once, writer or not; O_NOCTTY:
    // a terminal named here never becomes ours.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat info;
    const char* refused = fstat(fd, &info) != 0 ? std::strerror(errno) : refusal(fd, info, streams);
    if (refused == nullptr) {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            refused = std::strerror(errno);
        }
    }
    if (refused != nullptr) {
        why = refused;
        close(fd);
        errno = 0;  // no error of the system's: what the path leads to is refused
        return -1;
    }
    return fd;
}

bool readSmallFile(const std::string& path, InputStreams streams, size_t maxBytes,
                   const std::string& tooLarge, std::string& bytes, std::string& error) {
    const char* why = nullptr;
    int fd = openInputFile(path.c_str(), streams, why);
    if (fd < 0) {
        error = why;
        return false;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        if (content.size() + static_cast<size_t>(got) > maxBytes) {
            error = tooLarge;
            close(fd);
            return false;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    bytes = std::move(content);
    return true;
}

std::string byteCount(long long bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
