// The Markdown-to-roff conversion that writes vorn(1) from the README: each construct the
// README uses, and the characters roff would otherwise read as requests or escapes.
#include <gtest/gtest.h>

#include <string>

#include "Roff.h"

namespace {

struct RoffCase {
    const char* name;
    const char* markdown;
    const char* roff;
};

class MarkdownToRoff : public ::testing::TestWithParam<RoffCase> {};

TEST_P(MarkdownToRoff, Converts) {
    EXPECT_EQ(manpage::markdownToRoff(GetParam().markdown), GetParam().roff) << GetParam().markdown;
}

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
        RoffCase{"RequestCharactersAtLineStart", ".hidden\n'quoted\n", ".PP\n\\&.hidden\n\\&'quoted\n"},
        RoffCase{"Backslash", "a\\b\n", ".PP\na\\eb\n"},
        RoffCase{"ListWithContinuation", "- first\n  more\n- second\n", ".IP \\(bu 2\nfirst more\n.IP \\(bu 2\nsecond\n"},
        RoffCase{"CodeBlockWithBlankLine", "    a -b\n\n    .c\n", ".PP\n.RS 4\n.nf\n\\&a \\-b\n\n\\&\\&.c\n.fi\n.RE\n"},
        RoffCase{"Table",
                 "| Command | Arguments | What it does |\n|---|---|---|\n| `go` | label | jumps to the label |\n"
                 "| `x\\|y` | | a bar |\n",
                 ".TP\n\\fBgo\\fR\nArguments: label\n.br\njumps to the label\n.TP\n\\fBx|y\\fR\na bar\n"},
        RoffCase{"TableRowWithoutTag", "| A | B |\n|---|---|\n| | only b |\n", ".TP\n\\&\nonly b\n"}),
    [](const ::testing::TestParamInfo<RoffCase>& info) { return std::string(info.param.name); });

TEST(ManPageText, LiteralBlockKeepsEveryLine) {
    EXPECT_EQ(manpage::literalBlock("Usage: x --help\n\n  .dot\n"), ".nf\n\\&Usage: x \\-\\-help\n\n\\&  .dot\n.fi\n");
}

TEST(ManPageText, SectionsSplitAtSecondLevelHeadings) {
    const auto sections = manpage::splitSections("# t\nintro\n## A\na\n### A1\n## B\nb\n");
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "");
    EXPECT_EQ(sections[0].text, "# t\nintro\n");
    EXPECT_EQ(sections[1].title, "A");
    EXPECT_EQ(sections[1].text, "## A\na\n### A1\n");
    EXPECT_EQ(sections[2].text, "## B\nb\n");
}

}  // namespace
