// The limits of the memory commands' ranges and the length of a range. Shared by the commands
// and the checks of their rows, so a line is judged by the same rules that run it.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr std::int32_t kReadbyteLimit = 1024;
inline constexpr std::int32_t kReadblockLimit = 0x800000;
inline constexpr std::int32_t kPatternLimit = 0x200000;

// A range's length: end - start + 1, wrapped to 32 bits and taken as signed. The base address
// added to both ends never changes it.
inline std::int32_t rangeLength(std::uint32_t start, std::uint32_t end) {
    return static_cast<std::int32_t>(end - start + 1u);
}

}  // namespace vorn
