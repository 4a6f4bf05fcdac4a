// The reading rule of hex text written out plainly, one character at a time, to hold the
// decoders and the readers of hex-text files to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::test {

// The reading rule written out plainly, one character at a time, to hold the decoder to.
inline std::vector<std::uint8_t> referenceDecode(const std::string& text, std::int32_t capacity, bool& leftOver) {
    std::vector<std::uint8_t> out;
    int high = -1;
    leftOver = false;
    for (unsigned char c : text) {
        if (static_cast<std::int32_t>(out.size()) >= capacity) return out;
        if (c == 0x1A) break;
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    leftOver = high >= 0 && static_cast<std::int32_t>(out.size()) < capacity;
    return out;
}

}  // namespace vorn::test
