// The one writer of every file both programs write, the standard-descriptor guard and the check
// that no written file is also read or written under another name.
#include "shell/files/outputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// More links in a row than this is a loop, as the system itself counts (ELOOP).
constexpr int MAX_LINKS = 40;

// The temporary file's name in the target's folder: short, so a target whose name is near the
// system's limit still gets one.
constexpr const char TEMPORARY_NAME[] = ".pelmora-XXXXXX";

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where path leads when each symbolic link is replaced by its target, up to the first name that
// is not a link (which may not exist yet). Returns false with errno ELOOP on a loop.
bool followLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < MAX_LINKS; ++hop) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return true;
        }
        std::string link(PATH_MAX, '\0');
        ssize_t length = readlink(target.c_str(), &link[0], link.size());
        if (length < 0) {
            return false;
        }
        link.resize(static_cast<size_t>(length));
        target = (!link.empty() && link[0] == '/') ? link : folderOf(target) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

bool isStream(mode_t mode) {
    return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

// The descriptor of our own standard output or error when path names the same file, else -1.
int standardDescriptorOf(const struct stat& info) {
    for (int fd = 1; fd <= 2; ++fd) {
        struct stat standard;
        if (fstat(fd, &standard) == 0 && standard.st_dev == info.st_dev && standard.st_ino == info.st_ino) {
            return fd;
        }
    }
    return -1;
}

std::string reason(int error, const char* otherwise) {
    return error != 0 ? std::strerror(error) : otherwise;
}

bool failWith(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// A stream is opened as it is: without blocking on a FIFO nobody reads (that would hang the run),
// then blocking again for the writes.
bool beginStraight(const std::string& path, const struct stat& info, OutputFile& output, std::string& error) {
    int fd = -1;
    if (S_ISREG(info.st_mode)) {
        // Our own standard output or error, redirected to a file: written where it stands.
        fd = dup(standardDescriptorOf(info));
    } else if (S_ISSOCK(info.st_mode)) {
        return failWith(error, "a socket, not a file");
    } else {
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) {
            return failWith(error, "a named pipe that no process reads");
        }
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (fd < 0) {
        return failWith(error, std::strerror(errno));
    }
    output.file = fdopen(fd, "wb");
    if (output.file == nullptr) {
        int saved = errno;
        close(fd);
        return failWith(error, std::strerror(saved));
    }
    output.straight = true;
    output.target = path;
    return true;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Moves the finished temporary file to target, never over an existing file when keepExisting.
// Where the file system cannot refuse a replacing rename, a hard link does the same.
bool moveIntoPlace(const OutputFile& output, bool& existed) {
    if (!output.keepExisting) {
        return rename(output.temporary.c_str(), output.target.c_str()) == 0;
    }
    if (renameat2(AT_FDCWD, output.temporary.c_str(), AT_FDCWD, output.target.c_str(), RENAME_NOREPLACE) ==
        0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        if (link(output.temporary.c_str(), output.target.c_str()) == 0) {
            unlink(output.temporary.c_str());
            return true;
        }
    }
    existed = errno == EEXIST;
    return false;
}

}  // namespace

bool guardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is this one: the ones below it are open.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}

bool beginOutputFile(const std::string& path, bool keepExisting, OutputFile& output, std::string& error) {
    output = OutputFile{};
    output.path = path;
    output.keepExisting = keepExisting;
    if (path.empty()) {
        return failWith(error, "empty file name");
    }
    struct stat info;
    if (keepExisting) {
        if (lstat(path.c_str(), &info) == 0) {
            output.existed = true;
            return failWith(error, std::strerror(EEXIST));
        }
        if (errno != ENOENT) {
            return failWith(error, std::strerror(errno));
        }
        output.target = path;
    } else {
        if (stat(path.c_str(), &info) == 0 &&
            (isStream(info.st_mode) || (S_ISREG(info.st_mode) && standardDescriptorOf(info) >= 0))) {
            return beginStraight(path, info, output, error);
        }
        if (!followLinks(path, output.target)) {
            return failWith(error, std::strerror(errno));
        }
        if (lstat(output.target.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                return failWith(error, std::strerror(EISDIR));
            }
            if (!S_ISREG(info.st_mode)) {
                return failWith(error, "not a regular file");
            }
            if (access(output.target.c_str(), W_OK) != 0) {
                return failWith(error, std::strerror(errno));
            }
            output.keepMode = true;
            output.mode = info.st_mode & 07777;
        } else if (errno != ENOENT) {
            return failWith(error, std::strerror(errno));
        }
    }
    std::string temporary = folderOf(output.target) + "/" + TEMPORARY_NAME;
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        return failWith(error, std::strerror(errno));
    }
    output.temporary = temporary;
    output.file = fdopen(fd, "wb");
    if (output.file == nullptr) {
        int saved = errno;
        close(fd);
        abandonOutputFile(output);
        return failWith(error, std::strerror(saved));
    }
    return true;
}

bool finishOutputFile(OutputFile& output, std::string& error) {
    if (output.file == nullptr) {
        abandonOutputFile(output);
        return failWith(error, "not open");
    }
    errno = 0;
    bool written = !std::ferror(output.file) && std::fflush(output.file) == 0;
    int saved = errno;
    if (written && !output.straight) {
        // Safely on disk before the name points at it; the permissions of the file it replaces, or
        // those of any new file of the user rather than mkstemp's 0600.
        mode_t mode = output.keepMode ? output.mode : newFileMode();
        written = fsync(fileno(output.file)) == 0 && fchmod(fileno(output.file), mode) == 0;
        saved = errno;
    }
    errno = 0;
    if (std::fclose(output.file) != 0 && written) {
        written = false;
        saved = errno;
    }
    output.file = nullptr;
    if (!written) {
        abandonOutputFile(output);
        return failWith(error, reason(saved, "write failed"));
    }
    if (output.straight) {
        return true;
    }
    if (!moveIntoPlace(output, output.existed)) {
        saved = errno;
        abandonOutputFile(output);
        return failWith(error, std::strerror(saved));
    }
    output.temporary.clear();
    return true;
}

void abandonOutputFile(OutputFile& output) {
    if (output.file != nullptr) {
        std::fclose(output.file);
        output.file = nullptr;
    }
    if (!output.temporary.empty()) {
        unlink(output.temporary.c_str());
        output.temporary.clear();
    }
}

bool writeOutputFile(const std::string& path, const std::function<bool(FILE*)>& body, std::string& error) {
    bool existed = false;
    return writeOutputFile(path, body, error, false, existed);
}

bool writeOutputFile(const std::string& path, const std::function<bool(FILE*)>& body, std::string& error,
                     bool keepExisting, bool& existed) {
    OutputFile output;
    bool written = beginOutputFile(path, keepExisting, output, error);
    if (written) {
        errno = 0;
        if (!body(output.file) || std::ferror(output.file)) {
            int saved = errno;
            abandonOutputFile(output);
            written = failWith(error, reason(saved, "write failed"));
        } else {
            written = finishOutputFile(output, error);
        }
    }
    existed = output.existed;
    return written;
}

// ---------------------------------------------------------------------------------------------
// Files named twice

namespace {

struct FileIdentity {
    bool exists = false;
    bool stream = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;  // for a file that does not exist yet
};

FileIdentity identify(const std::string& path) {
    FileIdentity identity;
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        identity.exists = true;
        identity.stream = isStream(info.st_mode);
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        return identity;
    }
    std::string target;
    if (!followLinks(path, target)) {
        target = path;
    }
    char* folder = realpath(folderOf(target).c_str(), nullptr);
    identity.resolved = folder != nullptr ? std::string(folder) + "/" + nameOf(target) : target;
    std::free(folder);
    return identity;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) {
        return false;
    }
    return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

}  // namespace

bool checkNamedFiles(const std::vector<NamedFile>& files, std::string& error) {
    std::vector<FileIdentity> identities;
    for (const NamedFile& file : files) {
        identities.push_back(identify(file.path));
    }
    for (size_t later = 0; later < files.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
            const NamedFile& a = files[earlier];
            const NamedFile& b = files[later];
            if ((!a.written && !b.written) || identities[later].stream ||
                !sameFile(identities[earlier], identities[later])) {
                continue;
            }
            const NamedFile& output = b.written ? b : a;
            const NamedFile& other = b.written ? a : b;
            error = output.option + " '" + output.path + "': that is " +
                    (other.option.rfind("--", 0) == 0 ? "the file given to " + other.option : other.option) +
                    (other.path != output.path ? " ('" + other.path + "')" : "");
            return false;
        }
    }
    return true;
}
