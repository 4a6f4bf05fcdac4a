// How long a script line and each of its words may be, as the reading format takes them.
#pragma once

#include <cstddef>

namespace vorn {

inline constexpr std::size_t kLineCapacity = 1024;  // 1023 characters
inline constexpr std::size_t kWordCapacity = 260;   // 259 characters

}  // namespace vorn
