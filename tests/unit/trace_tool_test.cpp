// vorn-trace: diff finds the first access in which a recording on the board model and one of
// the same script on a model with a fault part, shows the same recordings as the same, and
// tells trouble apart; show names the script lines and the registers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/unit/TempDir.h"
#include "tests/unit/VornProcess.h"

namespace vorn {
namespace {

// Runs the vorn-trace program as a user would and compares its exit code and printed text.
// Recordings come either from record, which runs vorn on a script against a board model, or from
// text written by hand where the exact folding of loops matters. runTool then starts the tool on
// files in the test's temporary folder and returns a ToolEnd. The exit codes follow diff: 0 for
// the same, 1 for a difference, 2 for trouble. Most outputs are compared whole, so numbering,
// column widths and the Polish wording all count.
struct ToolEnd {
    int code = -1;
    std::string out;
};

// vorn-trace with words (no shell characters in them), standard error into the output.
ToolEnd runTool(const std::string& words) {
    ToolEnd end;
    // popen with "r" hands over standard output alone. The trouble rows expect messages that start
    // with the tool's name, so the shell has to join standard error to it.
    std::FILE* p = ::popen((std::string(VORN_TRACE_BINARY) + " " + words + " 2>&1").c_str(), "r");
    if (p == nullptr) return end;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) end.out.append(chunk, n);
    // pclose comes after the read loop has met end of file, so the tool is never cut off while
    // still writing. It returns a wait status, not an exit code; a tool killed by a signal leaves
    // code at -1, which no test expects.
    const int status = ::pclose(p);
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

// Needs s.txt in the folder beforehand. Only a status of -1 counts as a failure, so a script that
// ends with an error still gives a recording to compare. ASSERT leaves just this helper: the
// calling test goes on and would then fail on the recording.
void record(const test::TempDir& dir, const std::string& port, const std::string& trace) {
    test::VornProcess vorn({dir.dir().string(), {"--port", port, "--trace", trace, "s.txt"}});
    const test::VornEnd end = vorn.wait();
    ASSERT_NE(end.status, -1) << end.out << end.err;
}

TEST(TraceToolTest, DiffFindsTheFirstAccessAFaultChanges) {
    test::TempDir dir("vorn-trace-tool");
    ASSERT_TRUE(dir.made());
    dir.put("s.txt", "eppmode 0\nwritebyte 10 55\nreadbyte 10\nstat= 1234_5678\nwriteblock 20 27\nreadbyte 20 27\n");
    record(dir, "model:xsv300", "a.txt");
    record(dir, "model:xsv300", "same.txt");
    // The port's EPP timeout flag set: the first status read, at detection, is the first to differ.
    record(dir, "model:xsv300,epptimeout", "b.txt");

    // The order of the two files matters: the first is reported as A, the second as B.
    ToolEnd d = runTool("diff " + dir.path("a.txt") + " " + dir.path("b.txt"));
    EXPECT_EQ(d.code, 1) << d.out;
    const std::string a = dir.path("a.txt"), b = dir.path("b.txt");
    // D8 and D9 differ in bit 0 alone, at access 3, so 2 accesses agree before it. Of the places
    // named, :9 is a line of the recording and s.txt:2 the script line that caused the access. The
    // common accesses before the difference come once, then each side shows its own access and the
    // next two. The totals still cover both recordings to their ends, 23 each.
    EXPECT_EQ(d.out, "Pierwsza roznica: dostep 3\n"
                     "           1  lib W 37A 04                             [sterowanie]\n"
                     "           2  lib R 37B -> AB                          [status CPLD]\n"
                     "A " + a + ":9, s.txt:2 writebyte 10 55:\n"
                     ">          3  lib R 379 -> D8                          [status]\n"
                     "           4  lib W 37B 10                             [adres EPP]\n"
                     "           5  lib W 37B 00                             [adres EPP]\n"
                     "B " + b + ":9, s.txt:2 writebyte 10 55:\n"
                     ">          3  lib R 379 -> D9                          [status]\n"
                     "           4  lib W 37B 10                             [adres EPP]\n"
                     "           5  lib W 37B 00                             [adres EPP]\n"
                     "Podsumowanie: zgodnych 2 pierwszych dostepow; A 23 dostepow, B 23 dostepow\n");

    d = runTool("diff " + dir.path("a.txt") + " " + dir.path("same.txt"));
    EXPECT_EQ(d.code, 0) << d.out;
    EXPECT_EQ(d.out, "Nagrania zgodne: 23 dostepow\n");

    // A recording cut short differs where it ends.
    std::string cut = dir.get("a.txt");
    cut.resize(cut.find("@ s.txt:6"));
    dir.put("cut.txt", cut);
    d = runTool("diff " + dir.path("a.txt") + " " + dir.path("cut.txt"));
    EXPECT_EQ(d.code, 1) << d.out;
    EXPECT_NE(d.out.find("B " + dir.path("cut.txt") + ": koniec nagrania\n"), std::string::npos) << d.out;

    const struct {
        const char* what;
        std::string words;
        std::string said;
    } troubles[] = {
        {"a file that does not exist", "diff " + a + " " + dir.path("none.txt"),
         "vorn-trace: nie mozna otworzyc " + dir.path("none.txt") + ": No such file or directory\n"},
        {"no recording", "show " + dir.path("s.txt"),
         "vorn-trace: " + dir.path("s.txt") + ":1: nieznany zapis 'eppmode' (oczekiwano lib albo dir)\n"},
        {"no command", "", "vorn-trace: brak polecenia (show albo diff)\nSprobuj 'vorn-trace --help'.\n"},
        {"a word too many", "show " + a + " " + b, "vorn-trace: zle wywolanie\nSprobuj 'vorn-trace --help'.\n"},
    };
    for (const auto& t : troubles) {
        SCOPED_TRACE(t.what);
        // d is reused here, so each round overwrites the result of the one before.
        d = runTool(t.words);
        EXPECT_EQ(d.code, 2);
        EXPECT_EQ(d.out, t.said);
    }
}

TEST(TraceToolTest, ShowNamesTheScriptLinesAndTheRegisters) {
    test::TempDir dir("vorn-trace-show");
    ASSERT_TRUE(dir.made());
    dir.put("s.txt", "eppmode 0\nwritebyte 10 55\n");
    record(dir, "model:xsv300", "a.txt");
    const ToolEnd s = runTool("show " + dir.path("a.txt"));
    EXPECT_EQ(s.code, 0) << s.out;
    EXPECT_EQ(s.out.substr(s.out.find("@ s.txt:2")),
              "@ s.txt:2 writebyte 10 55\n"
              "         1  lib W 37A 04                             [sterowanie]\n"
              "         2  lib R 37B -> AB                          [status CPLD]\n"
              "         3  lib R 379 -> D8                          [status]\n"
              "         4  lib W 37B 10                             [adres EPP]\n"
              "         5  lib W 37B 00                             [adres EPP]\n"
              "         6  lib W 37B 00                             [adres EPP]\n"
              "         7  lib W 37B 00                             [adres EPP]\n"
              "         8  lib WB8 37C n=1 55                       [dane EPP]\n"
              "# dostepow: 8, zwolnien portu: 1\n");
}

// Loop lines are walked access by access: a difference in a later round is found at its own
// number, the same accesses folded otherwise are the same, and show numbers every round.
TEST(TraceToolTest, LoopsAreComparedAndShownAccessByAccess) {
    test::TempDir dir("vorn-trace-loops");
    ASSERT_TRUE(dir.made());
    const std::string head = "# vorn-trace 1\n@ s.txt:2 writeblock 20 22\nlib W 37A 04\n";
    // The * takes the listed values in turn, one for each round. The count is 1 access in head, 3
    // rounds of 4, and 2 from x2: 15. The three data writes are therefore accesses 4, 8 and 12.
    // The release line gets no number.
    dir.put("a.txt", head + "lib loop n=3 { W 37A 07 ; R 379 -> 58 ; W 378 * ; W 37A 05 } 12 34 56\nlib R 379 -> 58 x2\n"
                            "lib release\n");
    const std::string a = dir.path("a.txt");
    const struct {
        const char* what;
        std::string text;  // recording B
        int code;
        std::string out;   // with B's path for @B
    } cases[] = {
        {"a value changed in the last round",
         head + "lib loop n=3 { W 37A 07 ; R 379 -> 58 ; W 378 * ; W 37A 05 } 12 34 57\nlib R 379 -> 58 x2\n", 1,
         "Pierwsza roznica: dostep 12\n"
         "           8  lib W 378 34                             [dane]\n"
         "           9  lib W 37A 05                             [sterowanie]\n"
         "          10  lib W 37A 07                             [sterowanie]\n"
         "          11  lib R 379 -> 58                          [status]\n"
         "A " + a + ":4, s.txt:2 writeblock 20 22:\n"
         ">         12  lib W 378 56                             [dane]\n"
         "          13  lib W 37A 05                             [sterowanie]\n"
         "          14  lib R 379 -> 58                          [status]\n"
         "B @B:4, s.txt:2 writeblock 20 22:\n"
         ">         12  lib W 378 57                             [dane]\n"
         "          13  lib W 37A 05                             [sterowanie]\n"
         "          14  lib R 379 -> 58                          [status]\n"
         "Podsumowanie: zgodnych 11 pierwszych dostepow; A 15 dostepow, B 15 dostepow\n"},
        {"a fixed access of the last round, written out",
         head + "lib loop n=2 { W 37A 07 ; R 379 -> 58 ; W 378 * ; W 37A 05 } 12 34\nlib W 37A 07\nlib R 379 -> 78\n"
                "lib W 378 56\nlib W 37A 05\nlib R 379 -> 58 x2\n",
         1,
         "Pierwsza roznica: dostep 11\n"
         "           7  lib R 379 -> 58                          [status]\n"
         "           8  lib W 378 34                             [dane]\n"
         "           9  lib W 37A 05                             [sterowanie]\n"
         "          10  lib W 37A 07                             [sterowanie]\n"
         "A " + a + ":4, s.txt:2 writeblock 20 22:\n"
         ">         11  lib R 379 -> 58                          [status]\n"
         "          12  lib W 378 56                             [dane]\n"
         "          13  lib W 37A 05                             [sterowanie]\n"
         "B @B:6, s.txt:2 writeblock 20 22:\n"
         ">         11  lib R 379 -> 78                          [status]\n"
         "          12  lib W 378 56                             [dane]\n"
         "          13  lib W 37A 05                             [sterowanie]\n"
         "Podsumowanie: zgodnych 10 pierwszych dostepow; A 15 dostepow, B 15 dostepow\n"},
        {"the same accesses folded otherwise",
         head + "lib W 37A 07\nlib R 379 -> 58\nlib W 378 12\nlib W 37A 05\n"
                "lib loop n=2 { W 37A 07 ; R 379 -> 58 ; W 378 * ; W 37A 05 } 34 56\nlib R 379 -> 58\nlib R 379 -> 58\n",
         0, "Nagrania zgodne: 15 dostepow\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir.put("b.txt", c.text);
        const ToolEnd d = runTool("diff " + a + " " + dir.path("b.txt"));
        EXPECT_EQ(d.code, c.code);
        std::string out = c.out;
        // B's path is known only at run time, so the table marks its place with @B. Each report
        // names it once at most, and the row without a difference has none, hence the test for
        // npos.
        if (const std::size_t at = out.find("@B"); at != std::string::npos) out.replace(at, 2, dir.path("b.txt"));
        EXPECT_EQ(d.out, out);
    }

    const ToolEnd s = runTool("show " + a);
    EXPECT_EQ(s.code, 0) << s.out;
    // Loop rounds are unfolded, but a plain repeat stays on one line: x2 is printed at number 14
    // and stands for 14 and 15, which is why the total is 15 and no line carries that number. The
    // release shows up only in the closing count.
    EXPECT_EQ(s.out,
              "# vorn-trace 1\n"
              "@ s.txt:2 writeblock 20 22\n"
              "         1  lib W 37A 04                             [sterowanie]\n"
              "         2  lib W 37A 07                             [sterowanie]\n"
              "         3  lib R 379 -> 58                          [status]\n"
              "         4  lib W 378 12                             [dane]\n"
              "         5  lib W 37A 05                             [sterowanie]\n"
              "         6  lib W 37A 07                             [sterowanie]\n"
              "         7  lib R 379 -> 58                          [status]\n"
              "         8  lib W 378 34                             [dane]\n"
              "         9  lib W 37A 05                             [sterowanie]\n"
              "        10  lib W 37A 07                             [sterowanie]\n"
              "        11  lib R 379 -> 58                          [status]\n"
              "        12  lib W 378 56                             [dane]\n"
              "        13  lib W 37A 05                             [sterowanie]\n"
              "        14  lib R 379 -> 58 x2                       [status]\n"
              "# dostepow: 15, zwolnien portu: 1\n");
}

}  // namespace
}  // namespace vorn
