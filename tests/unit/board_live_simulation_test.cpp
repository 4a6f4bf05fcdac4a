// The live transport of simulation mode against a stand-in simulation: a child process on the
// named pipes vorn.tst and vorn.out that decodes the records, answers each read request with
// the next byte of a counter and checks that the stream ends with exactly one end marker. It
// answers in small pieces as requests come, as a testbench does, so big blocks show whether
// both directions keep flowing; it can also end early, as a failing simulation would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "report/Console.h"
#include "report/Diagnostics.h"
#include "runner/ScriptRunner.h"

namespace vorn::test {
namespace {

constexpr int kEndOk = 0;
constexpr int kEndNoMarker = 3;
constexpr int kEndDataAfterMarker = 4;

// The stand-in's loop: answers until the end marker (then expects the end of vorn.tst), or
// until stopAfter answers when that is not 0 (then it simply goes away). Its exit status says
// how the stream ended.
[[noreturn]] void standIn(std::uint32_t stopAfter, std::size_t stopAfterBytes = 0) {
    const int in = ::open("vorn.tst", O_RDONLY);
    const int out = ::open("vorn.out", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(2);
    static std::uint8_t piece[8192];
    static std::uint8_t answers[8192];
    std::uint32_t answered = 0;
    int need = 0;  // bytes still to skip of the record being read
    int ffRun = 0;
    std::size_t taken = 0;
    for (;;) {
        const ssize_t n = ::read(in, piece, sizeof piece);
        if (n <= 0) ::_exit(kEndNoMarker);
        taken += static_cast<std::size_t>(n);
        if (stopAfterBytes != 0 && taken >= stopAfterBytes) ::_exit(kEndOk);
        std::size_t a = 0;
        for (ssize_t i = 0; i < n; ++i) {
            const std::uint8_t b = piece[i];
            if (ffRun > 0) {
                if (b != 0xFF) ::_exit(kEndNoMarker);
                if (++ffRun == 4) {
                    if (a > 0 && ::write(out, answers, a) != static_cast<ssize_t>(a)) ::_exit(2);
                    // After the marker vorn closes vorn.tst: nothing more may come.
                    if (i + 1 < n || ::read(in, piece, 1) != 0) ::_exit(kEndDataAfterMarker);
                    ::_exit(kEndOk);
                }
                continue;
            }
            if (need > 0) {
                --need;
                continue;
            }
            switch (b) {
                case 0x01: case 0x02: case 0x0A: need = 1; break;
                case 0x0B: need = 6; break;
                case 0xFF: ffRun = 1; break;
                case 0x03:
                    answers[a++] = static_cast<std::uint8_t>(answered++);
                    if (stopAfter != 0 && answered == stopAfter) {
                        (void)::write(out, answers, a);
                        ::_exit(kEndOk);
                    }
                    break;
                default: ::_exit(kEndNoMarker);
            }
        }
        if (a > 0 && ::write(out, answers, a) != static_cast<ssize_t>(a)) ::_exit(2);
    }
}

class LiveSimulationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vorn-live-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        ASSERT_EQ(0, ::mkfifo("vorn.tst", 0600));
        ASSERT_EQ(0, ::mkfifo("vorn.out", 0600));
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    pid_t startStandIn(std::uint32_t stopAfter, std::size_t stopAfterBytes = 0) {
        const pid_t pid = ::fork();
        if (pid == 0) standIn(stopAfter, stopAfterBytes);
        return pid;
    }
    // Runs body in a child as the script would, with the console out of the way; returns
    // the child's exit code (the run ends through reportFatal).
    static int runEnding(void (*body)()) {
        const pid_t run = ::fork();
        if (run == 0) {
            outFlush();
            ::dup2(::open("/dev/null", O_WRONLY), 1);
            diag::setStreamForTest(-1);
            setBatch(true);
            body();
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(run, &status, 0) != run || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
    static int endOf(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    std::string dir_;
    std::filesystem::path previous_;
};

// 8 MB of reads between writes: the answers come while the requests still go out, each
// read gets its own byte, and the stream ends with one end marker.
TEST_F(LiveSimulationTest, BigBlocksFlowBothWaysInOrder) {
    const pid_t child = startStandIn(0);
    ASSERT_GT(child, 0);
    constexpr std::int32_t kBig = 8 * 1024 * 1024;
    std::vector<std::uint8_t> got(kBig);
    {
        BoardLink link;
        link.startSimulation();
        std::vector<std::uint8_t> data(4096, 0x5A);
        EXPECT_EQ(0, link.writeBlockAt(data.data(), 0x100, 4096));
        link.readBlockAt(0, kBig, got.data());
        EXPECT_EQ(link.readByteAt(0x10), static_cast<std::uint8_t>(kBig));
        link.recordSleep(3);
        (void)link.waitForBit(1, 0x40, 0x1001, 10);
        EXPECT_EQ(link.readByteAt(0x11), static_cast<std::uint8_t>(kBig + 1));
        link.shutDown();
    }
    for (std::int32_t i = 0; i < kBig; ++i) {
        if (got[static_cast<std::size_t>(i)] != static_cast<std::uint8_t>(i)) {
            ADD_FAILURE() << "answer " << i << " is " << int(got[static_cast<std::size_t>(i)]);
            break;
        }
    }
    EXPECT_EQ(kEndOk, endOf(child));
}

// A simulation that goes away before answering: the run ends with the reason, after the
// bytes that did come (a child process, as the run ends through reportFatal).
TEST_F(LiveSimulationTest, ASimulationThatEndsFirstEndsTheRun) {
    const pid_t child = startStandIn(100);
    ASSERT_GT(child, 0);
    EXPECT_EQ(255, runEnding([] {
        std::vector<std::uint8_t> got(1000);
        runner.startSimulation();
        runner.readBlockAt(0, 1000, got.data());  // the missing answers end the run
    }));
    EXPECT_EQ(kEndOk, endOf(child));
}

// The same while records go out: a simulation gone in the middle of a 2 MB write ends the
// run instead of leaving vorn waiting on a full pipe.
TEST_F(LiveSimulationTest, ASimulationGoneDuringAWriteEndsTheRun) {
    const pid_t child = startStandIn(0, 100000);
    ASSERT_GT(child, 0);
    EXPECT_EQ(255, runEnding([] {
        std::vector<std::uint8_t> data(2 * 1024 * 1024, 0x33);
        runner.startSimulation();
        (void)runner.writeBlockAt(data.data(), 0, static_cast<std::int32_t>(data.size()));
    }));
    EXPECT_EQ(kEndOk, endOf(child));
}

}  // namespace
}  // namespace vorn::test
