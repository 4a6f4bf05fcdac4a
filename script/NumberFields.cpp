// The conversions follow glibc's scanf step by step: blanks, a sign, for %x a "0x" taken
// after a leading 0 (even with no digit after it: "0xg" reads 0 and takes two characters),
// digits; a field of a sign alone, or of nothing, is not filled. The digits then go through
// strtoul or strtol, whose overflow rules are reproduced here.
#include "script/NumberFields.h"

#include <array>

namespace vorn {
namespace {

constexpr std::size_t kWordLimit = 259;

// What each character is worth as a hexadecimal digit, 0xFF for none.
constexpr std::array<std::uint8_t, 256> makeHexValues() {
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values) v = 0xFF;
    for (int d = 0; d < 10; ++d) values['0' + d] = static_cast<std::uint8_t>(d);
    for (int d = 0; d < 6; ++d) {
        values['a' + d] = static_cast<std::uint8_t>(10 + d);
        values['A' + d] = static_cast<std::uint8_t>(10 + d);
    }
    return values;
}
constexpr std::array<std::uint8_t, 256> kHexValues = makeHexValues();

// The characters a word field stops at: its end and the blanks.
constexpr std::array<bool, 256> makeWordEnds() {
    std::array<bool, 256> ends{};
    for (unsigned char c : {'\0', ' ', '\t', '\n', '\v', '\f', '\r'}) ends[c] = true;
    return ends;
}
constexpr std::array<bool, 256> kEndsWord = makeWordEnds();

int hexDigit(char c) {
    std::uint8_t v = kHexValues[static_cast<unsigned char>(c)];
    return v == 0xFF ? -1 : v;
}

}  // namespace

bool scanHexField(const char* text, std::uint32_t& value, int& used) {
    const char* p = text;
    while (isScanBlank(*p)) ++p;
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
    for (int d; (d = hexDigit(*p)) >= 0; ++p) magnitude = (magnitude << 4) | static_cast<std::uint64_t>(d);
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
    while (isScanBlank(*p)) ++p;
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
    while (isScanBlank(*p)) ++p;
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
