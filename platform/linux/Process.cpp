// Starting programs, sleeping, deleting files and the end signals on Linux.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/EndSignals.h"

namespace vorn::platform {

void sleepMs(std::uint32_t milliseconds) {
    struct timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000u);
    left.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

sigset_t endSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

namespace {

// The program that run is waiting for, so a signal that ends the run ends it too.
volatile pid_t runningChild = 0;

// In a child between fork and exec, so async-signal-safe calls only: the program gets the
// signal defaults back (an ignored signal stays ignored across exec) and ends with vorn,
// also when vorn is killed outright (SIGKILL, a crash), which no handler of ours sees. A vorn
// gone before the death signal was set is caught by getppid.
void prepareChild(pid_t parent) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaction(number, &plain, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
}

// Also in the child: the program gets no signal held, and why it could not start goes back
// to vorn through report.
[[noreturn]] void execInChild(char* const* argv, int report) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv);
    int reason = errno;
    ssize_t ignored = write(report, &reason, sizeof reason);
    (void)ignored;
    _exit(127);
}
}  // namespace

void stopChild(int signalNumber) {
    pid_t child = runningChild;
    if (child > 0) kill(child, signalNumber);
}

namespace {
// The words of a command line: split at blanks and tabs, no quoting.
std::vector<std::string> commandWords(const char* commandLine) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = commandLine; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(*p);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool executableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

bool programFound(const char* commandLine) {
    const std::vector<std::string> words = commandWords(commandLine);
    if (words.empty()) return false;
    const std::string& program = words[0];
    if (program.find('/') != std::string::npos) return executableFile(program);
    // The search posix_spawnp makes: PATH, or the system's default path when it is unset.
    std::string path;
    if (const char* env = std::getenv("PATH"); env != nullptr) {
        path = env;
    } else {
        // confstr counts the terminating null; the string keeps only the text.
        const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
        if (size > 1) {
            path.resize(size);
            ::confstr(_CS_PATH, path.data(), path.size());
            path.resize(size - 1);
        }
    }
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = path.find(':', at);
        const std::size_t end = colon == std::string::npos ? path.size() : colon;
        const std::string dir = end > at ? path.substr(at, end - at) : std::string(".");
        if (executableFile(dir + "/" + program)) return true;
        if (colon == std::string::npos) return false;
        at = colon + 1;
    }
}

bool runCommandLine(const char* commandLine, ProgramEnd& end) {
    end = ProgramEnd{};
    std::vector<std::string> words = commandWords(commandLine);
    if (words.empty()) {
        errno = 0;  // nothing to start: no system reason
        return false;
    }

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The end signals wait while the child is made, so a signal in between is passed on to it
    // (runningChild is set by then) and the child never runs our handlers before its exec.
    sigset_t ends = endSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ends, &before);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        int saved = errno;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        errno = saved;
        return false;
    }
    const pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        prepareChild(parent);
        execInChild(argv.data(), report[1]);
    }
    int forkError = errno;
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        errno = forkError;
        return false;
    }
    runningChild = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // The exec either succeeds (the pipe closes empty) or the child sends its errno.
    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        runningChild = 0;
        errno = execError;
        return false;
    }
    runningChild = child;
    int status = 0;
    bool waited = true;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            waited = false;
            break;
        }
    }
    runningChild = 0;
    if (waited && WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (waited && WIFSIGNALED(status)) end.signalNumber = WTERMSIG(status);
    return true;
}

bool deleteFile(const char* name) { return ::unlink(name) == 0; }

std::FILE* standardInput() { return stdin; }

bool fileStamp(std::FILE* file, FileStamp& stamp) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return false;
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

std::uint64_t coarseClockMs() {
    // The coarse clock is read from the vDSO: a few nanoseconds, no switch into the kernel.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::int64_t fileSize(std::FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

void installEndSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = endSignalSet();
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool blockEndSignals() {
    sigset_t set = endSignalSet();
    sigset_t before;
    sigemptyset(&before);
    sigprocmask(SIG_BLOCK, &set, &before);
    return sigismember(&before, SIGINT) == 1;
}

void unblockEndSignals() {
    sigset_t set = endSignalSet();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void ignoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

bool isShellBuiltin(const char*) { return false; }

std::string besideSelf(const char* program) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    std::string path(self, static_cast<std::size_t>(n));
    path.erase(path.find_last_of('/') + 1);
    path += program;
    if (path.find_first_of(" \t") != std::string::npos || !executableFile(path)) return std::string();
    return path;
}

std::string systemSshProgram() { return "ssh"; }
const char* sshMissingHelp() { return "zainstaluj klienta OpenSSH (Debian: openssh-client) lub wskaz program w VORN_SSH"; }

const char* outsideEndHelp() { return "128+N ended by signal N"; }
const char* fatalEndHelp() { return "255 error in the script"; }
const char* demoCommandHelp() { return "vorn --port model:xsv300 demo.txt"; }

void exitFromSignal(int signalNumber) { _exit(128 + signalNumber); }

}  // namespace vorn::platform

namespace vorn::platform {

bool startPipedProgram(const std::vector<std::string>& words, PipedProgram& program) {
    program = PipedProgram{};
    if (words.empty()) {
        errno = 0;
        return false;
    }
    std::vector<std::string> copy(words);
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    int report[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        const int saved = errno;
        close(in[0]);
        close(in[1]);
        errno = saved;
        return false;
    }
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int saved = errno;
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        errno = saved;
        return false;
    }
    sigset_t ends = endSignalSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &ends, &before);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prepareChild(parent);
        // dup2 clears close-on-exec on the copies, which are all the child keeps.
        if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(127);
        execInChild(argv.data(), report[1]);
    }
    const int forkError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(in[0]);
    close(out[1]);
    close(report[1]);
    if (child < 0) {
        close(in[1]);
        close(out[0]);
        close(report[0]);
        errno = forkError;
        return false;
    }
    int execError = 0;
    ssize_t got;
    do {
        got = read(report[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        close(in[1]);
        close(out[0]);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = execError;
        return false;
    }
    program.toProgram = in[1];
    program.fromProgram = out[0];
    program.process = child;
    return true;
}

void closePipedProgram(PipedProgram& program) {
    if (program.toProgram >= 0) close(program.toProgram);
    if (program.fromProgram >= 0) close(program.fromProgram);
    program.toProgram = -1;
    program.fromProgram = -1;
}

bool reapPipedProgram(PipedProgram& program, int waitMs, ProgramEnd& end) {
    end = ProgramEnd{};
    if (program.process <= 0) return false;
    const pid_t child = static_cast<pid_t>(program.process);
    const std::int64_t deadline = steadyMs() + waitMs;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) break;
        if (r < 0 && errno != EINTR) {
            program.process = 0;
            return false;
        }
        if (steadyMs() >= deadline) {
            kill(child, SIGKILL);
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            program.process = 0;
            return false;
        }
        sleepMs(5);
    }
    program.process = 0;
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signalNumber = WTERMSIG(status);
    return true;
}

bool takeStandardStreams(int& in, int& out) {
    const int input = fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int channel = fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const bool done = input >= 0 && channel >= 0 && null >= 0 && dup2(null, 0) >= 0 && dup2(null, 1) >= 0;
    const int saved = errno;
    if (null >= 0) close(null);
    if (!done) {
        if (input >= 0) close(input);
        if (channel >= 0) close(channel);
        errno = saved;
        return false;
    }
    in = input;
    out = channel;
    // The console's own handle of standard output would still reach the channel.
    openStandardOutput();
    return true;
}


}  // namespace vorn::platform
