// The hand-written field readers against sscanf itself: a table of the cases that matter,
// then random texts built from the characters the rules look at.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "text/NumberFields.h"

namespace vorn {
namespace {

// Runs the same text through the C library's sscanf and through the readers of NumberFields.h, and
// demands the same outcome from both. Each side packs its result into a Scanned, whose defaulted
// comparison covers all four fields, so a difference in success, value, consumed length or word
// fails the test. The conversion letter picks the pair of readers; any letter but x and d takes
// the word branch.
struct Scanned {
    bool filled = false;
    std::uint32_t bits = 0;  // the value's 32 bits
    int used = -1;
    std::string word;
    bool operator==(const Scanned&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Scanned& s) {
    return o << (s.filled ? "filled" : "not filled") << " bits=" << std::hex << s.bits << std::dec << " used=" << s.used
             << " word=" << s.word;
}

// sscanf leaves %n out of its return value, so 1 means that the field itself was read. The C
// standard leaves a number too large for its type undefined; what counts as right is then set by
// the linked C library.
Scanned bySscanf(char conversion, const std::string& text) {
    Scanned s;
    int used = -1;
    if (conversion == 'x') {
        unsigned int v = 0;
        s.filled = std::sscanf(text.c_str(), "%x%n", &v, &used) == 1;
        s.bits = v;
    } else if (conversion == 'd') {
        int v = 0;
        s.filled = std::sscanf(text.c_str(), "%d%n", &v, &used) == 1;
        s.bits = static_cast<std::uint32_t>(v);
    } else {
        // 259 characters and the closing NUL fill the 260 bytes. The 300 letters of longWord are
        // therefore cut, and findWordField must stop at 259 as well.
        char word[260] = {};
        s.filled = std::sscanf(text.c_str(), "%259s%n", word, &used) == 1;
        if (s.filled) s.word = word;
    }
    if (s.filled) s.used = used; else s.bits = 0;
    return s;
}

Scanned byFields(char conversion, const std::string& text) {
    Scanned s;
    int used = -1;
    if (conversion == 'x') {
        std::uint32_t v = 0;
        s.filled = scanHexField(text.c_str(), v, used);
        s.bits = v;
    } else if (conversion == 'd') {
        std::int32_t v = 0;
        s.filled = scanDecField(text.c_str(), v, used);
        s.bits = static_cast<std::uint32_t>(v);
    } else {
        const char* start = nullptr;
        std::size_t length = 0;
        s.filled = findWordField(text.c_str(), start, length, used);
        if (s.filled) s.word.assign(start, length);
    }
    // Whatever a failed read left in v is dropped here, so two failures compare equal.
    if (s.filled) s.used = used; else s.bits = 0;
    return s;
}

TEST(NumberFields, TableAgainstSscanf) {
    const std::string longWord(300, 'a');  // outlives the table that points into it
    // The byte 80 and the digit 1 are separate literals because a hex escape would swallow the
    // digit.
    const char* texts[] = {
        "", " ", "\t\n\v\f\r 1", "1F", "  1f rest", "+1f", "-1", "-", "+", "+-1", "-+1", "0", "0x", "0X", "0xg", "0x1F",
        "-0x10", "+0X", "00x5", "0x0x5", "x5", "FFFFFFFF", "100000000", "123456789", "FFFFFFFFFFFFFFFF",
        "10000000000000000", "-FFFFFFFFFFFFFFFF", "-10000000000000000", "7FFFFFFF", "80000000", "2147483647",
        "2147483648", "4294967295", "4294967296", "-2147483648", "-2147483649", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "18446744073709551616",
        "99999999999999999999999", "-99999999999999999999999", "0009", "12abc", "\x80" "1", "1\x80", "g",
        "word", " word\tnext", longWord.c_str(),
    };
    for (const char* text : texts) {
        for (char conversion : {'x', 'd', 's'}) {
            EXPECT_EQ(byFields(conversion, text), bySscanf(conversion, text)) << "%" << conversion << " on \"" << text << "\"";
        }
    }
}

TEST(NumberFields, RandomTextsAgainstSscanf) {
    const std::string alphabet = "0123456789abcdefABCDEFxXgG+-  \t\n\r\v\f,:\x80\xff";
    std::mt19937 generator(20261218);
    for (int round = 0; round < 100000; ++round) {
        std::string text;
        // Every tenth round takes 0 to 39 steps, the others 0 to 11. A step adds one character and
        // sometimes a run of up to 19 before it, so the text can outgrow length.
        std::size_t length = generator() % (round % 10 == 0 ? 40 : 12);
        for (std::size_t i = 0; i < length; ++i) {
            // Runs of one digit now and then, so that long and overflowing numbers occur.
            if (generator() % 8 == 0) text.append(generator() % 20, "0F9"[generator() % 3]);
            text += alphabet[generator() % alphabet.size()];
        }
        for (char conversion : {'x', 'd', 's'}) {
            // Ends the test at the first mismatch, while the table above goes on to its next row.
            ASSERT_EQ(byFields(conversion, text), bySscanf(conversion, text)) << "%" << conversion << " on \"" << text << "\"";
        }
    }
}

}  // namespace
}  // namespace vorn
