// The conversions follow glibc's scanf step by step: blanks, a sign, for %x a "0x" taken
// after a leading 0 (even with no digit after it: "0xg" reads 0 and takes two characters),
// digits; a field of a sign alone, or of nothing, is not filled. The digits then go through
// strtoul or strtol, whose overflow rules are reproduced here.
#include "text/NumberFields.h"

#include <array>

#include "text/CharClasses.h"

namespace vorn {
namespace {

constexpr std::size_t kWordLimit = 259;

// The characters a word field stops at: its end and the blanks.
constexpr std::array<bool, 256> makeWordEnds() {
    std::array<bool, 256> ends{};
    for (int c = 0; c < 256; ++c) ends[c] = c == 0 || isCBlank(static_cast<char>(c));
    return ends;
}
constexpr std::array<bool, 256> kEndsWord = makeWordEnds();

}  // namespace

bool scanHexField(const char* text, std::uint32_t& value, int& used) {
    const char* p = text;
    while (isCBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    bool any = false;
    if (*p == '0') {
        any = true;
        ++p;
        if (*p == 'x' || *p == 'X') ++p;
    }
    // Leading zeros do not count towards the 16 digits that fit 64 bits.
    while (*p == '0') {
        any = true;
        ++p;
    }
    const char* significant = p;
    std::uint64_t magnitude = 0;
    for (int d; (d = hexDigitValue(*p)) >= 0; ++p) magnitude = (magnitude << 4) | static_cast<std::uint64_t>(d);
    if (p != significant) any = true;
    const bool overflow = p - significant > 16;
    if (!any) return false;
    std::uint64_t wide = overflow ? UINT64_MAX : negative ? 0 - magnitude : magnitude;
    value = static_cast<std::uint32_t>(wide);
    used = static_cast<int>(p - text);
    return true;
}

bool scanDecField(const char* text, std::int32_t& value, int& used) {
    const char* p = text;
    while (isCBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* digits = p;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        std::uint64_t d = static_cast<std::uint64_t>(*p - '0');
        if (magnitude > (UINT64_MAX - d) / 10) overflow = true;
        magnitude = magnitude * 10 + d;
    }
    if (p == digits) return false;
    constexpr std::uint64_t kLongMax = INT64_MAX;
    std::uint64_t wide;
    if (!negative) {
        wide = overflow || magnitude > kLongMax ? kLongMax : magnitude;
    } else {
        wide = overflow || magnitude > kLongMax + 1 ? kLongMax + 1 : 0 - magnitude;
    }
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    used = static_cast<int>(p - text);
    return true;
}

bool findWordField(const char* text, const char*& start, std::size_t& length, int& used) {
    const char* p = text;
    while (isCBlank(*p)) ++p;
    std::size_t n = 0;
    while (!kEndsWord[static_cast<unsigned char>(p[n])]) ++n;
    if (n == 0) return false;
    if (n > kWordLimit) n = kWordLimit;
    start = p;
    length = n;
    used = static_cast<int>(p + n - text);
    return true;
}

}  // namespace vorn
