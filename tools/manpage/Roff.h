// Roff for the man macros from Markdown documents and from text printed as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace manpage {

// The lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> splitLines(std::string_view text);

// Text for a roff input line: backslashes escaped, every '-' a minus (so options copy as
// typed), a leading '.' or '\'' kept from being read as a request.
std::string escape(std::string_view text);

// One line of Markdown text with its inline marks: `code` and **strong** bold, *emphasis*
// italic, [text](target) its text, "\|" a plain bar.
std::string inlineMarkup(std::string_view text);

// Text printed as it is (a synopsis, code blocks): no filling, no adjusting.
std::string literalBlock(std::string_view text);

// A Markdown document: "## " headings become sections, "### " and deeper subsections,
// paragraphs, "- " lists, tables (a tagged paragraph per row) and indented code blocks.
std::string markdownToRoff(std::string_view markdown);

// A document split at its "## " headings: the text before the first one (name ""), then one
// entry per heading with its body, headings included.
struct Section {
    std::string title;
    std::string text;
};
std::vector<Section> splitSections(std::string_view markdown);

}  // namespace manpage
