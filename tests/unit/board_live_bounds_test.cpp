// The bounds of a run on vector pipes, with stand-in simulations that misbehave: one that
// never reads vorn.tst, one that floods vorn.out, one that closes vorn.tst but keeps vorn.out
// open, one that keeps vorn.out open after the end marker; and a vorn.tst pipe that nobody
// reads outside a live run. The moment to signal is the one the stand-in reports (the pipe vorn
// writes is full, it has seen the end of vorn.tst); vorn must then end by the signal within
// its bound, and a flood must not grow what vorn takes in.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "board/protocols/LiveSimulation.h"
#include "tests/unit/TempDir.h"
#include "tests/unit/VornProcess.h"

namespace vorn::test {
namespace {

#ifdef VORN_BINARY

enum class Misbehaviour { NeverReads, Floods, ClosesVectors, KeepsAnswersOpen };

// Waits until the pipe behind fd holds its whole capacity.
void waitUntilFull(int fd) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) != 0 || queued >= size) return;
        ::poll(nullptr, 0, 5);
    }
}

// The stand-in: does what it is told wrong, writes a report of 8 bytes to ready at the moment
// the test waits for, then holds its pipes open until release ends.
[[noreturn]] void standIn(Misbehaviour how, int ready, int release) {
    const int in = ::open("vorn.tst", O_RDONLY);
    const int out = ::open("vorn.out", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(2);
    std::uint64_t report = 0;
    static char piece[1 << 16];
    switch (how) {
        case Misbehaviour::NeverReads:
            waitUntilFull(in);
            break;
        case Misbehaviour::Floods: {
            // Writes while vorn takes it, up to far more than vorn may hold; stops when no room
            // has come for a while (vorn reads no more) and reports how much went out.
            ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
            while (report < (std::uint64_t{256} << 20)) {
                struct pollfd p = {out, POLLOUT, 0};
                if (::poll(&p, 1, 2000) <= 0) break;
                const ssize_t n = ::write(out, piece, sizeof piece);
                if (n > 0) report += static_cast<std::uint64_t>(n);
            }
            break;
        }
        case Misbehaviour::ClosesVectors: {
            std::size_t taken = 0;
            while (taken < 100000) {
                const ssize_t n = ::read(in, piece, sizeof piece);
                if (n <= 0) ::_exit(3);
                taken += static_cast<std::size_t>(n);
            }
            ::close(in);
            break;
        }
        case Misbehaviour::KeepsAnswersOpen:
            while (::read(in, piece, sizeof piece) > 0) {
            }
            break;
    }
    if (::write(ready, &report, sizeof report) != sizeof report) ::_exit(4);
    char none;
    while (::read(release, &none, 1) > 0) {
    }
    ::_exit(0);
}

class LiveBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        // Not inherited by vorn: the stand-in must see release end however vorn ends.
        ASSERT_EQ(0, ::pipe2(ready_, O_CLOEXEC));
        ASSERT_EQ(0, ::pipe2(release_, O_CLOEXEC));
    }
    void TearDown() override {
        vorn_.reset();  // a vorn still running (the test failed) is killed first
        ::close(release_[1]);
        ::close(ready_[0]);
        ::close(ready_[1]);
        if (standIn_ > 0) ::waitpid(standIn_, nullptr, 0);
    }
    void pipes(bool answers) {
        ASSERT_EQ(0, ::mkfifo(dir_.path("vorn.tst").c_str(), 0600));
        if (answers) {
            ASSERT_EQ(0, ::mkfifo(dir_.path("vorn.out").c_str(), 0600));
        }
    }
    void startStandIn(Misbehaviour how) {
        standIn_ = ::fork();
        if (standIn_ == 0) {
            if (::chdir(dir_.dir().c_str()) != 0) ::_exit(5);
            ::close(release_[1]);
            standIn(how, ready_[1], release_[0]);
        }
        ::close(release_[0]);
    }
    // The stand-in's report once it has reached its moment; false when it never did.
    bool reported(std::uint64_t& report) {
        struct pollfd p = {ready_[0], POLLIN, 0};
        return ::poll(&p, 1, 60000) == 1 && ::read(ready_[0], &report, sizeof report) == sizeof report;
    }
    VornProcess* start(const std::string& script) {
        dir_.put("s.txt", script);
        vorn_ = std::make_unique<VornProcess>(VornStart{dir_.dir().string(), {"--batch", "s.txt"}});
        return vorn_.get();
    }

    TempDir dir_{"vorn-live-bounds"};
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    pid_t standIn_ = -1;
    std::unique_ptr<VornProcess> vorn_;
};

const char* const kLongWrite = "vhdlsim\nwriteblock 0 f_ffff\nprint nigdy\n";

TEST_F(LiveBoundsTest, ASignalEndsARunWhoseSimulationNeverReads) {
    pipes(true);
    startStandIn(Misbehaviour::NeverReads);
    VornProcess* vorn = start(kLongWrite);
    std::uint64_t report = 0;
    ASSERT_TRUE(reported(report));
    ::kill(vorn->pid(), SIGTERM);
    const VornEnd end = vorn->wait(std::chrono::seconds(30));
    EXPECT_TRUE(end.exited(128 + SIGTERM)) << end.status << "\n" << end.err;
}

TEST_F(LiveBoundsTest, AFloodOfAnswersIsTakenNoFurtherThanTheQueueBound) {
    pipes(true);
    startStandIn(Misbehaviour::Floods);
    VornProcess* vorn = start(kLongWrite);
    std::uint64_t flooded = 0;
    ASSERT_TRUE(reported(flooded));
    // What vorn holds, one read ahead of the bound, and what the pipe holds.
    EXPECT_LE(flooded, LiveSimulation::kQueueLimit + (1u << 14) + (1u << 20));
    ::kill(vorn->pid(), SIGTERM);
    const VornEnd end = vorn->wait(std::chrono::seconds(30));
    EXPECT_TRUE(end.exited(128 + SIGTERM)) << end.status << "\n" << end.err;
}

TEST_F(LiveBoundsTest, ASimulationThatClosesVornTstIsSeenGone) {
    pipes(true);
    startStandIn(Misbehaviour::ClosesVectors);
    VornProcess* vorn = start(kLongWrite);
    const VornEnd end = vorn->wait(std::chrono::seconds(60));
    EXPECT_TRUE(end.exited(255)) << end.status << "\n" << end.out;
    EXPECT_NE(std::string::npos, end.out.find("Symulacja zakonczyla sie przed koncem skryptu")) << end.out;
}

TEST_F(LiveBoundsTest, TheLastWaitForTheSimulationEndsOnASignal) {
    // At the script's end and after an error alike: the simulation has the end marker and
    // keeps vorn.out open; a signal ends the wait.
    for (const char* script : {"vhdlsim\nwritebyte 0 55\n", "vhdlsim\nwritebyte 0 55\nniematakiejkomendy\n"}) {
        SCOPED_TRACE(script);
        TearDown();
        ::unlink(dir_.path("vorn.tst").c_str());
        ::unlink(dir_.path("vorn.out").c_str());
        SetUp();
        pipes(true);
        startStandIn(Misbehaviour::KeepsAnswersOpen);
        VornProcess* vorn = start(script);
        std::uint64_t report = 0;
        ASSERT_TRUE(reported(report));
        ::kill(vorn->pid(), SIGTERM);
        const VornEnd end = vorn->wait(std::chrono::seconds(30));
        EXPECT_TRUE(end.exited(128 + SIGTERM)) << end.status << "\n" << end.err;
        ::close(release_[1]);
        release_[1] = ::open("/dev/null", O_WRONLY);
    }
}

TEST_F(LiveBoundsTest, AVectorPipeNobodyReadsEndsOnASignal) {
    // Not a live run (no vorn.out): the records go into the pipe until it is full.
    pipes(false);
    VornProcess* vorn = start(kLongWrite);
    int watch = -1;
    for (int i = 0; i < 6000 && watch < 0; ++i) {
        watch = ::open(dir_.path("vorn.tst").c_str(), O_RDONLY | O_NONBLOCK);
        if (watch < 0) ::poll(nullptr, 0, 10);
    }
    ASSERT_GE(watch, 0);
    waitUntilFull(watch);
    ::kill(vorn->pid(), SIGTERM);
    const VornEnd end = vorn->wait(std::chrono::seconds(30));
    ::close(watch);
    EXPECT_TRUE(end.exited(128 + SIGTERM)) << end.status << "\n" << end.err;
}

#endif

}  // namespace
}  // namespace vorn::test
