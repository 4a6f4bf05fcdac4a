// The character classes that reading text relies on, in the C locale whatever the process's
// locale: the blanks of isspace, and the hexadecimal digits with their values. Kept in one
// place so the script reader, the field scanners and the data files agree on every byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn {

// The blanks of the C locale's isspace: space, tab, LF, VT, FF, CR.
constexpr bool isCBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One look-up per character gives both what a hexadecimal digit is worth (low byte) and
// whether the character is one at all (bit 8: set for the 22 digit characters only), so a
// loop can count digits without a branch.
inline constexpr std::uint32_t kHexDigitFlag = 0x100;
constexpr std::array<std::uint32_t, 256> makeHexDigitTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t d = 0; d < 10; ++d) table['0' + d] = kHexDigitFlag | d;
    for (std::uint32_t d = 0; d < 6; ++d) {
        table['a' + d] = kHexDigitFlag | (10 + d);
        table['A' + d] = kHexDigitFlag | (10 + d);
    }
    return table;
}
inline constexpr std::array<std::uint32_t, 256> kHexDigitTable = makeHexDigitTable();

// The same as one byte a character: the digit's value, kNoHexDigit for a character that is
// none (the field scanners' form: one compare ends a run of digits).
inline constexpr std::uint8_t kNoHexDigit = 0xFF;
constexpr std::array<std::uint8_t, 256> makeHexValueTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) {
        const std::uint32_t entry = kHexDigitTable[c];
        table[c] = (entry & kHexDigitFlag) != 0 ? static_cast<std::uint8_t>(entry) : kNoHexDigit;
    }
    return table;
}
inline constexpr std::array<std::uint8_t, 256> kHexValueTable = makeHexValueTable();

constexpr bool isHexDigit(char c) { return kHexValueTable[static_cast<unsigned char>(c)] != kNoHexDigit; }

// The digit's value, -1 for a character that is none.
constexpr int hexDigitValue(char c) {
    const std::uint8_t value = kHexValueTable[static_cast<unsigned char>(c)];
    return value == kNoHexDigit ? -1 : value;
}

}  // namespace vorn
