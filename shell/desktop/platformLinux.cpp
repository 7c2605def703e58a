// Linux: the file chooser and the notice through zenity, run as a child process with an argument
// vector; a prompt on the terminal where zenity cannot be run; the termination signals.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

// ---------------------------------------------------------------------------------------------
// Termination signals. While a modal wait (chooser, notice, terminal prompt) runs, a handler of
// ours notes the signal and wakes the wait through a pipe; the wait then ends its child and the
// process. Outside those waits SDL's own handlers are in force.

constexpr int TERMINATION_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int TERMINATION_SIGNAL_COUNT = 3;

volatile sig_atomic_t terminationRequested = 0;

// What the waits call now and then to keep the window drawn, and how often.
void (*waitingRedraw)() = nullptr;
constexpr int WAITING_REDRAW_MS = 200;
// Written by the handler, read by poll: a signal taken just before a wait begins still wakes it.
int wakePipe[2] = {-1, -1};

void onTermination(int) {
    int savedErrno = errno;
    terminationRequested = 1;
    if (wakePipe[1] >= 0) {
        ssize_t written = write(wakePipe[1], "!", 1);
        (void)written;
    }
    errno = savedErrno;
}

// SDL watches SIGTERM and SIGINT only; a hang-up is passed on to its SIGTERM handler.
void relayHangUp(int) {
    int savedErrno = errno;
    kill(getpid(), SIGTERM);
    errno = savedErrno;
}

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : TERMINATION_SIGNALS) {
        sigaddset(&set, signal);
    }
    return set;
}

// Whether a signal's handler is the default action, or a function (not SIG_DFL, not SIG_IGN).
bool handlerIs(int signal, bool function) {
    struct sigaction current;
    sigaction(signal, nullptr, &current);
    bool isFunction = (current.sa_flags & SA_SIGINFO) != 0 ||
                      (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    return function ? isFunction : (!isFunction && current.sa_handler == SIG_DFL);
}

struct ModalSignals {
    sigset_t oldMask;
    struct sigaction oldAction[TERMINATION_SIGNAL_COUNT];
    bool caught[TERMINATION_SIGNAL_COUNT];
};

// Puts our handler in place of whatever handles the termination signals (an ignored one stays
// ignored) and lets them through. The switch happens with the signals blocked, so none is lost.
void beginModalWait(ModalSignals& modal) {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;  // the waits then rely on EINTR alone
    }
    sigset_t set = terminationSet();
    sigprocmask(SIG_BLOCK, &set, &modal.oldMask);
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_handler = onTermination;
    ours.sa_mask = set;
    ours.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR
    for (int i = 0; i < TERMINATION_SIGNAL_COUNT; ++i) {
        sigaction(TERMINATION_SIGNALS[i], nullptr, &modal.oldAction[i]);
        modal.caught[i] =
            (modal.oldAction[i].sa_flags & SA_SIGINFO) != 0 || modal.oldAction[i].sa_handler != SIG_IGN;
        if (modal.caught[i]) {
            sigaction(TERMINATION_SIGNALS[i], &ours, nullptr);
        }
    }
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void endModalWait(const ModalSignals& modal) {
    sigset_t set = terminationSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    for (int i = 0; i < TERMINATION_SIGNAL_COUNT; ++i) {
        if (modal.caught[i]) {
            sigaction(TERMINATION_SIGNALS[i], &modal.oldAction[i], nullptr);
        }
    }
    sigprocmask(SIG_SETMASK, &modal.oldMask, nullptr);
}

// Ends the process as a termination signal asks: status 0, the exit handlers run.
[[noreturn]] void endOnTermination() {
    std::exit(0);
}

// Ends a zenity child that is still open (SIGTERM, then SIGKILL if it is still there after half a
// second), reaps it, then ends the process.
[[noreturn]] void endChildAndProcess(pid_t child) {
    kill(child, SIGTERM);
    for (int waited = 0; waited < 50; ++waited) {
        pid_t done = waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            endOnTermination();
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    endOnTermination();
}

// Waits up to timeoutMs for the wake pipe (a termination signal) or the given descriptor.
// Returns poll's result; fdEvents receives the descriptor's events (0 without one).
int waitReadable(int fd, int timeoutMs, short& fdEvents) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    int result = poll(fds, 2, timeoutMs);
    fdEvents = result > 0 ? fds[0].revents : 0;
    return result;
}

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

// A started zenity: its process and the read ends of its output and of the exec report.
struct ZenityChild {
    pid_t pid;
    int out;
    int failure;
};

// Forks and execs zenity with args (no shell): standard input /dev/null, standard output into a
// pipe, standard error shared with ours. A failed exec is reported back through a close-on-exec
// pipe, so it cannot be mistaken for an exit status of zenity itself. Returns false with
// run.execError set when it cannot start.
bool startZenity(const std::vector<std::string>& args, ChildRun& run, ZenityChild& child) {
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
        return false;
    }
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        run.execError = errno;
        for (int fd : {out[0], out[1], failure[0], failure[1]}) {
            closeQuietly(fd);
        }
        return false;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls, and _exit so that no exit handler of ours runs.
        // It starts with no signal blocked, and ends with us however we end.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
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
    child = ZenityChild{pid, out[0], failure[0]};
    return true;
}

// Reads the exec report, then everything zenity writes, until both pipes are closed (and closes
// them). A termination signal meanwhile ends zenity and the process.
void readZenityOutput(const ZenityChild& child, ChildRun& run) {
    int error = 0;
    size_t errorBytes = 0;
    bool failureOpen = true;
    bool outOpen = true;
    char buffer[4096];
    while (failureOpen || outOpen) {
        if (terminationRequested) {
            endChildAndProcess(child.pid);
        }
        int fd = failureOpen ? child.failure : child.out;
        short events = 0;
        const int ready = waitReadable(fd, waitingRedraw != nullptr ? WAITING_REDRAW_MS : -1, events);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready == 0 && waitingRedraw != nullptr) {
            waitingRedraw();
        }
        if (events == 0) {
            continue;
        }
        if (failureOpen) {
            ssize_t got =
                read(child.failure, reinterpret_cast<char*>(&error) + errorBytes, sizeof error - errorBytes);
            if (got > 0) {
                errorBytes += static_cast<size_t>(got);
            } else if (got == 0 || errno != EINTR) {
                close(child.failure);
                failureOpen = false;
                if (errorBytes == sizeof error) {
                    run.execError = error != 0 ? error : ENOENT;
                }
            }
        } else {
            ssize_t got = read(child.out, buffer, sizeof buffer);
            if (got > 0) {
                run.output.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(child.out);
                outOpen = false;
            }
        }
    }
    closeQuietly(failureOpen ? child.failure : -1);
    closeQuietly(outOpen ? child.out : -1);
}

// Reaps zenity, which ends right after closing its output; the wait still answers a termination
// signal at once. Sets run.status when it exited.
void reapZenity(const ZenityChild& child, ChildRun& run) {
    int status = 0;
    for (;;) {
        if (terminationRequested) {
            endChildAndProcess(child.pid);
        }
        pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return;
        }
        short events = 0;
        waitReadable(-1, 10, events);
    }
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
}

// Runs zenity with args and waits for it, a termination signal during the wait ending zenity and
// the process.
ChildRun runZenity(const std::vector<std::string>& args) {
    ChildRun run{0, -1, std::string()};
    ModalSignals modal;
    beginModalWait(modal);
    if (terminationRequested) {
        endOnTermination();
    }
    ZenityChild child{};
    if (startZenity(args, run, child)) {
        readZenityOutput(child, run);
        reapZenity(child, run);
    }
    endModalWait(modal);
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

// Reads one line from standard input without its line feed. Returns false at end of input. A
// termination signal while it waits ends the process.
bool readTerminalLine(std::string& line) {
    line.clear();
    ModalSignals modal;
    beginModalWait(modal);
    bool gotLine = false;
    for (;;) {
        if (terminationRequested) {
            endOnTermination();
        }
        short events = 0;
        if (waitReadable(STDIN_FILENO, -1, events) < 0 && errno != EINTR) {
            gotLine = !line.empty();
            break;
        }
        if (events == 0) {
            continue;
        }
        char c = 0;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            gotLine = !line.empty();
            break;
        }
        if (c == '\n') {
            gotLine = true;
            break;
        }
        line.push_back(c);
    }
    endModalWait(modal);
    return gotLine;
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

ChooserResult chooseRomFile(char* path, const char* folder) {
    int execError = 0;
    if (haveDisplay()) {
        // zenity's patterns are case-sensitive globs, and "*.*" would ask for a dot in the name.
        std::vector<std::string> args = {"--file-selection", "--title=Open",
                                         "--file-filter=gameboy rom files | *.[gG][bB]",
                                         "--file-filter=all files | *"};
        // Without a starting folder the dialog opens in "Recent", where typed names are refused.
        std::string start;
        if (folder != nullptr && *folder != '\0') {
            start = folder;
        } else {
            char here[4096];
            if (getcwd(here, sizeof here) != nullptr) {
                start = here;
            }
        }
        if (!start.empty()) {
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

void holdTerminationSignals() {
    sigset_t set = terminationSet();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseTerminationSignals() {
    // Only where SDL has a SIGTERM handler to relay to, and nobody asked to ignore hang-ups.
    if (handlerIs(SIGHUP, false) && handlerIs(SIGTERM, true)) {
        struct sigaction relay;
        std::memset(&relay, 0, sizeof relay);
        relay.sa_handler = relayHangUp;
        relay.sa_mask = terminationSet();
        sigaction(SIGHUP, &relay, nullptr);
    }
    sigset_t set = terminationSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The display going away. Xlib's own handler for a lost connection calls exit, whose handlers
// shut SDL down, which then waits on the dead connection and spins. SDL loads Xlib itself, so its
// handler is set through the library SDL loaded, if it did; Xlib's headers are not needed.

namespace {

void (*displayLossBeforeExit)() = nullptr;
bool displayLost = false;  // a second loss while the first is handled changes nothing

int onDisplayLost(void*) {
    if (!displayLost) {
        displayLost = true;
        if (displayLossBeforeExit != nullptr) {
            displayLossBeforeExit();
        }
        std::fflush(stdout);
        std::fprintf(stderr, "pelmora: the connection to the display was lost\n");
    }
    _exit(1);
}

}  // namespace

void redrawWhileWaiting(void (*redraw)()) {
    waitingRedraw = redraw;
}

void watchDisplayConnection(void (*beforeExit)()) {
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return;
    }
    using IoErrorHandler = int (*)(void*);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    auto setHandler = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setHandler != nullptr) {
        displayLossBeforeExit = beforeExit;
        setHandler(onDisplayLost);
    }
    dlclose(xlib);  // SDL still holds it
}
