// Colour of the severity words on stderr: the choice (--color, a terminal, NO_COLOR) as a table,
// then the built program on a pseudo-terminal, with stderr on it and redirected.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TerminalRun.h"
#include "script/Options.h"

namespace vorn {
namespace {

// Stands in for the process environment. It lives outside the tests because lookup is a plain
// function and has no other way to reach it.
std::map<std::string, std::string> environment;
// Answers as getenv does: null for a name that is not set, an empty string for one set to nothing.
// The pointer is into the map, so it holds until that entry changes.
const char* lookup(const char* name) {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
}

TEST(ColourTest, TableOfChoices) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        bool terminal;
        std::map<std::string, std::string> env;
        bool colour;
    };
    const Case cases[] = {
        {"a terminal", {}, true, {}, true},
        {"redirected", {}, false, {}, false},
        {"NO_COLOR on a terminal", {}, true, {{"NO_COLOR", "1"}}, false},
        {"an empty NO_COLOR is not set", {}, true, {{"NO_COLOR", ""}}, true},
        {"--color=auto as without", {"--color=auto"}, true, {}, true},
        {"--color=never on a terminal", {"--color=never"}, true, {}, false},
        {"--color=always redirected", {"--color", "always"}, false, {}, true},
        {"--color=always wins over NO_COLOR", {"--color=always"}, false, {{"NO_COLOR", "1"}}, true},
        {"the last --color counts", {"--color=always", "--color=never"}, true, {}, false},
    };
    for (const Case& c : cases) {
        // Set before parsing, as both parseOptions and colourWanted are handed lookup and read the
        // row's variables through it.
        environment = c.env;
        // The program's name comes first, as in argv; the row lists just what follows it.
        std::vector<const char*> args{"vorn"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Options o = parseOptions(static_cast<int>(args.size()), args.data(), lookup);
        // A row whose options fail to parse says nothing about colour, so the test stops there.
        ASSERT_TRUE(o.error.empty()) << c.name << ": " << o.error;
        EXPECT_EQ(colourWanted(o, c.terminal, lookup), c.colour) << c.name;
    }
    environment.clear();
    std::vector<const char*> bad{"vorn", "--color=sometimes"};
    // The message names the option, the rejected value and the accepted ones, and is compared
    // whole.
    EXPECT_EQ(parseOptions(2, bad.data(), lookup).error, "opcja --color: zla wartosc sometimes (auto, always lub never)");
}

#ifdef VORN_BINARY

// The colour covers the severity word and its colon; the reset comes before the message, which
// stays plain.
constexpr char kRed[] = "\x1b[01;31merror:\x1b[m Dzielenie przez zero";
constexpr char kMagenta[] = "\x1b[01;35mwarning:\x1b[m Uwaga: ujemny czas uspienia, pominieto";

class ColourRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        // The first line earns a warning and the run goes on; the second divides by zero and ends
        // it. One script thus shows both colours, at known line numbers.
        dir_.put("script.txt", "sleep -1\nstat/= 0\n");
    }
    // Opened as binary so that escapes and line ends compare byte for byte. A file that does not
    // exist reads as empty.
    std::string errFile() {
        std::ifstream err(dir_.dir() / "err.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    }
    test::TempDir dir_{"vorn-colour"};
};

TEST_F(ColourRunTest, OnATerminalTheSeverityIsColouredAndTheConsoleIsNot) {
    // The empty third argument leaves stderr on the terminal; a file name there redirects it.
    // NO_COLOR is given as empty, which counts as not set.
    TerminalRun r = onTerminal(dir_.dir().string(), {"--batch", "script.txt"}, "", {"NO_COLOR=", "TERM=xterm"});
    EXPECT_EQ(r.exitCode, 255) << r.seen;
    EXPECT_NE(r.seen.find(std::string("script.txt:1: ") + kMagenta), std::string::npos) << r.seen;
    EXPECT_NE(r.seen.find(std::string("script.txt:2: ") + kRed), std::string::npos) << r.seen;
    // The console's own lines of the same problems stay as they are.
    EXPECT_NE(r.seen.find("\r\n\tUwaga: ujemny czas uspienia, pominieto\r\n"), std::string::npos) << r.seen;
    // The terminal turns each newline into \r\n, hence the line ends expected here.
    EXPECT_NE(r.seen.find("\r\nDzielenie przez zero\r\n"), std::string::npos) << r.seen;
    // Looks for a further colour after the error's own. The prefix "script.txt:2: " is 14
    // characters, and the coloured word with its reset ends at 31, so starting 40 in lands within
    // the message. The pattern stops at the 3 that red (31) and magenta (35) share.
    EXPECT_EQ(r.seen.find("\x1b[01;3", r.seen.find("script.txt:2: ") + 40), std::string::npos) << r.seen;
}

TEST_F(ColourRunTest, NoneWhenRedirectedOrWithNoColourOrNever) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stderrFile;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"stderr redirected", {"--batch", "script.txt"}, "err.txt", {"NO_COLOR=", "TERM=xterm"}},
        {"NO_COLOR set", {"--batch", "script.txt"}, "", {"NO_COLOR=1", "TERM=xterm"}},
        {"--color=never", {"--batch", "--color=never", "script.txt"}, "", {"NO_COLOR=", "TERM=xterm"}},
        {"a dumb terminal", {"--batch", "script.txt"}, "", {"NO_COLOR=", "TERM=dumb"}},
    };
    for (const Case& c : cases) {
        // Without this, a row could read the err.txt an earlier row left behind and pass on old
        // text.
        std::filesystem::remove(dir_.dir() / "err.txt");
        TerminalRun r = onTerminal(dir_.dir().string(), c.args, c.stderrFile, c.env);
        const std::string err = c.stderrFile.empty() ? r.seen : errFile();
        // The plain message must be there first; otherwise a run that printed nothing would pass
        // the two checks for escapes.
        EXPECT_NE(err.find("script.txt:2: error: Dzielenie przez zero"), std::string::npos) << c.name << ": " << err;
        // The terminal is checked as well as stderr, since in the redirected row the two are
        // different streams.
        EXPECT_EQ(r.seen.find('\x1b'), std::string::npos) << c.name << ": " << r.seen;
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << c.name << ": " << err;
    }
}

TEST_F(ColourRunTest, AlwaysColoursARedirectedStderr) {
    TerminalRun r = onTerminal(dir_.dir().string(), {"--batch", "--color=always", "script.txt"}, "err.txt", {"NO_COLOR=1"});
    // The whole file is compared, so nothing else may reach stderr. Its lines end in a bare \n, as
    // no terminal stands between. NO_COLOR=1 is set and still loses to --color=always.
    EXPECT_EQ(errFile(), std::string("script.txt:1: ") + kMagenta + "\nscript.txt:2: " + kRed + "\n");
    EXPECT_EQ(r.seen.find('\x1b'), std::string::npos) << r.seen;
}

#endif

}  // namespace
}  // namespace vorn
