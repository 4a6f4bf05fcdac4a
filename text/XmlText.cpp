// Bytes to XML text: UTF-8 passed through, Windows-1250 converted, controls shown, markup escaped.
#include "text/XmlText.h"

#include <array>
#include <cstdint>

namespace vorn {
namespace {

// Windows-1250 bytes 0x80..0xFF as code points; the five unassigned ones as U+FFFD.
constexpr std::array<std::uint16_t, 128> kWindows1250 = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Writes one code point as UTF-8, with the shortest form that holds it. Example: Windows-1250 byte
// 0xA3 maps to 0x0141, which needs two bytes: 0xC0 | 5 = 0xC5, then 0x80 | 1 = 0x81. The value
// itself is not checked; the caller passes entries of the table above, which stay below 0x10000.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The length of a valid UTF-8 sequence at i that XML allows (no overlong form, no surrogate,
// not U+FFFE or U+FFFF), 0 when there is none.
std::size_t utf8Sequence(std::string_view t, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[i + k]); };
    const unsigned char lead = b(0);
    std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    // This has to come before the loop, because b(k) reads without a bounds check. A sequence cut
    // short by the end of the text counts as none.
    if (n == 0 || i + n > t.size()) return 0;
    std::uint32_t c = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // The smallest value that needs n bytes. E0 80 AF decodes to 0x2F, below 0x800, and is refused
    // as overlong.
    const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) return 0;
    return n;
}

}  // namespace

// Each turn of the loop takes either a whole UTF-8 sequence or one byte, and advances i itself.
std::string xmlText(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // UTF-8 is tried first, so C5 82 stays as it is, while a lone B3 becomes 0x0142 and
            // comes out as the same two bytes. After a failure only one byte is consumed, and the
            // next one gets its own try as the start of a sequence.
            if (std::size_t n = utf8Sequence(text, i); n != 0) {
                out.append(text.substr(i, n));
                i += n;
            } else {
                appendUtf8(out, kWindows1250[c - 0x80]);
                ++i;
            }
            continue;
        }
        // Advanced before the switch, because the continue in its cases goes straight to the
        // loop's next turn, which has no increment.
        ++i;
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += attribute ? "&quot;" : "\""; continue;
            // A literal CR would be turned into LF by an XML parser, hence the reference in both
            // modes.
            case '\r': out += "&#13;"; continue;
            // Parsers turn literal line breaks and tabs in attribute values into blanks; the
            // references keep them.
            case '\n': out += attribute ? "&#10;" : "\n"; continue;
            case '\t': out += attribute ? "&#9;" : "\t"; continue;
            default: break;
        }
        // Tab, LF and CR were handled above. Backspace, 0x08, gives 0x08 + 0x40 = 0x48, so ^H; NUL
        // gives ^@.
        if (c < 0x20) {
            out.push_back('^');
            out.push_back(static_cast<char>(c + 0x40));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace vorn
