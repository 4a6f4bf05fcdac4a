// 32-bit EPP words as the port's data register moves them: the byte at the lowest address of
// a block in bits 0-7, the next in bits 8-15 and so on, the order in which the board takes
// them. Every backend that moves whole words packs and unpacks them here.
#pragma once

#include <cstdint>

namespace vorn {

inline std::uint32_t packPortWord(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void unpackPortWord(std::uint32_t word, std::uint8_t* bytes) {
    for (std::uint32_t b = 0; b < 4; ++b) bytes[b] = static_cast<std::uint8_t>(word >> (8u * b));
}

}  // namespace vorn
