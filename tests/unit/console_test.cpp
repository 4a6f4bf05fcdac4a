// The console: Polish letters in the terminal's code page, and the key wait and immediate
// output on a real terminal (a pseudo-terminal running the built program).
#include <gtest/gtest.h>

#include <fcntl.h>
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

#include "script/Console.h"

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

#ifdef VORN_BINARY
// Reads from the terminal until text appears or the time runs out.
bool readUntil(int fd, std::string& seen, const std::string& text, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (seen.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return seen.find(text) != std::string::npos;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

TEST(TerminalTest, KeyWaitReadsOneKeyWithoutEchoAndPromptsShowAtOnce) {
    auto dir = std::filesystem::temp_directory_path() / ("vorn-pty-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream script(dir / "script.txt");
        script << "waitforkey\nprint po klawiszu\nwaitforkey\nprint koniec\n";
    }
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        execl(VORN_BINARY, VORN_BINARY, "script.txt", static_cast<char*>(nullptr));
        _exit(121);
    }
    std::string seen;
    // The prompt is on the screen while the program waits: nothing is held back in a buffer.
    ASSERT_TRUE(readUntil(master, seen, "waitforkey. Nacisnij dowolny klawisz", 5000)) << seen;
    ASSERT_EQ(write(master, "#", 1), 1);
    ASSERT_TRUE(readUntil(master, seen, "po klawiszu", 5000)) << seen;
    ASSERT_EQ(write(master, "@", 1), 1);
    ASSERT_TRUE(readUntil(master, seen, "koniec", 5000)) << seen;
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Neither key was echoed: one key each, not a line.
    EXPECT_EQ(seen.find('#'), std::string::npos) << seen;
    EXPECT_EQ(seen.find('@'), std::string::npos) << seen;
}

TEST(TerminalTest, TheTerminalModeIsRestoredAfterAKeyWait) {
    auto dir = std::filesystem::temp_directory_path() / ("vorn-pty2-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream script(dir / "script.txt");
        script << "waitforkey\nrun stty -a\n";
    }
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        execl(VORN_BINARY, VORN_BINARY, "script.txt", static_cast<char*>(nullptr));
        _exit(121);
    }
    std::string seen;
    ASSERT_TRUE(readUntil(master, seen, "Nacisnij dowolny klawisz", 5000)) << seen;
    ASSERT_EQ(write(master, "k", 1), 1);
    readUntil(master, seen, "<never>", 1500);
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    std::filesystem::remove_all(dir);
    // stty, run after the wait, sees the terminal echoing and in line mode again.
    EXPECT_NE(seen.find(" icanon"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" echo "), std::string::npos) << seen;
}
#endif

}  // namespace
}  // namespace vorn
