// A console line put together piece by piece, for the echoes of the commands that scripts
// run millions of times (stat, loop, the go jumps): the same text printf would make from
// %s, %c, %d, %X and %x, without its format parsing, written in place in the console
// buffer and printed as one print.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "report/Console.h"

namespace vorn {

class EchoText {
public:
    EchoText() = default;

    EchoText& text(const char* s, std::size_t n) {
        if (n > kConsoleReserve) {
            flush();
            outText(s, n);
            return *this;
        }
        char* to = ensure(n);
        std::memcpy(to, s, n);
        at_ = to + n;
        return *this;
    }
    // A zero-terminated text, copied as it is measured (the texts here are short words).
    EchoText& text(const char* s) {
        char* to = at_;
        for (; *s != '\0'; ++s) {
            if (to == end_) {
                at_ = to;
                to = ensure(1);
            }
            *to++ = *s;
        }
        at_ = to;
        return *this;
    }
    template <std::size_t N>
    EchoText& literal(const char (&s)[N]) { return text(s, N - 1); }
    EchoText& ch(char c) {
        char* to = ensure(1);
        *to = c;
        at_ = to + 1;
        return *this;
    }

    // %X (upper) or %x (lower) of an unsigned 32-bit value: no leading zeros, 0 as "0".
    EchoText& hex(std::uint32_t v, bool upper = true) {
        const int n = (35 - std::countl_zero(v | 1u)) / 4;
        char* to = ensure(8);
        if constexpr (std::endian::native == std::endian::little) {
            // All eight digits at once, the first in the lowest byte; the last n are kept.
            const std::uint64_t digits = hexDigits(v, upper) >> (8 * (8 - n));
            std::memcpy(to, &digits, 8);
        } else {
            const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
            for (int k = n - 1; k >= 0; --k, v >>= 4) to[k] = digits[v & 0xFu];
        }
        at_ = to + n;
        return *this;
    }
    // %d of a signed 32-bit value.
    EchoText& dec(std::int32_t value) {
        char t[11];
        int n = 0;
        std::uint32_t v = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
        do {
            t[10 - n++] = static_cast<char>('0' + v % 10u);
            v /= 10u;
        } while (v != 0);
        if (value < 0) t[10 - n++] = '-';
        return text(t + 11 - n, static_cast<std::size_t>(n));
    }

    // Prints what was put together (also done at the end of the echo's scope); other output
    // may follow only after this.
    void flush() {
        if (at_ != start_) outCommit(static_cast<std::size_t>(at_ - start_));
        start_ = at_ = end_ = nullptr;
    }
    ~EchoText() { flush(); }

private:
    // The eight hexadecimal digits of v as characters in memory order on a little-endian
    // machine: each nibble is spread to a byte of its own, turned into its digit and the
    // bytes reversed, so the most significant digit comes first.
    static std::uint64_t hexDigits(std::uint32_t v, bool upper) {
        std::uint64_t x = v;
        x = ((x & 0xFFFF0000ull) << 16) | (x & 0xFFFFull);
        x = ((x & 0x0000FF000000FF00ull) << 8) | (x & 0x000000FF000000FFull);
        x = ((x & 0x00F000F000F000F0ull) << 4) | (x & 0x000F000F000F000Full);
        const std::uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
        x += 0x3030303030303030ull + letters * (upper ? 7u : 39u);
        return __builtin_bswap64(x);
    }

    // The text is written straight into the console buffer; room for n more bytes (n at most
    // kConsoleReserve) is made by printing what stands and taking the buffer's free end again.
    // Returns where the n bytes go. The cursor is kept in locals while bytes are stored, so
    // the stores (which may alias anything) do not make the compiler reload it.
    char* ensure(std::size_t n) {
        if (static_cast<std::size_t>(end_ - at_) >= n) return at_;
        flush();
        std::size_t room = 0;
        start_ = at_ = outReserve(room);
        end_ = start_ + room;
        return at_;
    }

    char* start_ = nullptr;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

}  // namespace vorn
