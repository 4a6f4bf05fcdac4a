// prepareLine, the split into command word and rest, and reading the script that feeds them.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "script/ScriptLoop.h"
#include "tests/unit/CaseName.h"
#include "tests/unit/TempDir.h"

namespace vorn {
namespace {

// The preparation rule step by step, each underscore removed by moving the rest of the line
// (the way the rule reads), to hold the one-pass version to on random lines.
std::int32_t preparePlainly(char* line) {
    std::size_t length = std::strlen(line);
    // This looks at the line before any edit. "__" has two characters and is kept, though it
    // shrinks to "_", and a line that is just a comment gives 0, not -1.
    if (length < 2 || line[0] == ':') return -1;
    bool inQuotes = false;
    for (std::size_t i = 0; line[i] != '\0'; ++i) {
        // The quote itself turns into a blank, so the line keeps its length here. Inside quotes
        // underscores stay.
        if (line[i] == '"') {
            inQuotes = !inQuotes;
            line[i] = ' ';
            continue;
        }
        if (!inQuotes && line[i] == '_') {
            // The count length - i takes the terminator along: in "ab_" the underscore is at 2 and
            // one byte moves. The character moved into place i is not tested again as an
            // underscore or a quote, since the loop goes on to i + 1; it does reach the slash test
            // below.
            std::memmove(line + i, line + i + 1, length - i);
            --length;
            // The underscore was the last character. Without this stop the loop would step over
            // the terminator and read on behind it.
            if (line[i] == '\0') break;
        }
        // Quotes are not asked about, so a double slash cuts the line even between them. Reading i
        // + 1 stays in the string because line[i] is not the terminator.
        if (line[i] == '/' && line[i + 1] == '/') {
            line[i] = '\0';
            break;
        }
    }
    // Measured anew, since cutting a comment does not update length.
    return static_cast<std::int32_t>(std::strlen(line));
}

TEST(PrepareLine, AgreesWithTheRuleStepByStepOnRandomLines) {
    // Few characters, nearly all of them special to the rule, so short lines often hold neighbours
    // such as an underscore before a quote or a slash.
    const std::string alphabet = "_\"/:a1 \t";
    // A fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 generator(1618);
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        std::size_t length = generator() % 24;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[generator() % alphabet.size()];
        char fast[1024];
        char plain[1024];
        std::strcpy(fast, text.c_str());
        std::strcpy(plain, text.c_str());
        std::int32_t want = preparePlainly(plain);
        ASSERT_EQ(prepareLine(fast), want) << "\"" << text << "\"";
        // For a skipped line the return value alone is compared; what is left in the buffer is not
        // part of the agreement.
        if (want >= 0) {
            ASSERT_STREQ(fast, plain) << "\"" << text << "\"";
        }
    }
}

struct PrepareCase {
    const char* input;
    const char* prepared;  // nullptr: the line is skipped
};

class PrepareLineTest : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareLineTest, EditsInPlace) {
    const PrepareCase& c = GetParam();
    char line[1024];
    // The line is edited in place, and a string literal must not be written to, hence the copy.
    std::strcpy(line, c.input);
    std::int32_t n = prepareLine(line);
    if (c.prepared == nullptr) {
        EXPECT_EQ(n, -1);
    } else {
        EXPECT_STREQ(line, c.prepared);
        EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(c.prepared)));
    }
}

// To trace x_"y_z": the underscore at 1 is replaced by the first quote, which is then passed over,
// so quoting never starts. The second underscore is therefore removed too, and the final quote,
// the first one actually seen, becomes a blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareLineTest,
    ::testing::Values(PrepareCase{"", nullptr}, PrepareCase{"x", nullptr}, PrepareCase{":label", nullptr},
                      PrepareCase{":", nullptr}, PrepareCase{"xy", "xy"},
                      PrepareCase{"print Ala_ma_kota", "print Alamakota"},
                      PrepareCase{"print \"Ala_ma_kota\"", "print  Ala_ma_kota "},
                      PrepareCase{"a__b", "a_b"},                  // the moved-in underscore stays
                      PrepareCase{"x_\"y_z\"", "x\"yz "},          // a moved-in quote does not toggle
                      PrepareCase{"la_start", "lastart"}, PrepareCase{"1_0000", "10000"},
                      PrepareCase{"x//note", "x"},                 // the length rule comes first
                      PrepareCase{"a // b", "a "}, PrepareCase{"\"a//b\"", " a"},
                      PrepareCase{"a_//b", "a"},                   // a moved-in slash starts a comment
                      PrepareCase{"a/_/b", "a//b"},                // the slash before was already passed
                      PrepareCase{"ab_", "ab"}, PrepareCase{"__", "_"},
                      PrepareCase{"config design.bit // main", "config design.bit "},
                      PrepareCase{" :indented", " :indented"}),
    [](const ::testing::TestParamInfo<PrepareCase>& info) { return test::caseName(info.index, info.param.input); });

// The word and rest of a row are compared when the result is Ok; in other rows they are just
// fillers.
struct SplitCase {
    const char* line;
    SplitResult result;
    const char* word;
    const char* rest;
};

class SplitLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLineTest, WordAndRest) {
    const SplitCase& c = GetParam();
    char word[260];
    const char* rest = "";
    SplitResult r = splitLine(c.line, word, &rest);
    EXPECT_EQ(r, c.result);
    if (r == SplitResult::Ok) {
        EXPECT_STREQ(word, c.word);
        EXPECT_STREQ(rest, c.rest);
    }
}

// Blanks before the word and between word and rest are dropped, while those after the rest are
// kept, as "a b  " shows.
INSTANTIATE_TEST_SUITE_P(Cases, SplitLineTest,
                         ::testing::Values(SplitCase{"print a b  ", SplitResult::Ok, "print", "a b  "},
                                           SplitCase{"  \tsleep\t 10 ms", SplitResult::Ok, "sleep", "10 ms"},
                                           SplitCase{"exit", SplitResult::Ok, "exit", ""},
                                           SplitCase{"   ", SplitResult::Empty, "", ""},
                                           SplitCase{"", SplitResult::Empty, "", ""}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return test::caseName(info.index, info.param.line); });

TEST(SplitLineTest, LimitsAre259Characters) {
    // Room for 259 characters and the terminator, the longest word accepted.
    char word[260];
    const char* rest = "";
    std::string w259(259, 'w');
    EXPECT_EQ(splitLine((w259 + " r").c_str(), word, &rest), SplitResult::Ok);
    EXPECT_EQ(std::strlen(word), 259u);
    // One character more makes 260, which is refused rather than cut short. The rest has the same
    // limit, tested below.
    EXPECT_EQ(splitLine((w259 + "w r").c_str(), word, &rest), SplitResult::TooLong);
    std::string r259(259, 'r');
    const std::string line259 = "print " + r259;  // rest points into it
    EXPECT_EQ(splitLine(line259.c_str(), word, &rest), SplitResult::Ok);
    EXPECT_EQ(std::strlen(rest), 259u);
    // The temporary string is gone after this statement, so rest must not be read afterwards; the
    // result is enough here.
    EXPECT_EQ(splitLine(("print " + r259 + "r").c_str(), word, &rest), SplitResult::TooLong);
}


// The whole step of the run (read, prepare, split) against the general steps one by one, on
// random scripts: lines with and without the characters preparation acts on, blanks of every
// kind, CR LF and lone CR, NUL bytes, Ctrl-Z, words and rests near 259 characters and lines
// near the 1023 the buffer takes (where reading a vector at a time hands over to the rest).
class ScriptLineAgreement : public ::testing::Test {
protected:
    static std::string randomScript(std::mt19937& random) {
        static const std::string pieces[] = {"stat+=", " ", "1", "\t", "loop", "F4240", "start", "\r\n", "\n",
                                             "\r", "_", "\"", "//", ":", "go=", "\v", "\f", "x"};
        std::string text;
        const int lines = 1 + static_cast<int>(random() % 12);
        for (int l = 0; l < lines; ++l) {
            switch (random() % 8) {
                // Words of 240 to 279 characters and rests of 0 to 299 fall on both sides of the
                // 259 limit.
                case 0: text += std::string(240 + random() % 40, 'w') + " " + std::string(random() % 300, 'r'); break;
                // 1000 to 1029 characters, on both sides of the 1023 that fit in the line buffer.
                case 1: text += std::string(1000 + random() % 30, 'a'); break;
                // The NUL is built by count, because a literal read as a C string would end at it.
                case 2: text += std::string(random() % 20, 'b') + std::string(1, '\0') + "cd"; break;
                default: {
                    const int n = 1 + static_cast<int>(random() % 10);
                    // The pieces may hold line ends themselves, so one turn of the outer loop can
                    // add several lines, some of them empty.
                    for (int k = 0; k < n; ++k) text += pieces[random() % std::size(pieces)];
                }
            }
            text += random() % 4 == 0 ? "\r\n" : "\n";
        }
        // The insert position may equal the size, which puts Ctrl-Z after the last character.
        if (random() % 10 == 0) text.insert(random() % (text.size() + 1), "\x1A");
        return text;
    }
};

TEST_F(ScriptLineAgreement, TheRunsStepEqualsReadPrepareSplit) {
    test::TempDir dir("vorn-lines");
    ASSERT_TRUE(dir.made());
    std::mt19937 random(20261218);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomScript(random);
        dir.put("s.txt", text);
        // Two readers on the same file keep separate positions, so each can be moved on by its own
        // way of reading and compared after each line.
        ScriptFile fast;
        ScriptFile general;
        ASSERT_TRUE(fast.open(dir.path("s.txt").c_str()));
        ASSERT_TRUE(general.open(dir.path("s.txt").c_str()));
        // The loop has no bound of its own; it leaves when both readers report the end.
        for (int step = 0;; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
            char line[kLineCapacity];
            char word[kWordCapacity];
            const char* rest = "";
            const ScriptLine got = readScriptLine(fast, line, word, &rest);

            char expectedLine[kLineCapacity];
            char expectedWord[kWordCapacity];
            const char* expectedRest = "";
            std::size_t length = 0;
            const ScriptFile::Read read = general.readLine(expectedLine, length);
            ScriptLine expected = ScriptLine::Command;
            if (read == ScriptFile::Read::End) {
                expected = ScriptLine::End;
            } else if (read == ScriptFile::Read::TooLong) {
                expected = ScriptLine::LineTooLong;
            } else {
                const std::int32_t prepared = prepareLine(expectedLine, length);
                if (prepared < 0) {
                    expected = ScriptLine::Skipped;
                } else {
                    const SplitResult split =
                        splitLine(expectedLine, static_cast<std::size_t>(prepared), expectedWord, &expectedRest);
                    // A line of nothing but blanks survives preparation but has no word. The run's
                    // step reports it as Skipped, like a line that preparation refused.
                    expected = split == SplitResult::Empty     ? ScriptLine::Skipped
                               : split == SplitResult::TooLong ? ScriptLine::WordTooLong
                                                               : ScriptLine::Command;
                }
            }
            // This has to be fatal: once the kinds differ, comparing the texts of the later lines
            // would tell nothing.
            ASSERT_EQ(static_cast<int>(expected), static_cast<int>(got));
            if (got == ScriptLine::End) break;
            // Compared before the skipped lines are left out, so a skipped or overlong line must
            // also move both readers by the same amount.
            EXPECT_EQ(general.position(), fast.position());
            EXPECT_EQ(general.lineStart(), fast.lineStart());
            if (got == ScriptLine::Skipped) continue;
            // Lines refused as too long are compared here as well; word and rest are compared for
            // commands alone.
            ASSERT_STREQ(expectedLine, line);
            if (got == ScriptLine::Command) {
                EXPECT_STREQ(expectedWord, word);
                // Each rest points into its own buffer, so the offsets are compared instead of the
                // pointers.
                EXPECT_EQ(expectedRest - expectedLine, rest - line);
            }
        }
    }
}

// The same step on fixed scripts, with the results the reading rules give: the agreement above
// cannot see a rule that the two readings, built on one loader, both break. CR LF is one line
// end; a lone CR is a character of its line (a blank between word and rest, kept inside the
// rest); Ctrl-Z ends the script.
TEST(ScriptLineRules, FixedScriptsGiveTheLinesTheRulesSay) {
    struct Line {
        ScriptLine kind;
        const char* word;
        const char* rest;
    };
    // The expected lines include the skipped ones, because the reader returns once for each of
    // them.
    struct Row {
        const char* what;
        std::string text;
        std::vector<Line> lines;  // up to the end
    };
    const ScriptLine C = ScriptLine::Command;
    const ScriptLine S = ScriptLine::Skipped;
    // In the second row, "c" CR CR LF, only the last CR joins the LF as a line end; the first
    // stays, and the rest is "c" followed by CR.
    const Row rows[] = {
        {"a lone CR inside the rest", "print a\rb\n", {{C, "print", "a\rb"}}},
        {"a lone CR before CR LF stays", "print c\r\r\nprint d\r\n", {{C, "print", "c\r"}, {C, "print", "d"}}},
        {"a lone CR between word and rest is a blank", "print x\na\rb\r\n", {{C, "print", "x"}, {C, "a", "b"}}},
        {"a lone CR starting a later line is indentation", "print x\n\rprint e\n", {{C, "print", "x"}, {C, "print", "e"}}},
        {"a lone CR at the end of the file", "stat+= 1\r", {{C, "stat+=", "1\r"}}},
        {"CR LF lines of one character are skipped", "x\r\ny\r\ngo< 3 lab\r\n", {{S, "", ""}, {S, "", ""}, {C, "go<", "3 lab"}}},
        {"lone CRs do not end lines", "x\ry\rz\n", {{C, "x", "y\rz"}}},
        {"Ctrl-Z ends the script", "print a\x1a\rb\nprint c\n", {{C, "print", "a"}}},
    };
    test::TempDir dir("vorn-line-rules");
    ASSERT_TRUE(dir.made());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dir.put("s.txt", row.text);
        ScriptFile file;
        ASSERT_TRUE(file.open(dir.path("s.txt").c_str()));
        char line[kLineCapacity];
        char word[kWordCapacity];
        const char* rest = "";
        for (const Line& want : row.lines) {
            const ScriptLine got = readScriptLine(file, line, word, &rest);
            ASSERT_EQ(static_cast<int>(want.kind), static_cast<int>(got));
            // A skipped line has no word or rest to compare; the row holds empty strings there.
            if (got != C) continue;
            EXPECT_STREQ(want.word, word);
            EXPECT_EQ(std::string(want.rest), std::string(rest));
        }
        // One more read must give the end, which catches a script that was split into more lines
        // than the row lists.
        EXPECT_EQ(static_cast<int>(ScriptLine::End), static_cast<int>(readScriptLine(file, line, word, &rest)));
    }
}

// Jumps make the reader keep the lines a loop reads again: after any jump, and after the
// file was rewritten and read again, each line is still the one the general reading finds,
// and its number the one a count from the top gives.
TEST(ScriptLineKeeping, LinesReadAgainAfterJumpsAndRewritesAreTheFilesLines) {
    test::TempDir dir("vorn-kept");
    ASSERT_TRUE(dir.made());
    std::mt19937 random(1812);
    const auto makeScript = [&random] {
        static const char* lines[] = {"stat+= 1", "loop 5 a", "print x", "goto b", "  go= 0 c", "stat=_5",
                                      "x", "stat*= 2 // twice",
                                      "llllllllllllllllllllllllllllllllllllllllllllllllllllllllllll"};
        std::string text;
        for (int l = 0; l < 40; ++l) {
            // Labels are strewn at random, so one may occur several times, and both readers must
            // then choose the same one.
            if (random() % 5 == 0) text += std::string(":") + "abc"[random() % 3] + "\n";
            text += lines[random() % std::size(lines)];
            text += random() % 3 == 0 ? "\r\n" : "\n";
        }
        // The closing labels make certain that a jump to a, b or c finds a target in each
        // generated script.
        return text + ":a\n:b\n:c\n";
    };
    // The number of the line at an offset of the text as the reader holds it (CR LF one break).
    const auto lineNumberAt = [](const std::string& written, std::size_t offset) {
        std::uint32_t line = 1;
        for (std::size_t i = 0, at = 0; i < written.size() && at < offset; ++i) {
            if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
            if (written[i] == '\n') ++line;
            ++at;
        }
        return line;
    };
    for (int round = 0; round < 200; ++round) {
        std::string current = makeScript();
        dir.put("s.txt", current);
        ScriptFile fast;
        ScriptFile general;
        ASSERT_TRUE(fast.open(dir.path("s.txt").c_str()));
        ASSERT_TRUE(general.open(dir.path("s.txt").c_str()));
        for (int step = 0; step < 400; ++step) {
            SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
            // Of 16 equal chances, 4 jump, 1 rewrites the file and 11 read a line, so stretches of
            // lines are read again between jumps.
            const unsigned what = random() % 16;
            if (what < 4) {
                const char label[2] = {"abc"[random() % 3], '\0'};
                // The same label goes to both readers, and whether it was found must agree; where
                // it led shows in the positions after the next read.
                ASSERT_EQ(general.jumpTo(label), fast.jumpTo(label));
                continue;
            }
            if (what == 4) {
                // Another text of another length: both read it again at once.
                current = makeScript() + std::string(random() % 7, ' ');
                // The new text is kept in current as well, since the line numbers below are
                // counted from it.
                dir.put("s.txt", current);
                general.refresh();
                fast.refresh();
                continue;
            }
            char line[kLineCapacity];
            char expected[kLineCapacity];
            std::size_t length = 0;
            std::size_t expectedLength = 0;
            ScriptFile::LineShape shape;
            // This overload also reports the shape of the line; the general reader uses the one
            // without it, as the reference.
            const ScriptFile::Read got = fast.readLine(line, length, shape);
            const ScriptFile::Read read = general.readLine(expected, expectedLength);
            ASSERT_EQ(static_cast<int>(read), static_cast<int>(got));
            EXPECT_EQ(general.position(), fast.position());
            EXPECT_EQ(general.currentLine(), fast.currentLine());
            if (got != ScriptFile::Read::End) {
                // An independent count from the top of the text. Comparing the two readers alone
                // would miss a number that both get wrong.
                EXPECT_EQ(lineNumberAt(current, fast.lineStart()), fast.currentLine());
            }
            // At the end both go back to label a, so the remaining steps still have lines to read.
            if (got == ScriptFile::Read::End) {
                ASSERT_TRUE(general.jumpTo("a"));
                ASSERT_TRUE(fast.jumpTo("a"));
                continue;
            }
            ASSERT_EQ(expectedLength, length);
            ASSERT_STREQ(expected, line);
            // The blank is promised for plain lines only. It is the offset of the first blank, or
            // the length when there is none: 5 for "print x", 1 for "x".
            if (shape.plain) {
                const char* blank = std::strpbrk(expected, " \t\r\v\f");
                EXPECT_EQ(blank != nullptr ? static_cast<std::size_t>(blank - expected) : expectedLength, shape.firstBlank);
            }
        }
    }
}

#ifndef _WIN32
// A script whose size is not known beforehand (a pipe) is read whole, however long.
TEST(ScriptFileReading, AScriptOfUnknownSizeIsReadWhole) {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    std::string text;
    // Each line has 10 bytes, so the text is about 200000 bytes, more than a Linux pipe holds by
    // default.
    for (int i = 0; i < 20000; ++i) text += "stat+= " + std::to_string(i % 7) + "\r\n";
    text += "print end\n";
    // The writer needs a thread of its own: write blocks once the pipe is full, until open on the
    // other side takes data out. Closing the write end afterwards is what tells the reader that
    // the script is over.
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < text.size()) {
            // A write may take just a part, so the next one starts at done.
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    ScriptFile file;
    // /dev/fd gives the pipe a path name, so it goes through the same open as a script on disk.
    const bool opened = file.open(("/dev/fd/" + std::to_string(fds[0])).c_str());
    // Joined before the read end is closed, as writing to a pipe with no reader raises SIGPIPE,
    // and before the fatal check below, since leaving the test with a joinable thread would end
    // the process.
    writer.join();
    ::close(fds[0]);
    ASSERT_TRUE(opened);
    char line[kLineCapacity];
    int lines = 0;
    std::string last;
    // Both pipe ends are closed by now, so these lines come from what open has already taken in.
    while (file.readLine(line) == ScriptFile::Read::Line) {
        if (lines < 20000) {
            ASSERT_EQ("stat+= " + std::to_string(lines % 7), std::string(line));
        }
        last = line;
        ++lines;
    }
    // The 20000 numbered lines and the closing one; a lost or split block would change the count
    // or the last text.
    EXPECT_EQ(20001, lines);
    EXPECT_EQ("print end", last);
}
#endif

}  // namespace
}  // namespace vorn
