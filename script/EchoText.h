// A console line put together piece by piece, for the echoes of the commands that scripts
// run millions of times (stat, loop, the go jumps): the same text printf would make from
// %s, %c, %d, %X and %x, without its format parsing, written in place in the console
// buffer and printed as one print.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/Console.h"

namespace vorn {

class EchoText {
public:
    EchoText& text(const char* s, std::size_t n) {
        if (n > kConsoleReserve) {
            flush();
            outText(s, n);
            return *this;
        }
        ensure(n);
        std::memcpy(at_ + used_, s, n);
        used_ += n;
        return *this;
    }
    // A zero-terminated text, copied as it is measured (the texts here are short words).
    EchoText& text(const char* s) {
        for (; *s != '\0'; ++s) {
            ensure(1);
            at_[used_++] = *s;
        }
        return *this;
    }
    template <std::size_t N>
    EchoText& literal(const char (&s)[N]) { return text(s, N - 1); }
    EchoText& ch(char c) {
        ensure(1);
        at_[used_++] = c;
        return *this;
    }

    // %X (upper) or %x (lower) of an unsigned 32-bit value: no leading zeros, 0 as "0".
    EchoText& hex(std::uint32_t v, bool upper = true) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        const int n = (35 - std::countl_zero(v | 1u)) / 4;
        ensure(8);
        for (int k = n - 1; k >= 0; --k, v >>= 4) at_[used_ + static_cast<std::size_t>(k)] = digits[v & 0xFu];
        used_ += static_cast<std::size_t>(n);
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
        if (used_ != 0) outCommit(used_);
        used_ = 0;
        room_ = 0;
    }
    ~EchoText() { flush(); }

private:
    // The text is written straight into the console buffer; room for n more bytes (n at most
    // kConsoleReserve) is made by printing what stands and taking the buffer's free end again.
    void ensure(std::size_t n) {
        if (room_ - used_ >= n) return;
        flush();
        at_ = outReserve(room_);
    }

    char* at_ = nullptr;
    std::size_t room_ = 0;
    std::size_t used_ = 0;
};

}  // namespace vorn
