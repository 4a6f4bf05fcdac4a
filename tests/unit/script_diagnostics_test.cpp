// The diagnostics module: the one-line form of a console message, the location of a line,
// and the --strict tally with its bounded summary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "TempDir.h"
#include "report/Diagnostics.h"
#include "script/ScriptFile.h"

namespace vorn {
namespace {

// Collects what the module writes to stderr, through a temporary file.
class DiagnosticsTest : public ::testing::Test {
protected:
    // The module keeps its script, strict mode and tally between calls, so each test resets them
    // first. The null check comes before fileno, which needs an open file.
    void SetUp() override {
        diag::resetForTest();
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        diag::setStreamForTest(fileno(file_));
    }
    // Output goes back to descriptor 2 before the file is closed; otherwise a later message would
    // be written to a closed descriptor, or to whatever reused its number.
    void TearDown() override {
        diag::setStreamForTest(2);
        diag::resetForTest();
        std::fclose(file_);
    }
    // Reads from offset 0 with pread, which leaves the file offset alone. The module's next write
    // through the same descriptor therefore still lands at the end, and a test may call this
    // midway and again later.
    std::string written() {
        std::fflush(file_);
        std::string text;
        char buf[4096];
        ssize_t n = 0;
        for (off_t at = 0; (n = pread(fileno(file_), buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<std::size_t>(n));
        return text;
    }
    std::FILE* file_ = nullptr;
};

TEST(DiagnosticsOneLineTest, WhiteSpaceRunsBecomeOneBlank) {
    EXPECT_EQ(diag::oneLine("\n\t Pliki maja rozne rozmiary: 2, 1 [hex].\n\t"), "Pliki maja rozne rozmiary: 2, 1 [hex].");
    // A backspace counts as white space here: CR, LF and two backspaces form one run and give one
    // blank. At either end of the text, a run vanishes altogether.
    EXPECT_EQ(diag::oneLine("a\r\n\b\bb"), "a b");
    EXPECT_EQ(diag::oneLine(""), "");
}

TEST_F(DiagnosticsTest, LinesCarryTheScriptAndTheLineAsRead) {
    test::TempDir dir("vorn-diag");
    const std::string name = dir.path("s.txt");
    dir.put("s.txt", "\n// c\n:l\nprint a\n\nprint b\n");
    ScriptFile script;
    ASSERT_TRUE(script.open(name.c_str()));
    diag::enterScript("s.txt", &script);
    // A script is attached but no line has been read, so the message carries the name without a
    // number.
    diag::quietWarning("before any line");
    char line[kLineCapacity];
    ASSERT_EQ(script.readLine(line), ScriptFile::Read::Line);  // "// c", line 2
    ASSERT_EQ(script.readLine(line), ScriptFile::Read::Line);  // ":l", line 3
    ASSERT_EQ(script.readLine(line), ScriptFile::Read::Line);  // "print a", line 4
    diag::quietWarning("w %d", 1);
    ASSERT_EQ(script.readLine(line), ScriptFile::Read::Line);  // "print b", line 6
    diag::fatalLine("koniec\n\tszczegol");
    // The jump lands behind the label, so the next read gives "print a" again and the reported
    // number goes back from 6 to 4.
    ASSERT_TRUE(script.jumpTo("l"));
    ASSERT_EQ(script.readLine(line), ScriptFile::Read::Line);
    diag::quietWarning("po skoku");
    diag::leaveScript();
    diag::enterScript(nullptr, nullptr);
    diag::usageError("zla opcja");
    EXPECT_EQ(written(),
              "s.txt: warning: before any line\n"
              "s.txt:4: warning: w 1\n"
              "s.txt:6: error: koniec szczegol\n"
              "s.txt:4: warning: po skoku\n"
              "vorn: error: zla opcja\n");
    // The three are the quiet warnings; the fatal line and the usage error do not enter the tally.
    EXPECT_EQ(diag::failedChecks(), 3u);
}

TEST_F(DiagnosticsTest, AnErrorDetailIsTheErrorLineWhenOneWasPrinted) {
    diag::enterScript("s.txt", nullptr);
    // Nothing is printed yet. The detail waits for the next fatalLine, which prints it in place of
    // its own text; it is then used up, so the second fatalLine, given null, falls back to the
    // general message.
    diag::errorDetail("Dzielenie %s\n", "przez zero");
    diag::fatalLine("Bledna instrukcja w uruchomionym skrypcie");
    diag::fatalLine(nullptr);
    EXPECT_EQ(written(), "s.txt: error: Dzielenie przez zero\ns.txt: error: Blad podczas wykonywania skryptu\n");
}

// The system's reason closes the error line it was given for, and only that one.
TEST_F(DiagnosticsTest, AReasonEndsTheNextErrorLineOnly) {
    diag::enterScript("s.txt", nullptr);
    diag::errorReason(EMFILE);
    diag::fatalLine("Nie moze otworzyc pliku: a.bin");
    diag::errorReason(EACCES);
    // With both a reason and a detail waiting, the fatal line prints the detail first and the
    // reason after it.
    diag::errorDetail("Blad podczas wykonywania instrukcji: %s\n", "./x");
    diag::fatalLine(nullptr);
    diag::errorReason(0);
    diag::fatalLine("Nie moze otworzyc pliku: b.bin");
    EXPECT_EQ(written(),
              "s.txt: error: Nie moze otworzyc pliku: a.bin: za duzo otwartych plikow\n"
              "s.txt: error: Blad podczas wykonywania instrukcji: ./x: brak uprawnien\n"
              "s.txt: error: Nie moze otworzyc pliku: b.bin\n");
}

TEST_F(DiagnosticsTest, StrictSummaryNamesTheFirstHundredAndCountsTheRest) {
    diag::enterScript("s.txt", nullptr);
    EXPECT_EQ(diag::finishRun(), 0) << "not strict";
    diag::quietWarning("a");
    EXPECT_EQ(diag::finishRun(), 0) << "not strict";
    // Strict mode is switched on after "a" was tallied, and that warning still counts: 1 + 102 =
    // 103. The first hundred named are "a" and b0 to b98, which leaves b99, b100 and b101 as the 3
    // uncounted by name.
    diag::setStrict(true);
    for (int i = 0; i < 102; ++i) diag::quietWarning("b%d", i);
    std::string before = written();
    EXPECT_EQ(diag::finishRun(), 1);
    std::string summary = written().substr(before.size());
    std::string expected = "vorn: --strict: nieudane sprawdzenia: 103\n  s.txt: a\n";
    for (int i = 0; i < 99; ++i) expected += "  s.txt: b" + std::to_string(i) + "\n";
    expected += "  ... i 3 dalszych\n";
    EXPECT_EQ(summary, expected);
}

TEST_F(DiagnosticsTest, StrictWithoutFailedChecksEndsWithZeroAndSaysNothing) {
    diag::setStrict(true);
    EXPECT_EQ(diag::finishRun(), 0);
    EXPECT_EQ(written(), "");
}

}  // namespace
}  // namespace vorn
