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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TerminalRun.h"

namespace vorn {
namespace {

#ifdef VORN_BINARY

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
// What a terminal shows after the bytes it got: a screen of our own with what these runs send
// (printable text, carriage return, line feed, backspace, tab stops every 8 columns, and the
// CSI sequences for erasing in the line and moving the cursor); lines do not wrap.
class Screen {
public:
    explicit Screen(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) != 0 || bytes[end] == ';')) {
                    ++end;
                }
                if (end == bytes.size()) break;
                const std::string parameter = bytes.substr(i + 2, end - i - 2);
                control(bytes[end], parameter.empty() ? -1 : std::atoi(parameter.c_str()));
                i = end;
            } else if (c == '\r') {
                column_ = 0;
            } else if (c == '\n') {
                ++row_;
            } else if (c == '\b') {
                if (column_ > 0) --column_;
            } else if (c == '\t') {
                column_ = (column_ / 8 + 1) * 8;
            } else if (static_cast<unsigned char>(c) >= 0x20) {
                line().resize(std::max(line().size(), column_ + 1), ' ');
                line()[column_++] = c;
            }
        }
    }
    // The rows, trailing blanks dropped, one a line.
    std::string text() const {
        std::string all;
        for (std::string row : rows_) {
            row.erase(row.find_last_not_of(' ') + 1);
            all += row + "\n";
        }
        return all;
    }

private:
    std::string& line() {
        if (rows_.size() <= row_) rows_.resize(row_ + 1);
        return rows_[row_];
    }
    void control(char final, int n) {
        std::string& l = line();
        switch (final) {
            case 'K':  // erase in the line: 0 (default) to its end, 1 from its start, 2 all of it
                if (n <= 0 && l.size() > column_) l.resize(column_);
                if (n == 1) l.replace(0, std::min(l.size(), column_ + 1), std::min(l.size(), column_ + 1), ' ');
                if (n == 2) l.clear();
                break;
            case 'A': row_ -= std::min(row_, static_cast<std::size_t>(n < 1 ? 1 : n)); break;
            case 'B': row_ += static_cast<std::size_t>(n < 1 ? 1 : n); break;
            case 'C': column_ += static_cast<std::size_t>(n < 1 ? 1 : n); break;
            case 'D': column_ -= std::min(column_, static_cast<std::size_t>(n < 1 ? 1 : n)); break;
            case 'G': column_ = static_cast<std::size_t>(n < 1 ? 0 : n - 1); break;
            default: break;
        }
    }
    std::vector<std::string> rows_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
};

TEST(ScreenModel, ReadsTheSequencesTheProgressLineUses) {
    EXPECT_EQ(Screen("ab\tc\rX\n\tY").text(), "Xb      c\n        Y\n");
    EXPECT_EQ(Screen("echo \rprogress 10%\x1b[K\r\x1b[Kecho ").text(), "echo\n");
    EXPECT_EQ(Screen("abcdef\b\b\x1b[Kz\r\n12345\x1b[3D\x1b[1K").text(), "abcdz\n   45\n");
}

// A progress line that comes while an echo waits for its result (writeblock reading a large
// hex file) shares the echo's line; once it is erased the screen is what it would be without it.
TEST_F(ProgressTest, TheEchoItSharesALineWithIsWholeOnTheScreenAfterwards) {
    dir_.put("echo.txt", "eppmode 3\nreadblock big.hex 0 1FFFF\nwriteblock big.hex 0 1FFFF\nprint koniec\n");
    TerminalRun shown = onTerminal(dir_.dir().string(), {"--port", "model:xsv300", "echo.txt"});
    ASSERT_EQ(shown.exitCode, 0) << shown.seen;
    // The reading of the file drew its line after the echo's first words.
    const std::size_t echo = shown.seen.find("\twriteblock ");
    ASSERT_NE(echo, std::string::npos) << shown.seen;
    ASSERT_NE(shown.seen.find("\rodczyt pliku big.hex: ", echo), std::string::npos) << shown.seen;
    TerminalRun plain = onTerminal(dir_.dir().string(), {"--batch", "--port", "model:xsv300", "echo.txt"});
    ASSERT_EQ(plain.exitCode, 0) << plain.seen;
    ASSERT_EQ(plain.seen.find("\x1b[K"), std::string::npos) << plain.seen;
    const std::string screen = Screen(shown.seen).text();
    EXPECT_EQ(screen, Screen(plain.seen).text());
    EXPECT_NE(screen.find("\n        writeblock file=big.hex, adr_start=0, adr_stop=1_FFFF\n"), std::string::npos)
        << screen;
}

TEST(BatchTest, OnATerminalAnErrorEndsWithoutAKeyWait) {
    test::TempDir dir("vorn-batch");
    ASSERT_TRUE(dir.made());
    dir.put("script.txt", "print a\nxy\n");
    // Nobody types: a run that waited for a key would be ended at the deadline (no exit code).
    TerminalRun r = onTerminal(dir.dir().string(), {"--batch", "--color=never", "script.txt"});
    EXPECT_EQ(r.exitCode, 255) << r.seen;
    EXPECT_NE(r.seen.find("script.txt:2: error: xy - Komenda nieznana!"), std::string::npos) << r.seen;
    EXPECT_NE(r.seen.find("Nacisnij dowolny klawisz"), std::string::npos) << r.seen;
}

#endif

}  // namespace
}  // namespace vorn
