// The stat operators, label matching in the script file, and argument parsing of the rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "script/CommandTable.h"
#include "script/ScriptFile.h"
#include "script/ScriptLoop.h"
#include "runner/ScriptRunner.h"
#include "tests/unit/CaseName.h"

namespace vorn {
namespace {

// The register before, an operator with its operand, and the register after. The operator is what
// stands behind "stat" in the command word, so "stat+= 2" becomes "+=" and "2"; operands are
// hexadecimal text.
struct StatCase {
    std::uint32_t before;
    const char* op;
    const char* operand;
    std::uint32_t after;
};

class StatOperatorTest : public ::testing::TestWithParam<StatCase> {};

TEST_P(StatOperatorTest, Computes) {
    const StatCase& c = GetParam();
    ScriptRunner r;
    r.stat = c.before;
    // Slot 16, which the operand calls "10", holds a value unlike its index, so that the m
    // operators can be told from the plain ones: 5 with "+=m" and "10" gives 5 + 0x100 = 0x105,
    // where "+=" would give 0x15.
    r.statusMemory[0x10] = 0x100;
    r.statCommand(c.op, c.operand);
    EXPECT_EQ(r.stat, c.after) << "stat" << c.op << " " << c.operand;
}

// Arithmetic is unsigned and wraps at 32 bits: FFFFFFFF plus 2 gives 1, and 10000 times 10000
// gives 0. "==", "=m" and "=x" act as a plain "=". "?junk" leaves the register alone and does not
// parse its operand, since "zz" would end the run.
INSTANTIATE_TEST_SUITE_P(
    Operators, StatOperatorTest,
    ::testing::Values(StatCase{0, "=", "10", 0x10}, StatCase{0, "=", "-1", 0xFFFFFFFF},
                      StatCase{0xFFFFFFFF, "+=", "2", 1}, StatCase{0, "-=", "1", 0xFFFFFFFF},
                      StatCase{0x10000, "*=", "10000", 0}, StatCase{0xFFFFFFFF, "/=", "2", 0x7FFFFFFF},
                      StatCase{7, "/=", "2", 3}, StatCase{0xF0, "&=", "3C", 0x30}, StatCase{0xF0, "|=", "F", 0xFF},
                      StatCase{0xFF, "|=", "0F", 0xFF}, StatCase{0xFF, "^=", "0F", 0xF0},
                      StatCase{0x0F, "^=", "FFFFFFFF", 0xFFFFFFF0}, StatCase{5, "+=m", "10", 0x105},
                      StatCase{5, "-=m", "10", 0xFFFFFF05}, StatCase{5, "<=m", "10", 0x100},
                      StatCase{5, "<=>m", "10", 0x100}, StatCase{5, "==", "9", 9}, StatCase{5, "=m", "9", 9},
                      StatCase{5, "=x", "0x1F", 0x1F}, StatCase{5, "?", "", 5}, StatCase{5, "?junk", "zz", 5}),
    [](const ::testing::TestParamInfo<StatCase>& info) {
        // Test names cannot hold characters such as + or =, so the text goes through caseName
        // together with the index.
        return test::caseName(info.index, std::string("stat") + info.param.op + " " + info.param.operand);
    });

TEST(StatOperatorTest, MemoryMovesAndExchange) {
    ScriptRunner r;
    r.stat = 0x1234;
    // FF is the last slot; 100 is the first index that ends the run, as the failure table shows.
    r.statCommand("=>m", "FF");
    EXPECT_EQ(r.statusMemory[255], 0x1234u);
    // A new value makes the exchange visible on both sides: a plain load would leave 0x1234 in the
    // slot, a plain store would leave 7 in the register.
    r.stat = 7;
    r.statCommand("<=>m", "FF");
    EXPECT_EQ(r.stat, 0x1234u);
    EXPECT_EQ(r.statusMemory[255], 7u);
}

using StatFailureTest = ::testing::TestWithParam<std::pair<const char*, const char*>>;

TEST_P(StatFailureTest, EndsTheRun) {
    auto [op, operand] = GetParam();
    ScriptRunner r;
    // The command ends the process, so gtest runs it in a child and checks the exit status there.
    // The empty pattern accepts any error output.
    EXPECT_EXIT(r.statCommand(op, operand), ::testing::ExitedWithCode(255), "");
}

// In order: no operator, an operand that is not hexadecimal, "stat=5" without the blank (the 5
// sticks to the operator and the operand is empty), a slot one past FF, a slot far beyond it,
// division by zero, and an unknown operator.
INSTANTIATE_TEST_SUITE_P(Failures, StatFailureTest,
                         ::testing::Values(std::pair{"", "5"}, std::pair{"+=", "zz"}, std::pair{"=5", ""},
                                           std::pair{"=>m", "100"}, std::pair{"<=m", "FFFFFFFF"},
                                           std::pair{"/=", "0"}, std::pair{"!", "1"}),
                         [](const ::testing::TestParamInfo<std::pair<const char*, const char*>>& info) {
                             return test::caseName(info.index, std::string("stat") + info.param.first + " " + info.param.second);
                         });

// Label matching through the script file's index: the same result a rescan from the top gives.
class LabelTest : public ::testing::Test {
protected:
    // The process id keeps test programs running side by side apart; tests within one process
    // share the name and rely on TearDown.
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("vorn-labels-" + std::to_string(::getpid()));
    void write(const std::string& text) {
        // Opening truncates, so a second write in one test replaces the file, and the destructor
        // closes it before the caller reads. Binary mode keeps \r\n as given.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    void TearDown() override { std::filesystem::remove(path); }
    // The first line read after jumping to label, or "<none>".
    std::string after(const char* label) {
        // A new object for each lookup, so no index or read position carries over from the one
        // before.
        ScriptFile f;
        EXPECT_TRUE(f.open(path.string().c_str()));
        if (!f.jumpTo(label)) return "<none>";
        char line[1024];
        return f.readLine(line) == ScriptFile::Read::Line ? line : "<end>";
    }
};

TEST_F(LabelTest, MatchesUpToTheFirstBlank) {
    // Two labels are called a, because a name ends at the first space; the first wins, so "a"
    // leads to A and not B. A tab or // does not end a name, hence "c" and "b" are not found. ": "
    // defines the empty name.
    write(":a first\nA\n:a\nB\n:b//x\nC\n:c\tcomment\nD\n: \nE\n:my_label\nF\n  :indented\nG\n:last");
    EXPECT_EQ(after("a"), "A");
    EXPECT_EQ(after("a ignored"), "A");
    EXPECT_EQ(after("b"), "<none>");
    EXPECT_EQ(after("b//x"), "C");
    EXPECT_EQ(after("c"), "<none>");
    EXPECT_EQ(after("c\tcomment"), "D");
    EXPECT_EQ(after(""), "E");
    // jumpTo takes underscores literally. The checker's underscore_label row shows where they get
    // lost: an unquoted jump field is read without them, so goto my_label looks for mylabel.
    EXPECT_EQ(after("mylabel"), "<none>");
    EXPECT_EQ(after("my_label"), "F");
    EXPECT_EQ(after("indented"), "G");  // indentation after a line is skipped by the reader
    EXPECT_EQ(after("last"), "<end>");
    EXPECT_EQ(after("A"), "<none>");    // case-sensitive
}

// The name is what reading takes of the line: its first 1023 characters, up to a NUL byte.
TEST_F(LabelTest, TheNameIsWhatReadingTakesOfTheLine) {
    const std::string longName(1100, 'n');
    write(":" + longName + "\nL\n:ab" + std::string(1, '\0') + "cd\nN\n");
    // The colon is one of the 1023 characters, which leaves 1022 for the name. Landing on L also
    // shows that the unread tail of the label line is skipped.
    EXPECT_EQ(after(longName.substr(0, 1022).c_str()), "L");
    EXPECT_EQ(after(longName.c_str()), "<none>");
    EXPECT_EQ(after("ab"), "N");
}

// Enough labels that names share places in the index: each is found at its own line, and
// the first of a name wins.
TEST_F(LabelTest, EveryOneOfManyLabelsIsFound) {
    std::string text;
    char name[16];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(name, sizeof name, "l%d", i);
        // name + 1 drops the letter l, so label l12 is followed by the line "at 12".
        text.append(":").append(name).append("\nat ").append(name + 1).append("\n");
    }
    write(text + ":l7\nsecond\n");
    ScriptFile f;
    ASSERT_TRUE(f.open(path.string().c_str()));
    char line[1024];
    for (int i = 2999; i >= 0; i -= 7) {
        std::snprintf(name, sizeof name, "l%d", i);
        ASSERT_TRUE(f.jumpTo(name));
        ASSERT_EQ(f.readLine(line), ScriptFile::Read::Line);
        ASSERT_EQ(std::string("at ").append(name + 1), std::string(line));
        EXPECT_EQ(static_cast<std::uint32_t>(2 * i + 2), f.currentLine());
    }
    // One past the last label, and then a mere beginning of all of them: names must match in full.
    EXPECT_FALSE(f.jumpTo("l3000"));
    EXPECT_FALSE(f.jumpTo("l"));
}

TEST_F(LabelTest, FirstLineLabelOnlyAtTheFirstCharacter) {
    // Indentation is skipped only after a line break, so on the first line the blank stays and the
    // text is no label.
    write(" :top\nX\n");
    EXPECT_EQ(after("top"), "<none>");
    write("\n:top\nY\n");
    EXPECT_EQ(after("top"), "Y");  // an empty first line is skipped
    // A carriage return left in place would make the name "top\r" and the jump would fail.
    write(":top\r\nZ\r\n");
    EXPECT_EQ(after("top"), "Z");  // CR LF is one line break
}

TEST_F(LabelTest, TheIndexFollowsAChangedFile) {
    // Changed as a program run by the script changes it: seen at the next jump.
    write(":x\nold\n");
    ScriptFile f;
    ASSERT_TRUE(f.open(path.string().c_str()));
    ASSERT_TRUE(f.jumpTo("x"));
    write(":y\n:x\nnew and longer\n");
    f.refresh();
    ASSERT_TRUE(f.jumpTo("x"));
    char line[1024];
    ASSERT_EQ(f.readLine(line), ScriptFile::Read::Line);
    EXPECT_STREQ(line, "new and longer");
}

TEST_F(LabelTest, AChangeByAnotherProcessIsSeenWithinTheCheckTime) {
    write(":x\nold\n");
    ScriptFile f;
    ASSERT_TRUE(f.open(path.string().c_str()));
    ASSERT_TRUE(f.jumpTo("x"));
    // No refresh() this time: the change has to be noticed by the file's own timed check.
    write(":y\n:x\nnew and longer\n");
    // Jumps keep going without looking at the file, and the first one after the check time
    // (and a coarse clock tick) has seen the change.
    std::this_thread::sleep_for(std::chrono::milliseconds(ScriptFile::kChangeCheckMs + 15));
    ASSERT_TRUE(f.jumpTo("x"));
    char line[1024];
    ASSERT_EQ(f.readLine(line), ScriptFile::Read::Line);
    EXPECT_STREQ(line, "new and longer");
}

// A NUL byte ends the line as read where it stands: "x" alone is too short and skipped, and
// the rest of a command ends at the NUL.
TEST_F(LabelTest, ANulByteEndsTheLineAsRead) {
    const char text[] = "stat+= 1\0 junk\nx\0yz\nprint ab\n";
    // The length is given because a plain C string would stop at the first NUL; minus one leaves
    // out the terminator of the literal.
    write(std::string(text, sizeof text - 1));
    ScriptFile f;
    ASSERT_TRUE(f.open(path.string().c_str()));
    char line[1024];
    char word[260];
    const char* rest = "";
    ASSERT_EQ(readScriptLine(f, line, word, &rest), ScriptLine::Command);
    EXPECT_STREQ(word, "stat+=");
    EXPECT_STREQ(rest, "1");
    EXPECT_EQ(readScriptLine(f, line, word, &rest), ScriptLine::Skipped);
    ASSERT_EQ(readScriptLine(f, line, word, &rest), ScriptLine::Command);
    EXPECT_STREQ(word, "print");
    EXPECT_STREQ(rest, "ab");
    EXPECT_EQ(readScriptLine(f, line, word, &rest), ScriptLine::End);
}

// Argument parsing of every row, by its format and presets.
struct ParseCase {
    const char* word;
    const char* rest;
    // Counts the fields converted, as sscanf does: "dump.hex 0" fills two of the three that
    // readblock takes.
    int filled;
    const char* text0;
    const char* text1;
    // A field the text does not reach keeps the preset of its row: eppmode alone leaves FFFFFFFF
    // here, and config without a number leaves 256 in dec.
    std::uint32_t hex0;
    std::uint32_t hex1;
    std::int32_t dec;
};

class RowParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RowParseTest, FillsFields) {
    const ParseCase& c = GetParam();
    const char* suffix = nullptr;
    const CommandRow* row = findCommand(c.word, &suffix);
    // Must stop the test, since the next line dereferences the row.
    ASSERT_NE(row, nullptr) << c.word;
    ParsedArgs a = parseArguments(*row, c.rest);
    EXPECT_EQ(a.filled, c.filled) << c.word << " " << c.rest;
    EXPECT_STREQ(a.text[0], c.text0);
    EXPECT_STREQ(a.text[1], c.text1);
    EXPECT_EQ(a.hex[0], c.hex0);
    EXPECT_EQ(a.hex[1], c.hex1);
    EXPECT_EQ(a.dec, c.dec);
}

// Parsing ends at the first field that does not fit: "z end" for go< fills nothing, not even the
// label. Fields go by position, not by meaning: "writeblock 100 1FF" puts "100" into the text
// field and 1FF into the first number, so telling a file name from an address is left to the code
// that uses the result.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowParseTest,
    ::testing::Values(ParseCase{"baseadr", "1F", 1, "", "", 0x1F, 0, 0}, ParseCase{"baseadr", "", 0, "", "", 0, 0, 0},
                      ParseCase{"baseadr", "0x100 rest", 1, "", "", 0x100, 0, 0},
                      ParseCase{"eppmode", "", 0, "", "", 0xFFFFFFFF, 0, 0},
                      ParseCase{"eppmode", "10", 1, "", "", 0x10, 0, 0},
                      ParseCase{"sleep", "10 ms", 1, "", "", 0, 0, 10}, ParseCase{"sleep", "-5", 1, "", "", 0, 0, -5},
                      ParseCase{"sleep", "ms", 0, "", "", 0, 0, 0},
                      ParseCase{"loop", "3 top", 2, "top", "", 3, 0, 0}, ParseCase{"loop", "3", 1, "", "", 3, 0, 0},
                      ParseCase{"loop", "top 3", 0, "", "", 0, 0, 0},
                      ParseCase{"fileappend", "5", 1, "", "", 0, 0, 5}, ParseCase{"fileappend", "x", 0, "", "", 0, 0, 0},
                      ParseCase{"gobit1", "40 poll", 2, "poll", "", 0x40, 0, 0},
                      ParseCase{"go=", "-1 end", 2, "end", "", 0xFFFFFFFF, 0, 0},
                      ParseCase{"go<", "z end", 0, "", "", 0, 0, 0},
                      ParseCase{"config", "design.bit 512", 2, "design.bit", "", 0, 0, 512},
                      ParseCase{"config", "design.bit", 1, "design.bit", "", 0, 0, 256},
                      ParseCase{"config", "", 0, "", "", 0, 0, 256},
                      ParseCase{"readblock", "dump.hex 0 FF", 3, "dump.hex", "", 0, 0xFF, 0},
                      ParseCase{"readblock", "dump.hex 0", 2, "dump.hex", "", 0, 0, 0},
                      ParseCase{"writebyte", "100 1F2", 2, "1F2", "", 0x100, 0, 0},
                      ParseCase{"writeblock", "data.bin 100 1FF", 3, "data.bin", "", 0x100, 0x1FF, 0},
                      ParseCase{"writeblock", "100 1FF", 2, "100", "", 0x1FF, 0, 0},
                      ParseCase{"writeblock", "", 0, "", "", 0, 0, 0},
                      ParseCase{"readbyte", "10", 1, "", "", 0x10, 0, 0},
                      ParseCase{"readbyte", "10 1F", 2, "", "", 0x10, 0x1F, 0},
                      ParseCase{"fileconv", "a.bin b.hex", 2, "a.bin", "b.hex", 0, 0, 0},
                      ParseCase{"filecomp", "a.bin", 1, "a.bin", "", 0, 0, 0},
                      ParseCase{"i2cwrite", "80 FF", 2, "", "", 0x80, 0xFF, 0},
                      ParseCase{"i2cread", "5", 1, "", "", 5, 0, 0}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        return test::caseName(info.index, std::string(info.param.word) + " " + info.param.rest);
    });

struct MatchCase {
    const char* word;
    const char* row;  // nullptr: unknown
    const char* suffix;
};

class RowMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RowMatchTest, FirstMatchingRowWins) {
    const MatchCase& c = GetParam();
    const char* suffix = nullptr;
    const CommandRow* row = findCommand(c.word, &suffix);
    // Without a row there is no suffix to compare.
    if (c.row == nullptr) {
        EXPECT_EQ(row, nullptr) << c.word;
        return;
    }
    ASSERT_NE(row, nullptr) << c.word;
    EXPECT_STREQ(row->word, c.row);
    EXPECT_STREQ(suffix, c.suffix);
}

// Whole rows need the complete word, prefix rows only its start. "gotoX" misses the whole row goto
// and falls through to go with "toX", while "printx" finds no row. "gobit0" has to meet gobit
// before go, or its suffix would be "bit0".
INSTANTIATE_TEST_SUITE_P(Words, RowMatchTest,
                         ::testing::Values(MatchCase{"goto", "goto", ""}, MatchCase{"gotoX", "go", "toX"},
                                           MatchCase{"gobit0", "gobit", "0"}, MatchCase{"go<", "go", "<"},
                                           MatchCase{"go", "go", ""}, MatchCase{"status", "stat", "us"},
                                           MatchCase{"stat+=", "stat", "+="}, MatchCase{"print", "print", ""},
                                           MatchCase{"printx", nullptr, ""}, MatchCase{"CONFIG", nullptr, ""},
                                           MatchCase{"exit", "exit", ""}, MatchCase{"vhdlsim", "vhdlsim", ""}),
                         [](const ::testing::TestParamInfo<MatchCase>& info) { return test::caseName(info.index, info.param.word); });

// The dispatch rule written out plainly: the first row in table order whose word equals the
// command word (whole rows) or begins it (prefix rows).
const CommandRow* firstRowInOrder(const char* word) {
    for (const CommandRow& row : commandTable()) {
        bool whole = row.match == Match::Whole;
        // strncmp looks only at the length of the row's word, so a longer command word still
        // matches a prefix row.
        if (whole ? std::strcmp(word, row.word) == 0 : std::strncmp(word, row.word, std::strlen(row.word)) == 0) return &row;
    }
    return nullptr;
}

TEST(RowMatch, EveryWordNearTheTableFindsTheRowTheOrderGives) {
    // Each row's word, each of its beginnings, and each of those with a character added or
    // changed: equal words, prefixes, near misses and words that only start like a row.
    std::vector<std::string> words = {"", "x", "?", "=", "stat"};
    const std::string extra = "abgiostx0<=>?_+-\t";
    for (const CommandRow& row : commandTable()) {
        std::string w = row.word;
        for (std::size_t n = 1; n <= w.size(); ++n) {
            std::string start = w.substr(0, n);
            words.push_back(start);
            for (char c : extra) {
                words.push_back(start + c);
                // Replaces the last character of the beginning, so "go" also yields "g<". n starts
                // at 1 because of this index; the empty word is in the list already.
                std::string changed = start;
                changed[n - 1] = c;
                words.push_back(changed);
            }
        }
    }
    for (const std::string& word : words) {
        const char* suffix = nullptr;
        const CommandRow* row = findCommand(word.c_str(), &suffix);
        // Compares addresses, not contents, so both searches must return the very same row of the
        // table.
        ASSERT_EQ(row, firstRowInOrder(word.c_str())) << "\"" << word << "\"";
        if (row != nullptr) {
            // The suffix is what the row's word leaves over: empty for a whole row, "x" for
            // gobitx.
            EXPECT_EQ(std::string(suffix), word.substr(std::strlen(row->word))) << word;
        }
    }
}

}  // namespace
}  // namespace vorn
