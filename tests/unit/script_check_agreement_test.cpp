// The checker and the interpreter agree: random lines built from the command table's rows with
// mutated arguments run in simulation mode, each in a script of its own, and are checked.
// Every line the run ends on must be flagged by the checker, and every line the checker calls
// an error (other than a jump to a missing label, which only a taken jump meets) must end the
// run there. Where the checker says text goes unread, the C library's sscanf must leave it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "script/CommandTable.h"
#include "script/ScriptCheck.h"
#include "script/ScriptLoop.h"

namespace vorn {
namespace {

// Under the sanitizers every run costs ten times as much; fewer lines still cover the checker.
#ifdef __SANITIZE_ADDRESS__
constexpr int kLines = 100;
// The bar is a quarter of the lines in both settings, 25 of 100 here and 100 of 400 below. The
// final check is strict, so 26 rejected lines are the least that pass here.
constexpr int kLeastRejected = 25;
#else
constexpr int kLines = 400;
constexpr int kLeastRejected = 100;
#endif

// The line under test is line 4: after simulation mode and an analyzer with a known span.
constexpr std::uint32_t kLine = 4;
const char* const kBefore = "vhdlsim\nla_awidth 9\nla_baseadr 0\n";
// The leading line break ends the generated line. The label lab gives generated jumps a target
// that exists, while nolab has none.
const char* const kAfter = "\nexit\n:lab\nexit\n";

using Pool = std::vector<const char*>;
const Pool kHex = {"0", "1", "10", "7F", "80", "81", "FF", "100", "1040", "7FFFFF", "800000", "200000",
                   "FFFFFFFF", "-1", "0x20", "zz", "G1", "1_0", "+5", "", "1G", "90000O", "0xg", "10,"};
const Pool kDec = {"0", "1", "7", "19", "20", "6", "-5", "10", "x", "+3", "", "1O0", "5ms", "-"};
const Pool kWords = {"a.bin", "d.hex", "lab", "nolab", "missing.bin", "\"la_b\"", "x_y.bin", "new.bin", "10", ""};
const Pool kStatOps = {"+=m", "-=m", "+=", "-=", "*=", "/=", "&=", "|=", "^=", "=>m", "<=m", "<=>m", "=", "==",
                       "?", "", "us", "=5", "<=", "+"};
const Pool kLaSubs = {"awidth", "highadr", "baseadr", "start", "read", "cectr", "tvalue", "tcare", "cevalue",
                      "cecare", "bel", "", "_start", "reads"};
const Pool kBitSuffix = {"0", "1", "", "x", "01"};
const Pool kGoSuffix = {"<", "=", ">", "", "x", "to", "<<"};
const Pool kRunLines = {"true", "", "nosuch-vorn-program", "true x y"};
const Pool kGotoLabels = {"lab", "nolab", "lab\t", "", "lab x", "\"la_b\""};
const Pool kExtra = {"", "", "", " // note", " extra", "\t9", "  ", " 1 2"};

// All choices come from the one generator in random_, so one more draw or one more pool entry
// changes the lines that follow it.
class LineMaker {
public:
    explicit LineMaker(std::uint32_t seed) : random_(seed) {}

    std::string line() {
        const auto table = commandTable();
        const CommandRow& row = table[pick(table.size())];
        std::string word = row.word;
        if (row.match == Match::Prefix) word += suffixFor(row.word);
        // The x goes on before restFor sees the word: laawidthx no longer equals awidth there and
        // gets a hexadecimal field.
        if (pick(25) == 0) word += "x";  // a misspelled word
        std::string rest = row.format != nullptr ? fields(row.format) : restFor(row.word, word);
        std::string text = word;
        if (!rest.empty()) text += " " + rest;
        return text + from(kExtra);
    }

private:
    // Gives 0 to n - 1, both included, so n must be at least 1: for 0 the unsigned n - 1 would
    // wrap to the largest value.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    const char* from(const Pool& pool) { return pool[pick(pool.size())]; }

    std::string suffixFor(const std::string& prefix) {
        if (prefix == "stat") return from(kStatOps);
        if (prefix == "la") return from(kLaSubs);
        if (prefix == "go") return from(kGoSuffix);
        return from(kBitSuffix);
    }

    // Fields by the row's own format, some of them left out.
    std::string fields(const char* format) {
        std::string text;
        std::size_t count = 0;
        for (const char* f = format; *f != '\0'; ++f) {
            if (*f != '%') continue;
            ++count;
        }
        // One line in four draws how many leading fields it keeps. With three fields that draw is
        // 0 to 3, so three lines in sixteen lose one or more fields, taken from the end.
        const std::size_t kept = pick(4) == 0 ? pick(count + 1) : count;
        std::size_t n = 0;
        for (const char* f = format; *f != '\0' && n < kept; ++f) {
            if (*f != '%') continue;
            const char conversion = f[1];
            // Whatever is neither s nor d draws from kHex, which covers both %x and %X.
            const char* token = conversion == 's' ? from(kWords) : conversion == 'd' ? from(kDec) : from(kHex);
            if (!text.empty()) text += " ";
            text += token;
            ++n;
        }
        return text;
    }

    std::string restFor(const std::string& rowWord, const std::string& word) {
        if (rowWord == "run") return from(kRunLines);
        if (rowWord == "goto") return from(kGotoLabels);
        if (rowWord == "waitbit") return fields("%X %X %d");
        if (rowWord == "stat") return pick(5) == 0 ? from(kWords) : from(kHex);
        if (rowWord == "la") {
            // The word starts with the row's la, so cutting two characters leaves the sub-command
            // and cannot run past the end.
            const std::string sub = word.substr(2);
            if (sub == "awidth") return fields("%d");
            if (sub == "read") return fields("%s %d");
            if (sub == "tvalue" || sub == "tcare" || sub == "cevalue" || sub == "cecare") return from(kHex);
            return fields("%x");
        }
        if (rowWord == "print") return from(kWords);
        return pick(4) == 0 ? from(kWords) : "";
    }

    std::mt19937 random_;
};

struct RunEnd {
    // Stays -1 when the child did not exit by itself, for instance when a signal ended it; the
    // test fails on that value.
    int exitCode = -1;
    std::uint32_t fatalLine = 0;  // the line of the run's located error line, 0: none
};

RunEnd runVorn(const test::TempDir& dir) {
    RunEnd end;
    const std::string errPath = dir.path(".stderr");
    const pid_t child = fork();
    if (child == 0) {
        // The child changes the directory, so the parent keeps its own, and the script can be
        // passed as plain script.txt, the name the parsing below looks for. 121 and 122 differ
        // from 255, so a child that cannot start counts as not rejecting; if none starts, the
        // final count fails.
        if (chdir(dir.dir().c_str()) != 0) _exit(121);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(VORN_BINARY, VORN_BINARY, "--batch", "script.txt", static_cast<char*>(nullptr));
        _exit(122);
    }
    int status = 0;
    // Waiting first means the child has finished writing its error output before the file is read.
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    std::istringstream err(dir.get(".stderr"));
    std::string l;
    while (std::getline(err, l)) {
        const std::string head = "script.txt:";
        const std::size_t colon = l.find(':', head.size());
        // In "script.txt:4: error: ..." the head is 11 characters long and the next colon stands
        // at index 12, so the number is the one character between. With several such lines the
        // last one counts.
        if (l.rfind(head, 0) == 0 && colon != std::string::npos && l.compare(colon, 9, ": error: ") == 0) {
            end.fatalLine = static_cast<std::uint32_t>(std::atoi(l.substr(head.size(), colon - head.size()).c_str()));
        }
    }
    return end;
}

// What sscanf leaves of a rest read with format: the column (from 1, in rest) of the first
// character a number field stops before without a blank, else of the first character after the
// last field filled that is not a blank; 0 when everything is read.
std::size_t unreadColumn(const char* format, const char* rest) {
    std::string prefix;
    std::size_t after = 0;
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            prefix += *f;
            continue;
        }
        const char conversion = *++f;
        // Every field is skipped (%*): %n is reached only when all of them were filled.
        prefix += conversion == 's' ? "%*259s" : std::string("%*") + conversion;
        int used = -1;
        std::sscanf(rest, (prefix + "%n").c_str(), &used);
        if (used < 0) break;
        after = static_cast<std::size_t>(used);
        const char next = rest[after];
        if (conversion != 's' && next != '\0' && std::isspace(static_cast<unsigned char>(next)) == 0) return after + 1;
    }
    while (rest[after] != '\0' && std::isspace(static_cast<unsigned char>(rest[after])) != 0) ++after;
    return rest[after] == '\0' ? 0 : after + 1;
}

std::string findingsOn(const CheckResult& r, std::uint32_t line, bool errorsOnly) {
    std::string text;
    for (const Finding& f : r.findings) {
        if (f.line != line || (errorsOnly && f.severity != Severity::Error)) continue;
        text += f.message + "\n";
    }
    return text;
}

// The checker's "not read" warning on the line under test, and its column, against sscanf:
// for the rows read by a format, when the line is its own prepared form (no quotes or
// underscores move its characters).
void expectUnreadAsSscanf(const std::string& generated, const CheckResult& check) {
    if (generated.find_first_of("\"_") != std::string::npos) return;
    char line[kLineCapacity];
    std::snprintf(line, sizeof line, "%s", generated.c_str());
    if (prepareLine(line) < 0) return;
    char word[kWordCapacity];
    const char* rest = "";
    if (splitLine(line, word, &rest) != SplitResult::Ok) return;
    const char* suffix = "";
    const CommandRow* row = findCommand(word, &suffix);
    if (row == nullptr || row->handler == commandWriteblock) return;
    const char* format = row->handler == commandWaitbit ? "%X %X %d" : row->format;
    if (row->handler == commandStat && suffix[0] != '?') format = "%x";
    if (format == nullptr) return;
    const std::size_t column = unreadColumn(format, rest);
    std::string found;
    for (const Finding& f : check.findings) {
        if (f.line == kLine && f.message.find("nie czyta") != std::string::npos) found += std::to_string(f.column) + " ";
    }
    const std::string expected = column == 0 ? "" : std::to_string(static_cast<std::size_t>(rest - line) + column) + " ";
    EXPECT_EQ(found, expected) << "unread text as sscanf leaves it: " << generated;
}

TEST(ScriptCheckAgreement, GeneratedLinesRunAndCheckedAgree) {
    LineMaker maker(20261218);
    const std::filesystem::path before = std::filesystem::current_path();
    int rejected = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::string line = maker.line();
        test::TempDir dir("vorn-agree");
        ASSERT_TRUE(dir.made());
        dir.put("script.txt", kBefore + line + kAfter);
        dir.put("a.bin", std::string(16, 'a'));
        dir.put("d.hex", "00 01 02 03\r\n");

        std::filesystem::current_path(dir.dir());
        const CheckResult check = checkScript("script.txt");
        std::filesystem::current_path(before);
        const RunEnd run = runVorn(dir);

        ASSERT_TRUE(check.opened);
        const bool runRejected = run.exitCode == 255;
        if (runRejected) {
            ++rejected;
            ASSERT_EQ(run.fatalLine, kLine) << "line " << i << ": " << line;
            EXPECT_NE(findingsOn(check, kLine, false), "") << "the run rejects, the checker says nothing: " << line;
        }
        const std::string errors = findingsOn(check, kLine, true);
        if (!errors.empty() && errors.rfind("Nie moze znalezc podanej etykiety", 0) != 0) {
            EXPECT_TRUE(runRejected) << "the checker finds an error the run does not meet: " << line << "\n" << errors;
        }
        EXPECT_NE(run.exitCode, -1) << line;
        if (errors.empty()) expectUnreadAsSscanf(line, check);
    }
    // The mutations must reach the errors at all, or the table shows nothing.
    EXPECT_GT(rejected, kLeastRejected);
}

}  // namespace
}  // namespace vorn
