// Decimal digits without the C library, for text put together where printf may not run (a
// signal handler).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// The digits of value at out (at least 20 bytes); returns their count. Async-signal-safe.
inline std::size_t putDecimal(char* out, std::uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t k = 0; k < n; ++k) out[k] = digits[n - 1 - k];
    return n;
}

}  // namespace vorn
