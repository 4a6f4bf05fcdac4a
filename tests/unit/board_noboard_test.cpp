// No board, no hang: every command of the table, in every kind of port mode, against each
// model fault that takes the board away (noboard, nowait, busy, epptimeout), must end on its
// own: with its result, a timeout message, or the fatal error that the board does not
// answer. Each run of the built program gets a generous bound; one that needs it hangs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../runner/DiagnosticLines.h"
#include "TempDir.h"

namespace vorn {
namespace {

#ifdef VORN_BINARY

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What a run may not exceed: far above the slowest bounded wait (about 1.1 s of unanswered
// emulated reads), far below a hang.
constexpr auto kHangBound = std::chrono::seconds(30);

const char* const kFaults[] = {"model:xsv300,noboard", "model:xsv300,nowait", "model:xsv300,epptimeout",
                               "model:xsb,busy", "model:xsb,noboard"};

// Hardware EPP, emulated writes, emulated reads, both, 32-bit blocks, port instructions
// with and without emulation, the XSB protocol. Under the sanitizers (ten times slower) one
// hardware, one emulated and the XSB mode.
#ifdef VORN_NOBOARD_ALL_MODES
const char* const kModes[] = {"0", "1", "2", "3", "4", "7", "8", "B", "10"};
#else
const char* const kModes[] = {"0", "3", "10"};
#endif

// One row per command of the table (both writeblock forms, both waitbit forms, the analyzer
// commands behind a base), each with what it needs before it.
const char* const kCommands[] = {
    "config x 16",
    "readblock o.bin 0 FF",
    "writebyte 10 12345678",
    "writeblock d.bin 0 F",
    "writeblock 0 F",
    "readbyte 0 F",
    "baseadr 1",
    "run true",
    "ver",
    "eppmode",
    "sleep 1",
    "exit",
    "waitforkey",
    "print x",
    "stat+= 1",
    "goto l\n:l",
    "loop 2 l\n:l",
    "fileconv d.bin e.hex",
    "filecomp d.bin d.bin",
    "fileappend 1",
    "waitbit1 1 0 3",
    "waitbit0 80 0 3",
    "gobit1 1 l\n:l",
    "go= 0 l\n:l",
    "vhdlsim\nreadbyte 0",
    "baseadr 90_0000\ni2cwrite 1 2",
    "baseadr 90_0000\ni2cread 1",
    "la_baseadr 80_0000",
    "la_baseadr 80_0000\nla_start 1",
    "la_baseadr 80_0000\nla_read c.bin 5",
    "la_baseadr 80_0000\nla_cectr 4",
    "la_baseadr 80_0000\nla_tvalue 12",
};

struct ProgramRun {
    std::string fault;
    std::string mode;
    std::string command;
    fs::path dir;
    pid_t pid = -1;
    Clock::time_point start;
    Clock::duration took{};
    int status = 0;
    bool killed = false;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void start(ProgramRun& run) {
    fs::create_directories(run.dir);
    std::ofstream(run.dir / "script.txt") << "eppmode " << run.mode << "\n" << run.command << "\n";
    std::ofstream(run.dir / "x.cfg", std::ios::binary) << std::string(16, '\xFF');
    std::ofstream(run.dir / "d.bin", std::ios::binary) << std::string(16, '\x5A');
    run.start = Clock::now();
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(run.dir.c_str()) != 0) _exit(120);
        int in = open("/dev/null", O_RDONLY);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(VORN_BINARY, VORN_BINARY, "--port", run.fault.c_str(), "script.txt", static_cast<char*>(nullptr));
        _exit(121);
    }
}

// True when the run has ended (or was killed at the bound).
bool poll(ProgramRun& run) {
    int status = 0;
    pid_t done = waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid) {
        run.status = status;
        run.took = Clock::now() - run.start;
        return true;
    }
    if (Clock::now() - run.start > kHangBound) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &run.status, 0);
        run.took = Clock::now() - run.start;
        run.killed = true;
        return true;
    }
    return false;
}

TEST(NoBoardTest, EveryCommandInEveryModeEndsOnItsOwnWithEachFault) {
    test::TempDir root("vorn-noboard");
    ASSERT_TRUE(root.made());
    std::vector<ProgramRun> runs;
    for (const char* fault : kFaults) {
        for (const char* mode : kModes) {
            for (const char* command : kCommands) {
                ProgramRun r;
                r.fault = fault;
                r.mode = mode;
                r.command = command;
                r.dir = root.dir() / std::to_string(runs.size());
                runs.push_back(r);
            }
        }
    }
    // Eight at a time: most runs take milliseconds, the unanswered emulated reads about a second.
    constexpr std::size_t kParallel = 8;
    std::vector<std::size_t> active;
    std::size_t next = 0;
    while (next < runs.size() || !active.empty()) {
        while (active.size() < kParallel && next < runs.size()) {
            start(runs[next]);
            active.push_back(next++);
        }
        for (std::size_t k = 0; k < active.size();) {
            if (poll(runs[active[k]])) {
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                ++k;
            }
        }
        usleep(2000);
    }
    const ProgramRun* slowest = &runs.front();
    for (const ProgramRun& r : runs) {
        const std::string where = r.fault + " eppmode " + r.mode + ": " + r.command;
        EXPECT_FALSE(r.killed) << where << " still ran after " << kHangBound.count() << " s";
        ASSERT_TRUE(WIFEXITED(r.status)) << where;
        const int code = WEXITSTATUS(r.status);
        EXPECT_TRUE(code == 0 || code == 255) << where << ": exit code " << code << "\n" << readAll(r.dir / "out.txt");
        const std::string stray = test::nonDiagnosticLines(readAll(r.dir / "err.txt"));
        EXPECT_EQ(stray, "") << where;
        if (code == 255) {
            // A run that ends on an error says so on its console, not only by its exit code.
            EXPECT_NE(readAll(r.dir / "out.txt").find("Blad podczas wykonywania skryptu\n"), std::string::npos) << where;
        }
        if (r.took > slowest->took) slowest = &r;
    }
    RecordProperty("slowest", slowest->fault + " eppmode " + slowest->mode + ": " + slowest->command);
    std::printf("%zu runs; the slowest took %lld ms: %s eppmode %s: %s\n", runs.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest->took).count()),
                slowest->fault.c_str(), slowest->mode.c_str(), slowest->command.c_str());
}

#endif

}  // namespace
}  // namespace vorn
