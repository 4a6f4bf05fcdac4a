// The console: Polish letters in the terminal's code page, and the key wait and immediate
// output on a real terminal (a pseudo-terminal running the built program).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "report/Console.h"

namespace vorn {
namespace {

TEST(LocalTextTest, Utf8TerminalKeepsTheLetters) {
    setConsoleUtf8(true);
    EXPECT_EQ(localText("szeroko\xC5\x9B\x63i"), "szeroko\xC5\x9B\x63i");
}

TEST(LocalTextTest, SingleByteTerminalGetsWindows1250) {
    setConsoleUtf8(false);
    EXPECT_EQ(localText("szeroko\xC5\x9B\x63i \xC4\x87"), "szeroko\x9C\x63i \xE6");
    EXPECT_EQ(localText("bez liter"), "bez liter");
    setConsoleUtf8(true);
}

std::string sunk;
void sinkInto(const char* data, std::size_t length) { sunk.append(data, length); }

// The serving side of a remote port keeps what it prints for its replies: all of it, in
// order, however much one operation prints, and nothing reaches standard output.
TEST(ConsoleSinkTest, EveryByteGoesToTheSinkAndNoneToStandardOutput) {
    outFlush();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int saved = dup(1);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fileno(file), 1), 0);
    sunk.clear();
    setConsoleSink(sinkInto);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        out("linia %d\n", i);
        expected += "linia " + std::to_string(i) + "\n";
    }
    const std::string big(200000, 'x');
    outText(big.data(), big.size());
    expected += big;
    outFlush();
    setConsoleSink(nullptr);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(std::ftell(file), 0L);
    std::fseek(file, 0, SEEK_END);
    EXPECT_EQ(std::ftell(file), 0L);
    std::fclose(file);
    EXPECT_EQ(sunk.size(), expected.size());
    EXPECT_TRUE(sunk == expected);
}

#ifdef VORN_BINARY
// Deadlines of the waits below: far beyond what the program needs on a loaded machine; they
// only bound a test whose program hangs.
constexpr int kDeadlineMs = 60000;

// Reads from the terminal until text appears (with no text: until the program has closed the
// terminal) or the time runs out.
bool readUntil(int fd, std::string& seen, const std::string& text, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (text.empty() || seen.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return text.empty() || seen.find(text) != std::string::npos;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The built program on a pseudo-terminal, running script in a folder of its own.
class OnTerminal {
public:
    explicit OnTerminal(const std::string& script) {
        dir_ = std::filesystem::temp_directory_path() / ("vorn-pty-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "script.txt") << script;
        child_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (child_ == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(120);
            execl(VORN_BINARY, VORN_BINARY, "script.txt", static_cast<char*>(nullptr));
            _exit(121);
        }
    }
    ~OnTerminal() {
        if (master_ >= 0) close(master_);
        std::filesystem::remove_all(dir_);
    }
    bool started() const { return child_ > 0; }
    bool waitFor(const std::string& text) { return readUntil(master_, seen, text, kDeadlineMs); }
    // Everything until the program has closed the terminal; a program still running at the
    // deadline is ended.
    bool readToEnd() {
        if (readUntil(master_, seen, "", kDeadlineMs)) return true;
        kill(child_, SIGKILL);
        return false;
    }
    // Types a key once the program has put the terminal into its key-wait mode (no echo), so
    // that the test does not race the switch; false when that mode never comes.
    bool type(char key) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        for (;;) {
            struct termios mode;
            if (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) == 0) break;
            if (std::chrono::steady_clock::now() >= end) return false;
            usleep(1000);
        }
        return write(master_, &key, 1) == 1;
    }
    int exitCode() {
        if (status_ == -1) waitpid(child_, &status_, 0);
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string seen;

private:
    std::filesystem::path dir_;
    int master_ = -1;
    pid_t child_ = -1;
    int status_ = -1;
};

TEST(TerminalTest, KeyWaitReadsOneKeyWithoutEchoAndPromptsShowAtOnce) {
    OnTerminal t("waitforkey\nprint po klawiszu\nwaitforkey\nprint koniec\n");
    ASSERT_TRUE(t.started());
    // The prompt is on the screen while the program waits: nothing is held back in a buffer.
    ASSERT_TRUE(t.waitFor("waitforkey. Nacisnij dowolny klawisz")) << t.seen;
    ASSERT_TRUE(t.type('#'));
    ASSERT_TRUE(t.waitFor("po klawiszu")) << t.seen;
    ASSERT_TRUE(t.type('@'));
    ASSERT_TRUE(t.waitFor("koniec")) << t.seen;
    EXPECT_EQ(t.exitCode(), 0);
    // Neither key was echoed: one key each, not a line.
    EXPECT_EQ(t.seen.find('#'), std::string::npos) << t.seen;
    EXPECT_EQ(t.seen.find('@'), std::string::npos) << t.seen;
}

TEST(TerminalTest, TheTerminalModeIsRestoredAfterAKeyWait) {
    OnTerminal t("waitforkey\nrun stty -a\n");
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.waitFor("Nacisnij dowolny klawisz")) << t.seen;
    ASSERT_TRUE(t.type('k'));
    ASSERT_TRUE(t.readToEnd()) << t.seen;
    EXPECT_EQ(t.exitCode(), 0);
    // stty, run after the wait, sees the terminal echoing and in line mode again.
    EXPECT_NE(t.seen.find(" icanon"), std::string::npos) << t.seen;
    EXPECT_NE(t.seen.find(" echo "), std::string::npos) << t.seen;
}
#endif

}  // namespace
}  // namespace vorn
