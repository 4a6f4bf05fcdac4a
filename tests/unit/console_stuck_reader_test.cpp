// A console whose reader stays open and reads nothing (a stuck log consumer, a terminal
// stopped with Ctrl-S) must not make the run deaf to the end signals. Each case lets the built
// vorn fill its standard output until it waits there, signals it, and looks at how it ended
// and at the bytes that came through: an exact prefix of a complete run's output, nothing
// twice, nothing missing before the end message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/unit/OtherUser.h"
#include "tests/unit/TempDir.h"
#include "tests/unit/VornProcess.h"

namespace vorn::test {
namespace {

// 4096 prints, some 300 KB: several times the console's buffer and the pipe.
constexpr char kScript[] = ":top\nprint a line of the console that a stuck reader never takes\nloop 1000 top\n";
constexpr char kEndMessage[] = "\nPrzerwano sygnalem ";
constexpr char kLostLine[] = "vorn: error: Przerwano sygnalem ";
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int kPipeSize = 4096;  // a flush is then stuck part way through the buffer

enum class Output { Pipe, Socket, OtherUsersPipe };
const char* nameOf(Output kind) {
    return kind == Output::Pipe ? "pipe" : kind == Output::Socket ? "socket" : "another user's pipe";
}

std::string procFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Asleep in a write or in the wait for room before one: the place a console that cannot
// go on stays.
bool waitsToWrite(pid_t pid) {
    const std::string stat = procFile(pid, "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
    long number = -1;
    std::istringstream(procFile(pid, "syscall")) >> number;
    return number == SYS_write || number == SYS_ppoll;
}

// Polls until ready() holds; false when the deadline passed first.
template <class Ready>
bool waitFor(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Everything until the writers have gone (the pipe's end of file, the terminal's EIO).
std::string readAll(int fd) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char piece[8192];
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
    }
    return got;
}

bool endedBySignal(const VornEnd& end, int signalNumber) { return end.exited(128 + signalNumber); }

class StuckConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        dir_.put("s.txt", kScript);
        // The complete run's output, the reference for what a cut one may show.
        VornProcess whole(VornStart{dir_.dir().string(), {"--batch", "s.txt"}});
        const VornEnd end = whole.wait();
        ASSERT_TRUE(end.exited(0)) << end.err;
        full_ = end.out;
        ASSERT_GT(full_.size(), 200000u);
    }

    // vorn with standard output into kind, which nobody reads yet, once it waits there;
    // readEnd is the test's end.
    std::unique_ptr<VornProcess> startStuck(Output kind, int& readEnd) {
        int ends[2];
        const bool made = kind == Output::Socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0
                                                 : ::pipe2(ends, O_CLOEXEC) == 0;
        if (!made) return nullptr;
        readEnd = ends[0];
        if (kind != Output::Socket && ::fcntl(readEnd, F_SETPIPE_SZ, kPipeSize) < kPipeSize) return nullptr;
        VornStart start{dir_.dir().string(), {"--batch", "s.txt"}};
        start.stdoutTo = ends[1];
        if (kind == Output::OtherUsersPipe) start.runAs = other_.uid;
        auto vorn = std::make_unique<VornProcess>(start);
        ::close(ends[1]);
        const pid_t pid = vorn->pid();
        return waitFor([&] { return waitsToWrite(pid); }) ? std::move(vorn) : nullptr;
    }

    // got is a prefix of the complete output, then the end message for signalNumber or
    // nothing; says whether the message is there.
    void expectPrefix(const std::string& got, int signalNumber, bool& withMessage) {
        const std::string message =
            kEndMessage + std::to_string(signalNumber) + "\nBlad podczas wykonywania skryptu\n";
        withMessage = got.size() >= message.size() && got.compare(got.size() - message.size(), message.size(), message) == 0;
        const std::size_t printed = withMessage ? got.size() - message.size() : got.size();
        ASSERT_LE(printed, full_.size());
        // A byte twice or a piece missing shows as the first place the two differ.
        const auto differ = std::mismatch(got.begin(), got.begin() + static_cast<long>(printed), full_.begin());
        EXPECT_EQ(got.begin() + static_cast<long>(printed), differ.first)
            << "differs at byte " << (differ.first - got.begin()) << " of " << printed;
    }

    // Another user's pipe cannot be opened again by vorn, which then writes it in pieces.
    bool runs(Output kind) {
        if (kind != Output::OtherUsersPipe) return true;
        std::string reason = other_.reason;
        if (other_.usable()) {
            // A build under a folder closed to others (a clone in /root) cannot run as them.
            const std::string folder = dir_.dir().string();
            const ChildOutcome reach = runInChild(other_.uid, other_.gid, [&] {
                std::_Exit(::access(VORN_BINARY, X_OK) == 0 && ::chdir(folder.c_str()) == 0 && ::access("s.txt", R_OK) == 0
                               ? 0
                               : 1);
            });
            if (reach.exitCode() == 0) return true;
            reason = std::string("another user cannot run ") + VORN_BINARY + " in " + folder;
        }
        std::fprintf(stderr, "another user's pipe not tried: %s\n", reason.c_str());
        return false;
    }

    TempDir dir_{"vorn-stuck"};
    OtherUser other_;
    std::string full_;
};

// The reader never reads: each end signal still ends the run, within the end's bound, and
// stderr says that the end of the console was lost.
TEST_F(StuckConsole, AnEndSignalEndsTheRunWhileNobodyReads) {
    const struct {
        Output kind;
        int signalNumber;
    } cases[] = {{Output::Pipe, SIGTERM},   {Output::Pipe, SIGINT},           {Output::Pipe, SIGHUP},
                 {Output::Socket, SIGTERM}, {Output::OtherUsersPipe, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.kind)) + ", signal " + std::to_string(c.signalNumber));
        if (!runs(c.kind)) continue;
        int readEnd = -1;
        auto vorn = startStuck(c.kind, readEnd);
        ASSERT_NE(nullptr, vorn);
        ASSERT_EQ(0, ::kill(vorn->pid(), c.signalNumber));
        const VornEnd end = vorn->wait();
        ASSERT_TRUE(endedBySignal(end, c.signalNumber)) << "wait status " << end.status;
        EXPECT_NE(std::string::npos, end.err.find(kLostLine + std::to_string(c.signalNumber) +
                                                  "; standardowe wyjscie nie przyjmuje danych, pominieto "))
            << end.err;
        // What came through stops where the reader stopped taking: no message after a gap.
        bool withMessage = true;
        expectPrefix(readAll(readEnd), c.signalNumber, withMessage);
        EXPECT_FALSE(withMessage);
        ::close(readEnd);
    }
}

// The reader reads again after the signal: the flush stuck part way goes on from where it
// was, then the end message, and stderr has nothing to say.
TEST_F(StuckConsole, AReaderThatReadsAfterTheSignalGetsEveryByteOnce) {
    for (Output kind : {Output::Pipe, Output::Socket, Output::OtherUsersPipe}) {
        SCOPED_TRACE(nameOf(kind));
        if (!runs(kind)) continue;
        int readEnd = -1;
        auto vorn = startStuck(kind, readEnd);
        ASSERT_NE(nullptr, vorn);
        int queued = 0;
        ::ioctl(readEnd, FIONREAD, &queued);
        ASSERT_EQ(0, ::kill(vorn->pid(), SIGTERM));
        const std::string got = readAll(readEnd);
        ::close(readEnd);
        const VornEnd end = vorn->wait();
        EXPECT_TRUE(endedBySignal(end, SIGTERM)) << "wait status " << end.status;
        EXPECT_EQ("", end.err);
        bool withMessage = false;
        expectPrefix(got, SIGTERM, withMessage);
        EXPECT_TRUE(withMessage) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
        // More than stood there at the signal: the rest of the buffer came from the handler.
        EXPECT_GT(got.size(), static_cast<std::size_t>(queued) + 100u);
    }
}

// A terminal stopped with output flow control (Ctrl-S) keeps the run waiting; SIGTERM still
// ends it, and so does Ctrl-C typed on it (which starts the output again, into a terminal
// nobody reads). What the terminal shows is a prefix of the output.
TEST_F(StuckConsole, AStoppedTerminalStillEndsOnASignal) {
    const struct {
        const char* how;
        int signalNumber;
        bool typed;  // Ctrl-C on the terminal, else kill
    } cases[] = {{"SIGTERM", SIGTERM, false}, {"Ctrl-C", SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        int master = -1;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(dir_.dir().c_str()) != 0) ::_exit(120);
            // Standard error apart, so the terminal shows the console alone.
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            ::execl(VORN_BINARY, VORN_BINARY, "--batch", "s.txt", static_cast<char*>(nullptr));
            ::_exit(121);
        }
        // Output stopped from the first byte on, as Ctrl-S would; the child has the terminal
        // open already, so the stop holds for it.
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        ASSERT_EQ(0, ::tcflow(slave, TCOOFF));
        ::close(slave);
        const bool stuck = waitFor([&] { return waitsToWrite(child); });
        if (stuck && c.typed) {
            EXPECT_EQ(1, ::write(master, "\x03", 1));
        } else if (stuck) {
            ::kill(child, c.signalNumber);
        }
        int status = -1;
        const bool ended = waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        const std::string shown = readAll(master);
        ::close(master);
        ASSERT_TRUE(stuck);
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.signalNumber) << "wait status " << status;
        // The terminal turns each line feed into CR LF and echoes a typed Ctrl-C as ^C.
        std::string got;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') continue;
            if (c.typed && shown.compare(i, 2, "^C") == 0) {
                ++i;
                continue;
            }
            got.push_back(shown[i]);
        }
        // Killed while stopped, the end gives up on the terminal; started by Ctrl-C, the
        // message may fit where the output stood.
        bool withMessage = true;
        expectPrefix(got, c.signalNumber, withMessage);
        if (!c.typed) {
            EXPECT_FALSE(withMessage);
        }
    }
}

}  // namespace
}  // namespace vorn::test
