/*
 * Builds the roff source of a manual page from Markdown, and prepares its inputs: included files
 * are merged into the Markdown, @NAME@ placeholders are replaced, and a synopsis is cut out of a
 * program's help text. The functions share no state and hand over plain strings. manPage calls
 * none of the preparing steps itself, so its caller has to run them first. The two steps that can
 * fail return false with a message in error, and out then holds only part of the result.
 */
#include "ManSource.h"

#include <cctype>
#include <vector>

#include "Roff.h"

namespace manpage {

namespace {

// Splits without copying: the views point into text, which must outlive them. A line break at the
// end adds no empty line, so "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "<!-- man: FILE -->" gives FILE; any other whole-line comment gives "" and true.
bool commentLine(std::string_view line, std::string& include) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    // Seven is the length of both marks together. Without that minimum, "<!-->" would pass with
    // shared dashes and line.size() - 7 would wrap around.
    if (!startsWith(line, "<!--") || line.size() < 7 || line.substr(line.size() - 3) != "-->") return false;
    std::string_view body = line.substr(4, line.size() - 7);
    while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
    while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
    include.clear();
    if (startsWith(body, "man:")) {
        body.remove_prefix(4);
        while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
        include = std::string(body);
    }
    return true;
}

// Needs a blank after the # signs, so "#!/bin/sh" or a lone "#" is no heading.
bool headingLine(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#') ++n;
    return n > 0 && n < line.size() && line[n] == ' ';
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which char
// may hold for non-ASCII bytes.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Copies the Markdown line by line, replacing each include comment by the file that read returns
// for it. Every copied line ends in a line break, even if the last one had none.
bool expandIncludes(std::string_view markdown, const ReadFile& read, std::string& out, std::string& error) {
    out.clear();
    bool inCode = false;
    for (std::string_view line : lines(markdown)) {
        // Code blocks are indented; a comment or heading there is an example, kept as it is.
        inCode = startsWith(line, "    ") || (inCode && line.find_first_not_of(' ') == std::string_view::npos);
        std::string include;
        if (inCode || !commentLine(line, include)) {
            out.append(line);
            out += '\n';
            continue;
        }
        // An ordinary comment is dropped together with its line.
        if (include.empty()) continue;
        std::optional<std::string> text = read(include);
        if (!text) {
            error = "nie mozna przeczytac " + include;
            return false;
        }
        // The included text starts with its own code-block state, independent of the outer one.
        bool innerCode = false;
        for (std::string_view inner : lines(*text)) {
            innerCode = startsWith(inner, "    ") || (innerCode && inner.find_first_not_of(' ') == std::string_view::npos);
            std::string nested;
            // Includes go one level deep: an included file that names another is an error, so
            // files cannot include each other in a circle. Ordinary comments are dropped here too.
            if (!innerCode && commentLine(inner, nested)) {
                if (nested.empty()) continue;
                error = "dolaczony " + include + " dolacza " + nested;
                return false;
            }
            // Included headings move one level down, "## Ports" to "### Ports", to sit below those
            // of the including document.
            if (!innerCode && headingLine(inner)) out += '#';
            out.append(inner);
            out += '\n';
        }
    }
    return true;
}

// Works in a single pass: a replacement goes to out and is not scanned again, so an @NAME@ inside
// a value stays as it is.
bool substitute(std::string_view text, const std::map<std::string, std::string>& values, std::string& out,
                std::string& error) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '@') {
            std::size_t end = i + 1;
            while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                         std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
                ++end;
            }
            // Needs at least one key character and a closing @. In user@host the lower-case h ends
            // the key at once, so the @ is copied as ordinary text. A well-formed key without a
            // value is an error.
            if (end > i + 1 && end < text.size() && text[end] == '@') {
                const std::string key(text.substr(i + 1, end - i - 1));
                auto found = values.find(key);
                if (found == values.end()) {
                    error = "brak wartosci dla @" + key + "@";
                    return false;
                }
                out += found->second;
                i = end + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return true;
}

// Takes the "Usage: " line and the lines indented by seven blanks directly after it, and puts name
// in place of the first word of each. "Usage: ./tool [OPTIONS] FILE" with the name tool gives
// "tool [OPTIONS] FILE". Help without a usage line gives an empty string, for which manPage leaves
// out the SYNOPSIS section.
std::string synopsisFromHelp(std::string_view help, const std::string& name) {
    std::string synopsis;
    bool inUsage = false;
    for (std::string_view line : lines(help)) {
        std::string_view rest;
        if (!inUsage && startsWith(line, "Usage: ")) {
            rest = line.substr(7);
        } else if (inUsage && startsWith(line, "       ")) {
            rest = line.substr(7);
        } else if (inUsage || !synopsis.empty()) {
            break;
        } else {
            continue;
        }
        inUsage = true;
        std::size_t word = rest.find(' ');
        synopsis += name;
        synopsis.append(word == std::string_view::npos ? std::string_view() : rest.substr(word));
        synopsis += '\n';
    }
    return synopsis;
}

std::string manPage(const PageHead& head, std::string_view markdown) {
    std::string upperName = head.name;
    for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string page;
    page += ".\\\" Generated by vorn-manpage from the documentation in docs/; edit that.\n";
    page += ".TH " + upperName + " " + head.section + " \"\" \"" + escape(head.footer) + "\" \"" + head.manual + "\"\n";
    page += ".nh\n";  // no hyphenation: option and file names stay whole
    // The form "name \- summary" is what whatis and apropos index, so it must stay on one line.
    page += ".SH NAME\n" + escape(head.name) + " \\- " + escape(head.summary) + "\n";
    if (!head.synopsis.empty()) page += ".SH SYNOPSIS\n" + literalBlock(head.synopsis);

    // The first element is taken as the text before any heading, which is why the loops start at
    // 1. front() relies on at least one element being returned, even for empty Markdown.
    const std::vector<Section> sections = splitSections(markdown);
    bool ownDescription = false;
    // The title is compared in lower case, so "Description" and "DESCRIPTION" both count. When the
    // document has such a section, the preamble is left out, and the page does not get two
    // DESCRIPTION sections.
    for (std::size_t i = 1; i < sections.size(); ++i) ownDescription |= lower(sections[i].title) == "description";
    const std::string preamble = markdownToRoff(sections.front().text);
    if (!ownDescription && !preamble.empty()) page += ".SH DESCRIPTION\n" + preamble;
    for (std::size_t i = 1; i < sections.size(); ++i) page += markdownToRoff(sections[i].text);
    return page;
}

}  // namespace manpage
