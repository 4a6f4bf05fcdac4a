// A man page from a Markdown document that also reads as one: its "## " sections become the
// page's sections, the document names the places it knows only at build time as @KEY@, and an
// HTML comment line `<!-- man: FILE -->` (invisible to a Markdown reader, who follows the
// document's links instead) brings another document in at that place.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace manpage {

// The included documents in place, each heading one level deeper (their title a section of
// this page). Other comment lines are dropped. `read` gets the name as written and gives the
// text, or nothing when it cannot be read; that, and an include inside an included document,
// is an error.
using ReadFile = std::function<std::optional<std::string>(const std::string&)>;
bool expandIncludes(std::string_view markdown, const ReadFile& read, std::string& out, std::string& error);

// Every @KEY@ (capitals, digits, '_') replaced by its value; a key without a value is an error,
// so a misspelt one never reaches a page.
bool substitute(std::string_view text, const std::map<std::string, std::string>& values, std::string& out,
                std::string& error);

struct PageHead {
    std::string name;      // vorn
    std::string section;   // 1
    std::string summary;   // the NAME line after the dash
    std::string footer;    // the package and version, e.g. "vorn 1.1.0"
    std::string manual;    // "User Commands", "File Formats"
    std::string synopsis;  // literal lines, empty for none
};

// The whole page: the head (.TH, NAME, SYNOPSIS), then the document. The text before the
// document's first section describes it unless the document has a section "Description" of
// its own; the document's "# " title is the Markdown reader's.
std::string manPage(const PageHead& head, std::string_view markdown);

// The usage lines that open a --help text ("Usage: PROGRAM ..." and the lines aligned under
// it), with the program's word made `name`: the installed name may differ from the script's.
std::string synopsisFromHelp(std::string_view help, const std::string& name);

}  // namespace manpage
