// The console on a terminal: the progress line of long work appears on stderr and is erased
// again (none with stderr redirected, or in batch mode), and batch mode never waits for a key.
// The built program runs on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace vorn {
namespace {

#ifdef VORN_BINARY

struct TerminalRun {
    std::string seen;  // all the terminal showed
    int exitCode = -1;
};

// Runs vorn in dir on a fresh pseudo-terminal (stdin, stdout and stderr), or with stderr
// into the file stderrFile when one is named.
TerminalRun onTerminal(const std::string& dir, std::vector<std::string> args, const std::string& stderrFile = "") {
    TerminalRun r;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        if (!stderrFile.empty()) {
            int fd = open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
        }
        std::vector<char*> argv{const_cast<char*>(VORN_BINARY)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(VORN_BINARY, argv.data());
        _exit(121);
    }
    if (child < 0) return r;
    // Far beyond what any of these runs needs on a loaded machine: only a run that hangs (waits
    // for a key nobody types, say) meets it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program ended and closed the terminal
        r.seen.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    // One still waiting (for a key, say) at the deadline is ended, and counts as failed.
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        // A 64 KB block in the emulated mode goes byte by byte, a file conversion of it as hex text.
        dir_.put("script.txt", "eppmode 3\nreadblock o.bin 0 FFFF\nfileconv o.bin o.hex\nprint koniec\n");
    }
    test::TempDir dir_{"vorn-progress"};
};

TEST_F(ProgressTest, OnATerminalTheLineAppearsAndIsErased) {
    TerminalRun r = onTerminal(dir_.dir().string(), {"--port", "model:xsv300", "script.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.seen;
    const std::size_t line = r.seen.find("\rodczyt z plyty: 0/65536 B (0%)");
    ASSERT_NE(line, std::string::npos) << r.seen;
    const std::size_t erased = r.seen.find("\r\x1b[K", line);
    ASSERT_NE(erased, std::string::npos) << r.seen;
    // Erased before the console goes on: the next command's echo follows the erase.
    const std::size_t echo = r.seen.find("\tfileconv o.bin -> o.hex");
    ASSERT_NE(echo, std::string::npos) << r.seen;
    EXPECT_LT(erased, echo);
    // The conversion writes 64 KB as hex text: a line of its own, erased before "koniec".
    const std::size_t conversion = r.seen.find("\rzapis pliku o.hex: 0/65536 B (0%)", echo);
    ASSERT_NE(conversion, std::string::npos) << r.seen;
    const std::size_t erasedAgain = r.seen.find("\r\x1b[K", conversion);
    EXPECT_LT(erasedAgain, r.seen.find("koniec", conversion)) << r.seen;
    EXPECT_EQ(std::filesystem::file_size(dir_.dir() / "o.bin"), 65536u);
}

TEST_F(ProgressTest, NoLineWhenStderrIsNotATerminalOrInBatchMode) {
    TerminalRun redirected = onTerminal(dir_.dir().string(), {"--port", "model:xsv300", "script.txt"}, "err.txt");
    EXPECT_EQ(redirected.exitCode, 0) << redirected.seen;
    EXPECT_NE(redirected.seen.find("koniec"), std::string::npos) << redirected.seen;
    EXPECT_EQ(redirected.seen.find("odczyt z plyty"), std::string::npos) << redirected.seen;
    std::ifstream err(dir_.dir() / "err.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()), "");

    TerminalRun batch = onTerminal(dir_.dir().string(), {"--batch", "--port", "model:xsv300", "script.txt"});
    EXPECT_EQ(batch.exitCode, 0) << batch.seen;
    EXPECT_NE(batch.seen.find("koniec"), std::string::npos) << batch.seen;
    EXPECT_EQ(batch.seen.find("odczyt z plyty"), std::string::npos) << batch.seen;
    EXPECT_EQ(batch.seen.find("\x1b[K"), std::string::npos) << batch.seen;
}

TEST_F(ProgressTest, SmallWorkShowsNoLine) {
    dir_.put("small.txt", "eppmode 3\nreadblock o.bin 0 FFFE\nprint koniec\n");
    TerminalRun r = onTerminal(dir_.dir().string(), {"--port", "model:xsv300", "small.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.seen;
    EXPECT_NE(r.seen.find("koniec"), std::string::npos) << r.seen;
    EXPECT_EQ(r.seen.find("\x1b[K"), std::string::npos) << r.seen;
}

// A job that gives the program a terminal (docker run -t) must not wait for a key after an
// error: with --batch the run ends at once, without anybody typing.
TEST(BatchTest, OnATerminalAnErrorEndsWithoutAKeyWait) {
    test::TempDir dir("vorn-batch");
    ASSERT_TRUE(dir.made());
    dir.put("script.txt", "print a\nxy\n");
    // Nobody types: a run that waited for a key would be ended at the deadline (no exit code).
    TerminalRun r = onTerminal(dir.dir().string(), {"--batch", "script.txt"});
    EXPECT_EQ(r.exitCode, 255) << r.seen;
    EXPECT_NE(r.seen.find("script.txt:2: error: xy - Komenda nieznana!"), std::string::npos) << r.seen;
    EXPECT_NE(r.seen.find("Nacisnij dowolny klawisz"), std::string::npos) << r.seen;
}

#endif

}  // namespace
}  // namespace vorn
