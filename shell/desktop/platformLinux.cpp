// Linux: the file chooser and the notice through zenity, run as a child process with an argument
// vector; a prompt on the terminal where zenity cannot be run.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/desktop/platform.h"

namespace {

constexpr const char* INSTALL_HINT =
    "install zenity (Debian and Ubuntu: sudo apt-get install zenity) and start pelmora on a "
    "desktop, or start it from a terminal to type the path";

// zenity needs an X11 or Wayland display to show anything.
bool haveDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

struct ChildRun {
    int execError;       // errno of a failed start (0 when zenity ran)
    int status;          // exit status, or -1 when it ended by a signal
    std::string output;  // everything it wrote on standard output
};

void closeQuietly(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

// Runs zenity with args (no shell) and waits for it. Standard input is /dev/null, standard error
// is shared with ours. A failed exec is reported back through a close-on-exec pipe, so it cannot
// be mistaken for an exit status of zenity itself.
ChildRun runZenity(const std::vector<std::string>& args) {
    ChildRun run{0, -1, std::string()};
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("zenity"));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int out[2] = {-1, -1};
    int failure[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(failure, O_CLOEXEC) != 0) {
        run.execError = errno;
        closeQuietly(out[0]);
        closeQuietly(out[1]);
        return run;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        run.execError = errno;
        for (int fd : {out[0], out[1], failure[0], failure[1]}) {
            closeQuietly(fd);
        }
        return run;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls, and _exit so that no exit handler of ours runs.
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
        }
        dup2(out[1], STDOUT_FILENO);
        execvp("zenity", argv.data());
        int error = errno;
        ssize_t written = write(failure[1], &error, sizeof error);
        (void)written;
        _exit(127);
    }
    close(out[1]);
    close(failure[1]);

    int error = 0;
    ssize_t got;
    do {
        got = read(failure[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(failure[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        run.execError = error != 0 ? error : ENOENT;
    }

    char buffer[4096];
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return run;
        }
    }
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

// Copies a chosen path into the buffer whole, or refuses it: a shortened path would name
// another file.
ChooserResult storePath(const std::string& chosen, char* path) {
    if (chosen.size() > PATH_BUFFER_SIZE - 1) {
        std::fprintf(stderr, "pelmora: the chosen path is %zu characters long; at most %zu are supported\n",
                     chosen.size(), PATH_BUFFER_SIZE - 1);
        return CHOOSER_FAILED;
    }
    if (chosen.find('\0') != std::string::npos) {
        std::fprintf(stderr, "pelmora: the file chooser returned a path with a zero byte in it\n");
        return CHOOSER_FAILED;
    }
    std::memcpy(path, chosen.data(), chosen.size());
    path[chosen.size()] = '\0';
    return CHOOSER_CHOSEN;
}

// Reads one line from standard input without its line feed. Returns false at end of input.
bool readTerminalLine(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getchar()) != EOF) {
        if (c == '\n') {
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

ChooserResult promptOnTerminal(char* path) {
    std::fprintf(stderr, "ROM file to open (an empty line cancels): ");
    std::fflush(stderr);
    std::string line;
    if (!readTerminalLine(line)) {
        std::fprintf(stderr, "\n");
        return CHOOSER_CANCELLED;
    }
    if (line.empty()) {
        return CHOOSER_CANCELLED;
    }
    return storePath(line, path);
}

// Why zenity could not be run, for the messages below.
std::string zenityUnavailableReason(int execError) {
    if (execError == 0) {
        return "there is no display to show it on ($DISPLAY and $WAYLAND_DISPLAY are empty)";
    }
    return std::string("zenity could not be run (") + std::strerror(execError) + ")";
}

}  // namespace

ChooserResult chooseRomFile(char* path) {
    int execError = 0;
    if (haveDisplay()) {
        std::vector<std::string> args = {"--file-selection", "--file-filter=gameboy rom files | *.gb",
                                         "--file-filter=all files | *.*"};
        // Without a starting folder the dialog opens in "Recent", where typed names are refused.
        char folder[4096];
        if (getcwd(folder, sizeof folder) != nullptr) {
            std::string start = folder;
            if (start.back() != '/') {
                start.push_back('/');
            }
            args.push_back("--filename=" + start);
        }
        ChildRun run = runZenity(args);
        if (run.execError == 0) {
            if (run.status == 0 && !run.output.empty()) {
                // A newline inside a file name comes back raw: only the final one is zenity's.
                std::string chosen = run.output;
                if (chosen.back() == '\n') {
                    chosen.pop_back();
                }
                if (chosen.empty()) {
                    return CHOOSER_CANCELLED;
                }
                // zenity always answers a full path, except for a name that is not valid UTF-8:
                // then it answers "(null)", which must not open a file of that name here.
                if (chosen.front() != '/') {
                    std::fprintf(stderr,
                                 "pelmora: the file chooser could not give the name of the chosen file "
                                 "(zenity cannot pass names that are not valid UTF-8); rename the "
                                 "file and choose it again\n");
                    return CHOOSER_FAILED;
                }
                return storePath(chosen, path);
            }
            if (run.status == 0 || run.status == 1) {
                return CHOOSER_CANCELLED;
            }
            std::fprintf(stderr, "pelmora: the file chooser (zenity) failed with exit status %d\n",
                         run.status);
            return CHOOSER_FAILED;
        }
        execError = run.execError;
    }
    if (isatty(STDIN_FILENO)) {
        return promptOnTerminal(path);
    }
    std::fprintf(stderr,
                 "pelmora: cannot show the file chooser: %s, and standard input is not a terminal.\n"
                 "pelmora: To choose a ROM, %s.\n",
                 zenityUnavailableReason(execError).c_str(), INSTALL_HINT);
    return CHOOSER_FAILED;
}

int showNotice(const char* text) {
    int execError = 0;
    if (haveDisplay()) {
        ChildRun run = runZenity({"--error", "--no-markup", std::string("--text=") + text});
        if (run.execError == 0) {
            return 1;  // however it was dismissed
        }
        execError = run.execError;
    }
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s\nPress Enter to continue.", text);
        std::fflush(stderr);
        std::string line;
        readTerminalLine(line);
        return 1;
    }
    std::fprintf(stderr,
                 "pelmora: %s\npelmora: cannot show this notice: %s, and standard input is not a "
                 "terminal.\npelmora: To see notices, %s.\n",
                 text, zenityUnavailableReason(execError).c_str(), INSTALL_HINT);
    return 0;
}
