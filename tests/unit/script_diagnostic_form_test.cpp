// The stderr lines of a check and of a run read by the tools that jump to them: vim's default
// errorformat and the gcc problem matcher of CI annotators. Both forms are exercised, with the
// column (FILE:LINE:COLUMN:) and without it (FILE:LINE:).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "report/Diagnostics.h"
#include "script/ScriptCheck.h"

namespace vorn {
namespace {

// The gcc matcher as CI annotators ship it: file, line, optional column, severity, message.
const std::regex kGccMatcher(R"(^(.*?):(\d+):(\d*):?\s+(?:fatal\s+)?(warning|error):\s+(.*)$)");

// Vim's default 'errorformat' (Unix), the entries that can take a line that is not a
// compiler's "In file included from" or make's directory line, in vim's order.
const std::vector<std::string> kVimEntries = {
    R"(%*[^"]"%f"%*\D%l: %m)", R"("%f"%*\D%l: %m)", R"(%f:%l:%c:%m)", R"(%f(%l):%m)", R"(%f:%l:%m)",
};

// One errorformat entry as a regular expression, by vim's meaning of its items: %f a file name
// of 'isfname' characters (default @,48-57,/,.,-,_,+,,,#,$,%,~,=), %l and %c digits, %m the
// rest, %*[...] and %*\D skipped runs.
std::regex vimEntry(const std::string& entry, std::vector<char>& items) {
    std::string pattern = "^";
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (c != '%') {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
            pattern += c;
            continue;
        }
        const char item = entry[++i];
        if (item == 'f') {
            pattern += R"(([A-Za-z\xC0-\xFF0-9/._+,#$%~=-]+))";
            items.push_back('f');
        } else if (item == 'l' || item == 'c') {
            pattern += "([0-9]+)";
            items.push_back(item);
        } else if (item == 'm') {
            pattern += "(.+)";
            items.push_back('m');
        } else if (item == '*') {
            if (entry[i + 1] == '[') {
                const std::size_t close = entry.find(']', i + 2);
                pattern += entry.substr(i + 1, close - i) + "*";
                i = close;
            } else if (entry.compare(i + 1, 2, "\\D") == 0) {
                pattern += "[^0-9]*";
                i += 2;
            }
        }
    }
    return std::regex(pattern + "$");
}

struct Located {
    std::string file;
    std::string line;
    std::string column;  // "" when the entry has none
    std::string message;
};

// What vim makes of a line: the first entry that matches it, as vim tries them.
bool readByVim(const std::string& text, Located& got) {
    for (const std::string& entry : kVimEntries) {
        std::vector<char> items;
        const std::regex r = vimEntry(entry, items);
        std::smatch m;
        if (!std::regex_match(text, m, r)) continue;
        got = {};
        for (std::size_t k = 0; k < items.size(); ++k) {
            const std::string value = m[k + 1].str();
            if (items[k] == 'f') got.file = value;
            if (items[k] == 'l') got.line = value;
            if (items[k] == 'c') got.column = value;
            if (items[k] == 'm') got.message = value;
        }
        return true;
    }
    return false;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// vorn --check on a script in a folder of its own: the stderr lines.
std::string checkOutput(const test::TempDir& dir, const std::string& name) {
    const std::string errPath = dir.path("check.err");
    const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    diag::setStreamForTest(fd);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir());
    checkScripts({name}, false);
    std::filesystem::current_path(before);
    diag::setStreamForTest(2);
    ::close(fd);
    return dir.get("check.err");
}

// A run's stderr (its console goes nowhere).
std::string runOutput(const test::TempDir& dir, const std::string& name) {
    const std::string command = "cd '" + dir.dir().string() + "' && '" VORN_BINARY "' --batch " + name +
                                " </dev/null 2>run.err >/dev/null";
    EXPECT_NE(std::system(command.c_str()), -1);
    return dir.get("run.err");
}

TEST(DiagnosticForm, CheckAndRunLinesAreReadByVimAndTheGccMatcher) {
    test::TempDir dir("vorn-form");
    ASSERT_TRUE(dir.made());
    std::filesystem::create_directory(dir.dir() / "sub-dir");
    // Line 1: a column; line 2: the line as a whole; line 3: an indented line with a column.
    dir.put("sub-dir/my-script.txt", "confgi x\nwritebyte 10 GG\n  sleep 1O0\nbogus\n");
    const std::string name = "sub-dir/my-script.txt";

    struct Expected {
        std::string line;
        std::string column;
        std::string severity;
    };
    const std::vector<Expected> checked = {{"1", "1", "error"}, {"2", "", "warning"}, {"3", "10", "warning"},
                                           {"4", "1", "error"}};
    const std::vector<std::string> lines = linesOf(checkOutput(dir, name));
    ASSERT_EQ(lines.size(), checked.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::smatch gcc;
        ASSERT_TRUE(std::regex_match(lines[i], gcc, kGccMatcher));
        EXPECT_EQ(gcc[1].str(), name);
        EXPECT_EQ(gcc[2].str(), checked[i].line);
        EXPECT_EQ(gcc[3].str(), checked[i].column);
        EXPECT_EQ(gcc[4].str(), checked[i].severity);
        Located vim;
        ASSERT_TRUE(readByVim(lines[i], vim));
        EXPECT_EQ(vim.file, name);
        EXPECT_EQ(vim.line, checked[i].line);
        EXPECT_EQ(vim.column, checked[i].column);
        EXPECT_NE(vim.message.find(checked[i].severity + ": "), std::string::npos);
    }

    // The run stops at its first line; the line it names is read the same way.
    const std::vector<std::string> run = linesOf(runOutput(dir, name));
    ASSERT_EQ(run.size(), 1u);
    std::smatch gcc;
    ASSERT_TRUE(std::regex_match(run[0], gcc, kGccMatcher)) << run[0];
    EXPECT_EQ(gcc[1].str() + ":" + gcc[2].str() + ":" + gcc[4].str(), name + ":1:error");
    Located vim;
    ASSERT_TRUE(readByVim(run[0], vim)) << run[0];
    EXPECT_EQ(vim.file + ":" + vim.line, name + ":1");
}

}  // namespace
}  // namespace vorn
