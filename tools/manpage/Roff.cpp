#include "Roff.h"

#include <cctype>
#include <cstddef>

namespace manpage {

// A final newline adds no empty line: "a\n\nb\n" gives "a", "", "b", and empty text gives no lines
// at all. A '\r' before the newline is dropped, so CRLF files come out like LF ones.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Without a last newline the line runs to the end of the text; start then becomes size +
        // 1, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

namespace {

bool blank(const std::string& line) {
    for (char c : line) {
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

std::string trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

bool isCode(const std::string& line) { return line.rfind("    ", 0) == 0; }
bool isTableRow(const std::string& line) { return line.rfind("|", 0) == 0; }
bool isListItem(const std::string& line) { return line.rfind("- ", 0) == 0; }
// "# ", "## ", "### " and deeper: the number of '#' before the blank, or 0 for no heading
// ("#include" is text).
std::size_t headingLevel(const std::string& line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#') ++n;
    return n > 0 && n < line.size() && line[n] == ' ' ? n : 0;
}
bool isHeading(const std::string& line) { return headingLevel(line) > 0; }

// A table's cells, split at bars that are not escaped.
std::vector<std::string> cells(const std::string& row) {
    // Starts at 1 because the callers pass rows whose first character is a bar. Empty cells
    // between bars are kept so that column numbers still match the header: "| a || b |" gives "a",
    // "", "b".
    std::vector<std::string> out;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            // The backslash stays in the cell, since inlineMarkup later turns the pair into a
            // plain bar.
            cell += "\\|";
            ++i;
        } else if (row[i] == '|') {
            out.push_back(trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    // A row may lack its closing bar: "| a | b" still yields "b". After a closing bar only blanks
    // are left, and they add no cell.
    if (!trim(cell).empty()) out.push_back(trim(cell));
    return out;
}

bool separatorRow(const std::vector<std::string>& row) {
    for (const std::string& c : row) {
        for (char ch : c) {
            if (ch != '-' && ch != ':') return false;
        }
    }
    return true;
}

std::string upper(std::string s) {
    // toupper is defined only for unsigned char values and EOF, so a negative char must be cast
    // first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A heading's text as a quoted macro argument.
std::string headingArgument(const std::string& text) {
    std::string t = inlineMarkup(text);
    std::string quoted;
    // A bare quote would end the macro argument early. This runs after inlineMarkup, which would
    // otherwise escape the backslash of the "\(dq" inserted here.
    for (char c : t) quoted += c == '"' ? std::string("\\(dq") : std::string(1, c);
    return "\"" + quoted + "\"";
}

// "[text](target)" from the '[' at `at`: the first ']' after it is followed by "(" and a ")".
bool isLink(std::string_view text, std::size_t at) {
    std::size_t close = text.find(']', at);
    return close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '(' &&
           text.find(')', close) != std::string_view::npos;
}

}  // namespace

std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // roff takes '.' or '\'' as a request only at the start of a line; the zero-width "\&" in
    // front makes it ordinary text, so ".bit" becomes "\&.bit".
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string inlineMarkup(std::string_view text) {
    std::string out;
    std::string plain;
    auto flush = [&] {
        out += escape(plain);
        plain.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
            plain += '|';
            ++i;
        } else if (c == '[' && isLink(text, i)) {
            // A link reads as its text; where it points is for the Markdown reader.
            std::size_t close = text.find(']', i);
            flush();
            out += inlineMarkup(text.substr(i + 1, close - i - 1));
            i = text.find(')', close);
        } else if (c == '`') {
            std::size_t end = text.find('`', i + 1);
            if (end == std::string_view::npos) {
                plain += c;
                continue;
            }
            flush();
            std::string code;
            for (std::size_t k = i + 1; k < end; ++k) {
                if (text[k] == '\\' && k + 1 < end && text[k + 1] == '|') continue;
                code += text[k];
            }
            out += "\\fB" + escape(code) + "\\fR";
            i = end;
        } else if (c == '*') {
            bool strong = i + 1 < text.size() && text[i + 1] == '*';
            std::string_view mark = strong ? "**" : "*";
            std::size_t end = text.find(mark, i + mark.size());
            // A lone '*' (the operator "stat*=") is a character, not a mark.
            if (end == std::string_view::npos || end == i + mark.size() ||
                text[i + mark.size()] == ' ' || text[i + mark.size()] == '=') {
                plain += c;
                continue;
            }
            flush();
            out += std::string(strong ? "\\fB" : "\\fI") +
                   inlineMarkup(text.substr(i + mark.size(), end - i - mark.size())) + "\\fR";
            i = end + mark.size() - 1;
        } else {
            plain += c;
        }
    }
    flush();
    // inlineMarkup of a part may start with a request character only at the very start.
    if (out.rfind("\\&", 0) != 0 && !out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string literalBlock(std::string_view text) {
    std::string out = ".nf\n";
    for (const std::string& line : splitLines(text)) {
        // "\&" prints nothing but keeps the line from starting with a space or a request
        // character. Empty lines stay empty and show as blank lines in no-fill mode.
        out += line.empty() ? std::string() : "\\&" + escape(line);
        out += '\n';
    }
    return out + ".fi\n";
}

std::string markdownToRoff(std::string_view markdown) {
    const std::vector<std::string> lines = splitLines(markdown);
    std::string out;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        if (blank(line)) {
            ++i;
        } else if (std::size_t level = headingLevel(line); level >= 3) {
            // man has two levels of heading: subsections and anything below them are .SS
            out += ".SS " + headingArgument(line.substr(level + 1)) + "\n";
            ++i;
        } else if (level == 2) {
            out += ".SH " + headingArgument(upper(line.substr(3))) + "\n";
            ++i;
        } else if (level == 1) {
            ++i;  // the document title: the man page has its own
        } else if (isCode(line)) {
            std::string block;
            std::size_t blanks = 0;
            while (i < lines.size() && (isCode(lines[i]) || blank(lines[i]))) {
                if (blank(lines[i])) {
                    ++blanks;
                } else {
                    block.append(blanks, '\n');
                    blanks = 0;
                    block += lines[i].substr(4) + "\n";
                }
                ++i;
            }
            out += ".PP\n.RS 4\n" + literalBlock(block) + ".RE\n";
        } else if (isTableRow(line)) {
            // A tagged paragraph per row: the first cell is the tag, followed by the arguments
            // in italics when the second column holds them (as a synopsis shows them); the
            // widest column, which says what the row is about, reads plain, the others are
            // named by their header.
            const std::vector<std::string> header = cells(line);
            ++i;
            if (i < lines.size() && isTableRow(lines[i]) && separatorRow(cells(lines[i]))) ++i;
            std::vector<std::vector<std::string>> rows;
            while (i < lines.size() && isTableRow(lines[i])) rows.push_back(cells(lines[i++]));
            std::vector<std::size_t> width(header.size(), 0);
            for (const auto& row : rows) {
                for (std::size_t k = 0; k < row.size() && k < width.size(); ++k) width[k] += row[k].size();
            }
            const bool argumentsInTag = header.size() > 2 && (header[1] == "Arguments" || header[1] == "Argument");
            std::size_t widest = argumentsInTag ? 2 : 1;
            for (std::size_t k = 1; k < width.size(); ++k) {
                if (width[k] > width[widest]) widest = k;
            }
            for (const auto& row : rows) {
                if (row.empty()) continue;
                std::string tag = row[0].empty() ? std::string("\\&") : inlineMarkup(row[0]);
                if (argumentsInTag && row.size() > 1 && !row[1].empty()) tag += " \\fI" + inlineMarkup(row[1]) + "\\fR";
                out += ".TP\n" + tag + "\n";
                std::string body;
                for (std::size_t k = argumentsInTag ? 2 : 1; k < row.size(); ++k) {
                    if (row[k].empty()) continue;
                    if (!body.empty()) body += "\n.br\n";
                    if (k != widest && k < header.size() && !header[k].empty()) {
                        body += inlineMarkup(header[k]) + ": " + inlineMarkup(row[k]);
                    } else {
                        body += inlineMarkup(row[k]);
                    }
                }
                out += (body.empty() ? std::string("\\&") : body) + "\n";
            }
        } else if (isListItem(line)) {
            std::string item = line.substr(2);
            ++i;
            while (i < lines.size() && lines[i].rfind("  ", 0) == 0 && !isCode(lines[i]) && !blank(lines[i])) {
                item += " ";
                item += trim(lines[i]);
                ++i;
            }
            out += ".IP \\(bu 2\n";
            out += inlineMarkup(item);
            out += "\n";
        } else {
            // The first line always belongs to the paragraph, so every step takes a line.
            out += ".PP\n";
            do {
                out += inlineMarkup(trim(lines[i])) + "\n";
                ++i;
            } while (i < lines.size() && !blank(lines[i]) && !isCode(lines[i]) && !isTableRow(lines[i]) &&
                     !isListItem(lines[i]) && !isHeading(lines[i]));
        }
    }
    return out;
}

std::vector<Section> splitSections(std::string_view markdown) {
    // Starts with one untitled entry, so back() below and a caller's front() are valid even for
    // empty text.
    std::vector<Section> sections(1);
    for (const std::string& line : splitLines(markdown)) {
        if (line.rfind("## ", 0) == 0) sections.push_back({trim(line.substr(3)), ""});
        // The heading line goes into the text as well as the title, so markdownToRoff can produce
        // the section's .SH from the text alone.
        sections.back().text += line + "\n";
    }
    return sections;
}

}  // namespace manpage
