// Preparation and split: one look-up per character in a table of the characters they act on.
#include "script/LineRules.h"

#include <array>

#include "text/CharClasses.h"
#include "text/LineLimits.h"

namespace vorn {
namespace {

// One look-up per character: the blanks of the split, and the characters preparation acts on.
enum : std::uint8_t { kBlank = 1, kSpecial = 2, kEnd = 4 };
constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (isCBlank(static_cast<char>(c))) classes[c] = kBlank;
    }
    for (unsigned char c : {'"', '_', '/'}) classes[c] = kSpecial;
    classes[0] = kEnd;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

bool isSpace(char c) { return kClasses[static_cast<unsigned char>(c)] == kBlank; }

}  // namespace

namespace {

// One pass that closes the gaps as it goes (an underscore is dropped by not copying it), with
// the effect of removing each underscore on its own: the character after one is not looked
// at again as a quote or underscore, only as the start of "//". note(w, r) learns that the
// character now at w came from r.
template <typename Note>
std::int32_t prepareWith(char* line, std::size_t length, Note note) {
    if (length < 2) return -1;
    if (line[0] == ':') return -1;
    // Most lines hold none of the three characters: they stay as they are.
    std::size_t w = 0;
    while (w < length && kClasses[static_cast<unsigned char>(line[w])] != kSpecial) {
        note(w, w);
        ++w;
    }
    if (w == length) return static_cast<std::int32_t>(length);
    bool inQuotes = false;
    for (std::size_t r = w; r < length; ++r) {
        char c = line[r];
        if (kClasses[static_cast<unsigned char>(c)] != kSpecial) {
            note(w, r);
            line[w++] = c;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            note(w, r);
            line[w++] = ' ';
            continue;
        }
        if (c == '_' && !inQuotes) {
            if (++r == length) break;
            c = line[r];
        }
        if (c == '/' && line[r + 1] == '/') break;
        note(w, r);
        line[w++] = c;
    }
    line[w] = '\0';
    return static_cast<std::int32_t>(w);
}

}  // namespace

std::int32_t prepareLine(char* line, std::size_t length) {
    return prepareWith(line, length, [](std::size_t, std::size_t) {});
}

std::int32_t prepareLineMapped(char* line, std::size_t length, std::uint16_t* origins) {
    return prepareWith(line, length, [origins](std::size_t w, std::size_t r) { origins[w] = static_cast<std::uint16_t>(r); });
}

SplitResult splitLine(const char* line, std::size_t length, char* word, const char** rest) {
    word[0] = '\0';
    *rest = "";
    const char* p = line;
    while (isSpace(*p)) ++p;
    const char* wordStart = p;
    while ((kClasses[static_cast<unsigned char>(*p)] & (kBlank | kEnd)) == 0) ++p;
    const std::size_t wordLength = static_cast<std::size_t>(p - wordStart);
    if (wordLength == 0) return SplitResult::Empty;
    while (isSpace(*p)) ++p;
    const std::size_t restLength = length - static_cast<std::size_t>(p - line);
    if (wordLength > kWordCapacity - 1 || restLength > kWordCapacity - 1) return SplitResult::TooLong;
    std::memcpy(word, wordStart, wordLength);
    word[wordLength] = '\0';
    *rest = p;  // the line's own tail: not copied
    return SplitResult::Ok;
}

SplitResult splitLineAt(const char* line, std::size_t length, std::size_t wordEnd, char* word, const char** rest) {
    const char* p = line + wordEnd;
    while (isSpace(*p)) ++p;
    const std::size_t restLength = length - static_cast<std::size_t>(p - line);
    if (wordEnd > kWordCapacity - 1 || restLength > kWordCapacity - 1) {
        word[0] = '\0';
        *rest = "";
        return SplitResult::TooLong;
    }
    // The line's buffer holds at least 16 bytes: a short word is moved in one piece.
    static_assert(kLineCapacity >= 16 && kWordCapacity >= 16);
    if (wordEnd < 16) {
        std::memcpy(word, line, 16);  // a size the compiler knows: two moves, not a string copy
    } else {
        std::memcpy(word, line, wordEnd);
    }
    word[wordEnd] = '\0';
    *rest = p;
    return SplitResult::Ok;
}

}  // namespace vorn
