// The man pages from the documents of docs/: the Markdown-to-roff conversion (each construct
// the documents use, and the characters roff would otherwise read as requests or escapes),
// and a page put together from its document: included documents, build-time places, the
// synopsis from --help, the description.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "ManSource.h"
#include "Roff.h"

namespace {

// One row of the conversion table: Converts feeds markdown to markdownToRoff and compares the
// whole result with roff, so a changed blank line or final newline fails too. The name becomes the
// test's suffix, and gtest needs it to be unique and free of blanks and punctuation.
struct RoffCase {
    const char* name;
    const char* markdown;
    const char* roff;
};

class MarkdownToRoff : public ::testing::TestWithParam<RoffCase> {};

TEST_P(MarkdownToRoff, Converts) {
    EXPECT_EQ(manpage::markdownToRoff(GetParam().markdown), GetParam().roff) << GetParam().markdown;
}

// The first-level title gives no output, since the page header names the page; level two becomes
// .SH in capitals and everything deeper .SS. In a table the first cell is the .TP tag, Arguments
// go beside it in italics, and a column with another header is prefixed by it, as in "stat: the
// byte". Empty cells add nothing, but an empty tag still needs \& because .TP takes the next line
// as its tag.
INSTANTIATE_TEST_SUITE_P(
    Readme, MarkdownToRoff,
    ::testing::Values(
        RoffCase{"Headings", "# vorn\n## Two words\n### Sub `x`\n", ".SH \"TWO WORDS\"\n.SS \"Sub \\fBx\\fR\"\n"},
        RoffCase{"Paragraphs", "one\n  two\n\nthree\n", ".PP\none\ntwo\n.PP\nthree\n"},
        RoffCase{"InlineMarks", "`--port` and **bold** and *it*\n",
                 ".PP\n\\fB\\-\\-port\\fR and \\fBbold\\fR and \\fIit\\fR\n"},
        RoffCase{"LinksReadAsTheirText", "see [the `--check` page](checking.md), [x] alone, [a](b)\n",
                 ".PP\nsee the \\fB\\-\\-check\\fR page, [x] alone, a\n"},
        RoffCase{"LoneStarsStay", "`stat*= v` a * b and stat*= 2\n", ".PP\n\\fBstat*= v\\fR a * b and stat*= 2\n"},
        RoffCase{"DeepHeadingsAreSubsections", "#### Deep\ntext\n", ".SS \"Deep\"\n.PP\ntext\n"},
        RoffCase{"HashWithoutBlankIsText", "#include <x>\n#\n", ".PP\n#include <x>\n#\n"},
        RoffCase{"RequestCharactersAtLineStart", ".hidden\n'quoted\n", ".PP\n\\&.hidden\n\\&'quoted\n"},
        RoffCase{"Backslash", "a\\b\n", ".PP\na\\eb\n"},
        RoffCase{"ListWithContinuation", "- first\n  more\n- second\n", ".IP \\(bu 2\nfirst more\n.IP \\(bu 2\nsecond\n"},
        RoffCase{"CodeBlockWithBlankLine", "    a -b\n\n    .c\n", ".PP\n.RS 4\n.nf\n\\&a \\-b\n\n\\&\\&.c\n.fi\n.RE\n"},
        RoffCase{"Table",
                 "| Command | Arguments | What it does |\n|---|---|---|\n| `go` | label | jumps to the label |\n"
                 "| `x\\|y` | | a bar |\n",
                 ".TP\n\\fBgo\\fR \\fIlabel\\fR\njumps to the label\n.TP\n\\fBx|y\\fR\na bar\n"},
        RoffCase{"OtherColumnsNamedByTheirHeader",
                 "| Command | Arguments | What it does | stat |\n|---|---|---|---|\n| `i` | sub | reads the slave | the byte |\n\n"
                 "| Option | Environment | Meaning |\n|---|---|---|\n| `--port` | `VORN_PORT` | the parallel port |\n",
                 ".TP\n\\fBi\\fR \\fIsub\\fR\nreads the slave\n.br\nstat: the byte\n"
                 ".TP\n\\fB\\-\\-port\\fR\nEnvironment: \\fBVORN_PORT\\fR\n.br\nthe parallel port\n"},
        RoffCase{"TableRowWithoutTag", "| A | B |\n|---|---|\n| | only b |\n", ".TP\n\\&\nonly b\n"}),
    [](const ::testing::TestParamInfo<RoffCase>& info) { return std::string(info.param.name); });

// Each line that has text gets \& in front, so "  .dot" keeps its indent and can't be read as a
// request; the blank line stays empty.
TEST(ManPageText, LiteralBlockKeepsEveryLine) {
    EXPECT_EQ(manpage::literalBlock("Usage: x --help\n\n  .dot\n"), ".nf\n\\&Usage: x \\-\\-help\n\n\\&  .dot\n.fi\n");
}

TEST(ManPageText, SectionsSplitAtSecondLevelHeadings) {
    const auto sections = manpage::splitSections("# t\nintro\n## A\na\n### A1\n## B\nb\n");
    // The indexing below needs all three entries, so a wrong count has to stop the test here.
    ASSERT_EQ(sections.size(), 3u);
    // Text ahead of the first "## " forms an entry with an empty title. Each entry keeps its own
    // heading line, so the texts joined in order give the input back.
    EXPECT_EQ(sections[0].title, "");
    EXPECT_EQ(sections[0].text, "# t\nintro\n");
    EXPECT_EQ(sections[1].title, "A");
    EXPECT_EQ(sections[1].text, "## A\na\n### A1\n");
    EXPECT_EQ(sections[2].text, "## B\nb\n");
}

std::optional<std::string> fakeFile(const std::string& name) {
    if (name == "topic.md") return std::string("# Topic\nbody\n## Part\n    # code\n<!-- note -->\n");
    if (name == "nested.md") return std::string("# N\n<!-- man: topic.md -->\n");
    return std::nullopt;
}

struct IncludeCase {
    const char* name;
    const char* markdown;
    bool ok;
    const char* result;  // the text, or the error
};

class Includes : public ::testing::TestWithParam<IncludeCase> {};

TEST_P(Includes, Expand) {
    std::string out, error;
    const bool ok = manpage::expandIncludes(GetParam().markdown, fakeFile, out, error);
    EXPECT_EQ(ok, GetParam().ok);
    // The choice follows the returned ok, not the expected one, so a case that goes the wrong way
    // also prints the text or error it really gave.
    EXPECT_EQ(ok ? out : error, GetParam().result);
}

// Error texts are compared literally, so rewording a message in expandIncludes means changing it
// here as well.
INSTANTIATE_TEST_SUITE_P(
    ManSource, Includes,
    ::testing::Values(
        // The title becomes a section, the rest one level deeper; code and its '#' stay.
        IncludeCase{"InPlaceOneLevelDeeper", "# Page\n## A\n<!-- man: topic.md -->\n## B\n", true,
                    "# Page\n## A\n## Topic\nbody\n### Part\n    # code\n## B\n"},
        IncludeCase{"OtherCommentsDropped", "a\n<!-- a remark -->\nb\n", true, "a\nb\n"},
        IncludeCase{"CommentInCodeKept", "    <!-- man: topic.md -->\n", true, "    <!-- man: topic.md -->\n"},
        IncludeCase{"UnreadableIsAnError", "<!-- man: gone.md -->\n", false, "nie mozna przeczytac gone.md"},
        IncludeCase{"NestedIsAnError", "<!-- man: nested.md -->\n", false, "dolaczony nested.md dolacza topic.md"}),
    [](const ::testing::TestParamInfo<IncludeCase>& info) { return std::string(info.param.name); });

TEST(ManSource, PlacesAreNamedAndAMisspeltOneIsAnError) {
    std::string out, error;
    const std::map<std::string, std::string> values{{"DATADIR", "/usr/share"}, {"BUG_REPORT", "b@x.invalid"}};
    // A lone @ or one inside an address isn't a place, and the @ that BUG_REPORT's own value
    // brings in isn't taken for one either.
    ASSERT_TRUE(manpage::substitute("@DATADIR@/vorn, to @BUG_REPORT@; a@b.c and @ alone", values, out, error));
    EXPECT_EQ(out, "/usr/share/vorn, to b@x.invalid; a@b.c and @ alone");
    EXPECT_FALSE(manpage::substitute("in @DATA_DIR@", values, out, error));
    EXPECT_EQ(error, "brak wartosci dla @DATA_DIR@");
}

TEST(ManSource, SynopsisFromTheUsageLinesUnderTheInstalledName) {
    // The second line counts because it is indented under the first; the blank line ends the
    // usage, so the later line with the same indent is left out. The program's own name, run-sim,
    // is replaced by the installed one.
    EXPECT_EQ(manpage::synopsisFromHelp("Usage: run-sim [options]\n       run-sim --live -- CMD\n\nText\n"
                                        "       indented, not usage\n",
                                        "vorn-sim"),
              "vorn-sim [options]\nvorn-sim --live -- CMD\n");
    // Usage may start after other text, and an unindented line ends it.
    EXPECT_EQ(manpage::synopsisFromHelp("Converts.\nUsage: x A\nmore\n", "x"), "x A\n");
    EXPECT_EQ(manpage::synopsisFromHelp("no usage here\n", "x"), "");
}

TEST(ManSource, TheTextBeforeTheSectionsDescribesUnlessThereIsADescription) {
    const manpage::PageHead head{"vorn-x", "5", "what it is", "vorn 1.0", "File Formats", ""};
    const std::string own = manpage::manPage(head, "# Title\nfor Markdown readers\n## Description\nreal\n## Files\nf\n");
    // Comparison starts at .TH, so whatever comes before it is free to change. The empty third
    // argument is the date, and the empty synopsis in head yields no SYNOPSIS section. "for
    // Markdown readers" is dropped because the document has its own Description.
    EXPECT_EQ(own.substr(own.find(".TH")),
              ".TH VORN-X 5 \"\" \"vorn 1.0\" \"File Formats\"\n.nh\n.SH NAME\nvorn\\-x \\- what it is\n"
              ".SH \"DESCRIPTION\"\n.PP\nreal\n.SH \"FILES\"\n.PP\nf\n");
    // With no Description section, the text under the title takes that role, placed right after
    // NAME and ahead of Files.
    const std::string preamble = manpage::manPage(head, "# Title\nthe language\n## Files\nf\n");
    EXPECT_NE(preamble.find(".SH NAME\nvorn\\-x \\- what it is\n.SH DESCRIPTION\n.PP\nthe language\n.SH \"FILES\""),
              std::string::npos)
        << preamble;
    // A synopsis in the head is set as a literal block, even when the document itself is empty.
    const manpage::PageHead program{"vorn", "1", "runs", "vorn 1.0", "User Commands", "vorn [OPTIONS]\n"};
    EXPECT_NE(manpage::manPage(program, "").find(".SH SYNOPSIS\n.nf\n\\&vorn [OPTIONS]\n.fi\n"), std::string::npos);
}

}  // namespace
