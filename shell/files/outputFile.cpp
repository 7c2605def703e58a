// The one writer of every file both programs write, the standard-descriptor guard and the check
// that no written file is also read or written under another name.
//
// How a file is written (the rule every output follows):
// - A path is followed through its symbolic links to the name it leads to; the links stay.
// - A character device, a FIFO or a pipe, and our own standard output redirected to a file, are
//   written straight. A named pipe that no process reads is refused rather than waited on, and a path that
//   leads to a standard output or error that was closed at start is refused.
// - Anything else is written into a temporary file ".pelmora-XXXXXX" made in the target's folder
//   (opened once; names are relative to it, so a target near the system's path limit works),
//   locked while it is written, synced, then renamed over the target, and the folder synced so the
//   new name survives a crash. A failure removes the temporary file and leaves the target as it was.
// - A replaced file keeps what it was: owner and group (where this process may give them: root
//   can, a user can keep a group of theirs), permissions, ACL and extended attributes, all put on
//   the temporary file before the rename. A file with more than one hard link is instead written
//   in place once the whole new content is ready in the temporary file, so that every name sees
//   the new bytes (as cp does); a failure then can leave it half-written.
// - A temporary file whose writer was killed (its lock is free, and it is older than this process)
//   is removed the first time this process writes into that folder.
#include "shell/files/outputFile.h"

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace {

// More links in a row than this is a loop, as the system itself counts (ELOOP).
constexpr int MAX_LINKS = 40;

// The temporary file's name in the target's folder: short, and the same length always, so that a
// stale one is known by its name.
constexpr const char TEMPORARY_PREFIX[] = ".pelmora-";
constexpr size_t TEMPORARY_RANDOM = 6;

// Which standard descriptors were closed when the program started (guardStandardDescriptors).
bool standardClosed[3] = {false, false, false};

// When this process began writing files: a temporary file changed later is never taken for a
// stale one.
const struct timespec processStart = [] {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

// Folders already cleared of stale temporary files by this process (device, inode).
std::set<std::pair<dev_t, ino_t>> clearedFolders;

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
// is not a link (which may not exist yet). Each name passed through is given to `hop`. Returns
// false with errno ELOOP on a loop.
template <typename Hop>
bool followLinks(const std::string& path, std::string& target, Hop hop) {
    target = path;
    for (int count = 0; count < MAX_LINKS; ++count) {
        hop(target);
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

bool followLinks(const std::string& path, std::string& target) {
    return followLinks(path, target, [](const std::string&) {});
}

// The standard descriptor (1 or 2) that was closed at start and that path leads to through
// /dev/stdout, /dev/fd/N, /proc/self/fd/N or any other spelling of this process's descriptor
// folder, or -1.
int closedStandardNamed(const std::string& path) {
    if (!standardClosed[1] && !standardClosed[2]) {
        return -1;
    }
    const std::string ours = "/proc/" + std::to_string(getpid()) + "/fd";
    int named = -1;
    std::string target;
    followLinks(path, target, [&](const std::string& name) {
        char* folder = realpath(folderOf(name).c_str(), nullptr);
        if (folder != nullptr && folder == ours) {
            const std::string fd = nameOf(name);
            if ((fd == "1" && standardClosed[1]) || (fd == "2" && standardClosed[2])) {
                named = fd[0] - '0';
            }
        }
        std::free(folder);
    });
    return named;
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
    output.stream = true;
    output.target = path;
    return true;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool isTemporaryName(const char* name) {
    const size_t prefix = sizeof TEMPORARY_PREFIX - 1;
    return std::strncmp(name, TEMPORARY_PREFIX, prefix) == 0 &&
           std::strlen(name) == prefix + TEMPORARY_RANDOM;
}

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes the temporary files a killed writer left in the folder: each one whose lock can be
// taken (no live writer holds it) and that has not changed since this process started. Only
// files this process may open are looked at; nothing else is touched.
void removeStaleTemporaries(int folder) {
    struct stat folderInfo;
    if (fstat(folder, &folderInfo) != 0 ||
        !clearedFolders.insert({folderInfo.st_dev, folderInfo.st_ino}).second) {
        return;
    }
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
    if (entries == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return;
    }
    while (struct dirent* entry = readdir(entries)) {
        if (!isTemporaryName(entry->d_name)) {
            continue;
        }
        int fd = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info;
        struct stat named;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && before(info.st_ctim, processStart) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == info.st_dev &&
            named.st_ino == info.st_ino) {
            unlinkat(folder, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(entries);
}

// Makes a new temporary file in folder, locked for as long as it is open. It is made under a
// name of another length, locked, then renamed to its own: a file named as a temporary one is
// locked from its first moment, so no other run can take it for a stale one. Returns the
// descriptor and its name, or -1 with errno set.
int makeTemporary(int folder, std::string& name) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[TEMPORARY_RANDOM];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return -1;
        }
        name = TEMPORARY_PREFIX;
        for (unsigned char r : random) {
            name += letters[r % (sizeof letters - 1)];
        }
        const std::string making = name + "-";
        int fd = openat(folder, making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return -1;
        }
        bool named = flock(fd, LOCK_EX) == 0 &&
                     renameat2(folder, making.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
        if (!named && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot refuse a replacing rename: a hard link does the same.
            named = linkat(folder, making.c_str(), folder, name.c_str(), 0) == 0 &&
                    unlinkat(folder, making.c_str(), 0) == 0;
        }
        if (named) {
            return fd;
        }
        const int saved = errno;
        unlinkat(folder, making.c_str(), 0);
        close(fd);
        if (saved != EEXIST) {
            errno = saved;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Gives the temporary file fd what the file it replaces has: owner and group where permitted,
// permissions, ACL and extended attributes. target is the replaced file's path (not a link).
bool takeOverAttributes(int fd, const std::string& target, const struct stat& old, std::string& error) {
    struct stat now;
    if (fstat(fd, &now) != 0) {
        return failWith(error, std::strerror(errno));
    }
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM || (now.st_gid != old.st_gid &&
                               fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)) {
            return failWith(error, std::string("cannot keep its owner: ") + std::strerror(errno));
        }
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        return failWith(error, std::strerror(errno));
    }
    if (acl_extended_file_nofollow(target.c_str()) == 1) {
        acl_t acl = acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
        bool kept = acl != nullptr && acl_set_fd(fd, acl) == 0;
        int saved = errno;
        if (acl != nullptr) {
            acl_free(acl);
        }
        if (!kept) {
            return failWith(error, std::string("cannot keep its ACL: ") + std::strerror(saved));
        }
    }
    ssize_t size = llistxattr(target.c_str(), nullptr, 0);
    if (size <= 0) {
        return true;  // none, or none this file system keeps
    }
    std::string names(static_cast<size_t>(size), '\0');
    size = llistxattr(target.c_str(), &names[0], names.size());
    for (size_t at = 0; size > 0 && at < static_cast<size_t>(size); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        if (std::strncmp(name, "system.posix_acl_", 17) == 0) {
            continue;  // the ACL, kept above
        }
        ssize_t length = lgetxattr(target.c_str(), name, nullptr, 0);
        std::string value(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length < 0 ||
            (length > 0 && (length = lgetxattr(target.c_str(), name, &value[0], value.size())) < 0)) {
            continue;  // gone meanwhile, or not ours to read
        }
        // An attribute this process may not set (a trusted or security one, as a user) stays behind.
        if (fsetxattr(fd, name, value.data(), static_cast<size_t>(length), 0) != 0 && errno != EPERM &&
            errno != ENOTSUP) {
            return failWith(error, std::string("cannot keep its extended attribute ") + name + ": " +
                                       std::strerror(errno));
        }
    }
    return true;
}

// Copies the finished temporary file into the existing file name of folder, in place: every hard
// link of it then sees the new bytes.
bool writeInPlace(int temporary, int folder, const std::string& name, std::string& error) {
    int fd = openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return failWith(error, std::strerror(errno));
    }
    char buffer[65536];
    off_t at = 0;
    bool copied = true;
    for (;;) {
        ssize_t got = pread(temporary, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        for (ssize_t done = 0; copied && done < got;) {
            ssize_t put = pwrite(fd, buffer + done, static_cast<size_t>(got - done), at + done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            copied = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!copied) {
            break;
        }
        at += got;
    }
    copied = copied && ftruncate(fd, at) == 0 && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && copied) {
        copied = false;
        saved = errno;
    }
    return copied || failWith(error, reason(saved, "write failed"));
}

// Moves the finished temporary file to its target, never over an existing file when keepExisting.
// Where the file system cannot refuse a replacing rename, a hard link does the same.
bool moveIntoPlace(const OutputFile& output, const std::string& name, bool& existed) {
    const char* from = output.temporary.c_str();
    if (!output.keepExisting) {
        return renameat(output.folder, from, output.folder, name.c_str()) == 0;
    }
    if (renameat2(output.folder, from, output.folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        if (linkat(output.folder, from, output.folder, name.c_str(), 0) == 0) {
            unlinkat(output.folder, from, 0);
            return true;
        }
    }
    existed = errno == EEXIST;
    return false;
}

// Makes the renamed entry last: the folder itself is synced. A folder opened without read access,
// or a file system that cannot sync folders, is passed over.
bool syncFolder(int folder, std::string& error) {
    int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    int saved = errno;
    close(fd);
    return synced || failWith(error, std::string("cannot sync its folder: ") + std::strerror(saved));
}

}  // namespace

bool guardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        standardClosed[fd] = true;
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

bool standardDescriptorWasClosed(int fd) {
    return fd >= 0 && fd <= 2 && standardClosed[fd];
}

bool beginOutputFile(const std::string& path, bool keepExisting, OutputFile& output, std::string& error) {
    output = OutputFile{};
    output.path = path;
    output.keepExisting = keepExisting;
    if (path.empty()) {
        return failWith(error, "empty file name");
    }
    const int closed = closedStandardNamed(path);
    if (closed >= 0) {
        return failWith(error, closed == 1 ? "standard output is closed" : "standard error is closed");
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
        } else if (errno != ENOENT) {
            return failWith(error, std::strerror(errno));
        }
    }
    // O_PATH: a folder that may be written but not listed still takes the temporary file.
    output.folder = open(folderOf(output.target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (output.folder < 0) {
        return failWith(error, std::strerror(errno));
    }
    removeStaleTemporaries(output.folder);
    int fd = makeTemporary(output.folder, output.temporary);
    if (fd < 0) {
        int saved = errno;
        output.temporary.clear();
        abandonOutputFile(output);
        return failWith(error, std::strerror(saved));
    }
    output.file = fdopen(fd, "w+b");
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
    if (!written || output.stream) {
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
        return true;
    }
    const int fd = fileno(output.file);
    const std::string name = nameOf(output.target);
    struct stat old;
    const bool replacing = !output.keepExisting &&
                           fstatat(output.folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(old.st_mode);
    std::string why;
    if (replacing && old.st_nlink > 1) {
        // Every name of the file sees the new bytes: copied in (and synced there), once all of
        // them are ready.
        written = writeInPlace(fd, output.folder, name, why);
    } else {
        // What the replaced file was, or the permissions of any new file of the user rather than
        // 0600; safely on disk before the name points at it.
        written = replacing ? takeOverAttributes(fd, output.target, old, why)
                            : fchmod(fd, newFileMode()) == 0 || failWith(why, std::strerror(errno));
        written = written && (fsync(fd) == 0 || failWith(why, std::strerror(errno)));
        bool existed = false;
        if (written && !moveIntoPlace(output, name, existed)) {
            output.existed = existed;
            written = failWith(why, std::strerror(errno));
        } else if (written) {
            output.temporary.clear();
            written = syncFolder(output.folder, why);
        }
    }
    if (std::fclose(output.file) != 0 && written) {
        written = failWith(why, std::strerror(errno));
    }
    output.file = nullptr;
    abandonOutputFile(output);
    return written || failWith(error, why);
}

void abandonOutputFile(OutputFile& output) {
    if (output.file != nullptr) {
        std::fclose(output.file);
        output.file = nullptr;
    }
    if (!output.temporary.empty()) {
        unlinkat(output.folder, output.temporary.c_str(), 0);
        output.temporary.clear();
    }
    if (output.folder >= 0) {
        close(output.folder);
        output.folder = -1;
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
