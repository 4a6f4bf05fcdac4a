// An end signal that arrives while a buffer is being written out: the vector file keeps every
// record it had been given (one end marker after them), and the console prints nothing twice.
// Each case makes the write block on a small pipe, sends SIGTERM while the writer is stuck in
// it, then lets the pipe drain and looks at what came through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"

namespace vorn::test {
namespace {

void onEnd(int signalNumber) { endFromSignal(signalNumber); }

char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The waits below are for events; their bound only ends a case whose child hangs.
constexpr auto kDeadline = std::chrono::seconds(60);

// Waits until the pipe behind readEnd is full and the child sleeps: it is inside a write.
bool waitUntilBlockedInWrite(pid_t child, int readEnd, int pipeSize) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        int queued = 0;
        ioctl(readEnd, FIONREAD, &queued);
        if (queued >= pipeSize && processState(child) == 'S') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Reads everything until the child has ended and the pipe is empty; returns its wait status.
int drain(pid_t child, int readEnd, std::string& got) {
    int status = -1;
    bool ended = false;
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        struct pollfd p = {readEnd, POLLIN, 0};
        poll(&p, 1, 50);
        char chunk[8192];
        ssize_t n = read(readEnd, chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (ended) break;
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return status;
}

constexpr int kPipeSize = 4096;

TEST(SignalDuringFlush, TheVectorFileKeepsEveryFlushedRecord) {
    TempDir dir("vorn-flush");
    ASSERT_TRUE(dir.made());
    ASSERT_EQ(0, mkfifo(dir.path("vorn.tst").c_str(), 0600));
    int readEnd = open(dir.path("vorn.tst").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);
    ASSERT_GE(fcntl(readEnd, F_SETPIPE_SZ, kPipeSize), kPipeSize);

    // Enough records for more than one full buffer: 8 address bytes, then 02 b for each byte.
    std::vector<std::uint8_t> block(100000);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7u);
    std::string records;
    for (int i = 0; i < 4; ++i) records += {'\x01', '\x00'};
    for (std::uint8_t b : block) records += {'\x02', static_cast<char>(b)};

    outFlush();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, 1);
        if (chdir(dir.dir().c_str()) != 0) _exit(3);
        platform::installEndSignals(onEnd);
        runner.startSimulation();
        runner.writeBlockAt(block.data(), 0, static_cast<std::int32_t>(block.size()));
        _exit(0);
    }
    ASSERT_TRUE(waitUntilBlockedInWrite(child, readEnd, kPipeSize));
    kill(child, SIGTERM);
    std::string got;
    int status = drain(child, readEnd, got);
    close(readEnd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(status));
    // The buffer had been handed to the file, nearly full (64 KB), before the signal: all of
    // it went out, then the end marker once. (Cut in the flush, only what the pipe held at the
    // signal would be there.)
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::string(4, '\xFF'), got.substr(got.size() - 4));
    const std::size_t flushed = got.size() - 4;
    EXPECT_GE(flushed, 60000u);
    EXPECT_EQ(0u, (flushed - 8u) % 2u);
    EXPECT_TRUE(got.compare(0, flushed, records, 0, flushed) == 0);
}

TEST(SignalDuringFlush, TheConsolePrintsNothingTwice) {
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    ASSERT_GE(fcntl(ends[0], F_SETPIPE_SZ, kPipeSize), kPipeSize);
    ASSERT_EQ(0, fcntl(ends[0], F_SETFL, O_NONBLOCK));

    outFlush();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], 1);
        consoleInit();  // a pipe: buffered output
        platform::installEndSignals(onEnd);
        for (int i = 0; i < 10000; ++i) out("line %06d\n", i);
        _exit(0);
    }
    close(ends[1]);
    ASSERT_TRUE(waitUntilBlockedInWrite(child, ends[0], kPipeSize));
    kill(child, SIGTERM);
    std::string got;
    int status = drain(child, ends[0], got);
    close(ends[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(status));
    const std::string tail = "\nPrzerwano sygnalem 15\nBlad podczas wykonywania skryptu\n";
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(tail, got.substr(got.size() - tail.size()));
    // The lines before the message: each once, in order, from the first.
    std::string lines = got.substr(0, got.size() - tail.size());
    ASSERT_EQ(0u, lines.size() % 12u);
    ASSERT_GT(lines.size(), 0u);
    char expected[16];
    for (std::size_t i = 0; i * 12u < lines.size(); ++i) {
        std::snprintf(expected, sizeof expected, "line %06zu\n", i);
        ASSERT_EQ(expected, lines.substr(i * 12u, 12u)) << "at line " << i;
    }
}

}  // namespace
}  // namespace vorn::test
