// Line preparation and argument parsing against sscanf and the written rules.
// Input: a line of text (cut at its first NUL and at 1023 characters).
// Properties: the hand-written %x, %d and %259s readers give what sscanf gives (filled, value,
// characters used); reading a rest field by field with a table format gives what one sscanf
// call with that format gives; the split into word and rest is sscanf's first word and what
// follows its blanks, refused only when one of them is longer than 259; prepareLine equals
// an independent reading of its rule.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/CommandTable.h"
#include "text/CharClasses.h"
#include "text/NumberFields.h"
#include "script/ScriptFile.h"
#include "script/ScriptLoop.h"

namespace {
[[noreturn]] void finding(const std::string& what, const std::string& text) {
    std::fprintf(stderr, "FUZZ FINDING: %s for \"%s\"\n", what.c_str(), text.c_str());
    std::abort();
}

// The preparation rule, read afresh: lines under two characters and labels are skipped;
// a quote turns to a blank and toggles quoting; an underscore outside quotes is dropped, and
// the character that takes its place is not looked at again as a quote or an underscore (but
// is as the start of "//"); "//" ends the line, inside quotes too.
std::string prepared(const std::string& line, bool& skipped) {
    skipped = line.size() < 2 || line[0] == ':';
    if (skipped) return line;
    std::string out;
    bool quoted = false;
    std::size_t i = 0;
    auto commentAt = [&](std::size_t k) { return k + 1 < line.size() && line[k] == '/' && line[k + 1] == '/'; };
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            out += ' ';
            ++i;
            continue;
        }
        if (!quoted && c == '_') {
            ++i;
            if (i == line.size()) break;
            // The moved-in character is taken as it is, except for a comment.
            if (commentAt(i)) break;
            out += line[i];
            ++i;
            continue;
        }
        if (commentAt(i)) break;
        out += c;
        ++i;
    }
    return out;
}

// A number reader against sscanf with the same conversion (and %n).
template <typename Value, typename Reader>
void sameAsScanf(const char* format, Reader reader, const std::string& text, const char* what) {
    Value expected{};
    int used = 0;
    const bool filled = std::sscanf(text.c_str(), format, &expected, &used) == 1;
    Value value{};
    int mine = 0;
    const bool got = reader(text.c_str(), value, mine);
    if (got != filled || (filled && (value != expected || mine != used))) finding(what, text);
}

const char* const kFormats[] = {"%x", "%d", "%x %x", "%x %s", "%s %d", "%s %s", "%s %x %x"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    if (text.size() > vorn::kLineCapacity - 1) text.resize(vorn::kLineCapacity - 1);
    const char* s = text.c_str();

    sameAsScanf<std::uint32_t>("%x%n", vorn::scanHexField, text, "%x differs");
    sameAsScanf<std::int32_t>("%d%n", vorn::scanDecField, text, "%d differs");
    {
        char expected[vorn::kWordCapacity];
        int used = 0;
        const bool filled = std::sscanf(s, "%259s%n", expected, &used) == 1;
        const char* start = nullptr;
        std::size_t length = 0;
        int mine = 0;
        const bool got = vorn::findWordField(s, start, length, mine);
        if (got != filled || (filled && (std::string(start, length) != expected || mine != used))) finding("%259s differs", text);
    }

    // The split, then the rest through each table format.
    {
        std::string first;
        std::size_t p = 0;
        auto blank = [](char c) { return vorn::isCBlank(c); };
        while (p < text.size() && blank(text[p])) ++p;
        const std::size_t start = p;
        while (p < text.size() && !blank(text[p])) ++p;
        first = text.substr(start, p - start);
        while (p < text.size() && blank(text[p])) ++p;
        const std::string after = text.substr(p);
        char word[vorn::kWordCapacity];
        const char* rest = "";
        const vorn::SplitResult split = vorn::splitLine(s, word, &rest);
        if (first.empty()) {
            if (split != vorn::SplitResult::Empty) finding("a line without a word was not empty", text);
        } else if (first.size() > 259 || after.size() > 259) {
            if (split != vorn::SplitResult::TooLong) finding("a long word or rest was not refused", text);
        } else if (split != vorn::SplitResult::Ok || first != word || after != rest) {
            finding("the split differs", text);
        }
        if (split == vorn::SplitResult::Ok) {
            for (const char* format : kFormats) {
                vorn::ParsedArgs mine;
                vorn::scanFields(format, rest, mine);
                char t[2][vorn::kWordCapacity] = {{0}, {0}};
                unsigned int h[3] = {0, 0, 0};
                int d = 0;
                int n = -1;
                const std::string f = format;
                if (f == "%x") n = std::sscanf(rest, "%x", &h[0]);
                if (f == "%d") n = std::sscanf(rest, "%d", &d);
                if (f == "%x %x") n = std::sscanf(rest, "%x %x", &h[0], &h[1]);
                if (f == "%x %s") n = std::sscanf(rest, "%x %259s", &h[0], t[0]);
                if (f == "%s %d") n = std::sscanf(rest, "%259s %d", t[0], &d);
                if (f == "%s %s") n = std::sscanf(rest, "%259s %259s", t[0], t[1]);
                if (f == "%s %x %x") n = std::sscanf(rest, "%259s %x %x", t[0], &h[0], &h[1]);
                if (n < 0) n = 0;
                bool same = mine.filled == n;
                int texts = 0;
                int hexes = 0;
                int filled = 0;
                for (const char* c = format; *c != '\0' && filled < n; ++c) {
                    if (*c != '%') continue;
                    ++c;
                    if (*c == 's') same = same && std::strcmp(mine.text[texts], t[texts]) == 0, ++texts;
                    if (*c == 'x') same = same && mine.hex[hexes] == h[hexes], ++hexes;
                    if (*c == 'd') same = same && mine.dec == d;
                    ++filled;
                }
                if (!same) finding(std::string("fields of ") + format + " differ", text);
            }
        }
    }

    {
        char line[vorn::kLineCapacity];
        std::memcpy(line, s, text.size() + 1);
        const std::int32_t length = vorn::prepareLine(line);
        bool skipped = false;
        const std::string expected = prepared(text, skipped);
        if (skipped != (length < 0)) finding("prepareLine skips differently", text);
        if (!skipped && (expected != line || static_cast<std::size_t>(length) != expected.size())) {
            finding("prepareLine differs from its rule", text);
        }
    }
    return 0;
}
