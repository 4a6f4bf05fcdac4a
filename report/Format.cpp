/*
 * Turns addresses and byte runs into upper-case hex with '_' between digit groups. The format
 * functions fill a caller's buffer and return the length without the closing null; the print
 * functions supply that buffer and pass the text on.
 */
#include "report/Format.h"

#include <cstdio>
#include <vector>

#include "report/Console.h"

namespace vorn {

// Only the low half is padded: 0x12345 gives "1_2345", 0x45 gives "45". The longest text,
// "FFFF_FFFF", fills the 10 bytes with its null.
int formatAddress(char* buffer, std::uint32_t value) {
    if (value >= 0x10000u) {
        return std::snprintf(buffer, 10, "%X_%04X", value >> 16, value & 0xFFFFu);
    }
    return std::snprintf(buffer, 10, "%X", value);
}

// Bytes 12 34 56 78 give "1234_5678" in memory order, else "7856_3412", last byte first.
int formatBytes(char* buffer, const std::uint8_t* data, std::int32_t count, bool inMemoryOrder) {
    static const char digits[] = "0123456789ABCDEF";
    int n = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        std::int32_t i = inMemoryOrder ? k : count - 1 - k;
        std::uint8_t b = data[i];
        buffer[n++] = digits[b >> 4];
        buffer[n++] = digits[b & 0xF];
        if (inMemoryOrder) {
            if ((i & 1) != 0 && i != count - 1) {
                buffer[n++] = '_';
                if (i == 7) buffer[n++] = '_';
            }
        } else if ((i & 1) == 0 && i > 0) {
            buffer[n++] = '_';
        }
    }
    buffer[n] = '\0';
    return n;
}

void printAddress(std::uint32_t value) {
    char text[16];
    int n = formatAddress(text, value);
    outText(text, static_cast<std::size_t>(n));
}

void printBytes(const std::uint8_t* data, std::int32_t count, bool inMemoryOrder) {
    if (count <= 0) return;
    char small[256];
    std::vector<char> large;
    char* buffer = small;
    // Up to 84 bytes (254 needed) fit the stack buffer.
    std::size_t needed = static_cast<std::size_t>(count) * 3u + 2u;
    if (needed > sizeof small) {
        large.resize(needed);
        buffer = large.data();
    }
    int n = formatBytes(buffer, data, count, inMemoryOrder);
    outText(buffer, static_cast<std::size_t>(n));
}

}  // namespace vorn
