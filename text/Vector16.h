// The 16-byte vectors that text is looked at with (the compiler's portable vector extension):
// the script reader finds line ends and blanks with them, the hex-text kernels check and
// convert lines. Their loads go through memcpy, so any alignment will do.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vorn {

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// The index of the first lane that is set (all ones), 16 when none is.
inline unsigned firstSetLane(Bytes16 lanes) {
    std::uint64_t words[2];
    std::memcpy(words, &lanes, sizeof words);
    if constexpr (std::endian::native == std::endian::little) {
        if (words[0] != 0) return static_cast<unsigned>(std::countr_zero(words[0])) / 8;
        if (words[1] != 0) return 8 + static_cast<unsigned>(std::countr_zero(words[1])) / 8;
    } else {
        if (words[0] != 0) return static_cast<unsigned>(std::countl_zero(words[0])) / 8;
        if (words[1] != 0) return 8 + static_cast<unsigned>(std::countl_zero(words[1])) / 8;
    }
    return 16;
}

// Whether any bit of any lane is set.
inline bool anySet(Bytes16 lanes) {
    std::uint64_t words[2];
    std::memcpy(words, &lanes, sizeof words);
    return (words[0] | words[1]) != 0;
}

}  // namespace vorn
