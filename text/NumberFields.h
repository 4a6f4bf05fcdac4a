// The fields of a script line read exactly as sscanf reads them on this platform (glibc),
// without its cost: "%x", "%d" and "%259s" conversions, each after the leading blanks.
// Each returns whether the field was filled and, through used, how many characters it took
// (the blanks before it included), which is what "%n" would give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// "%x" into an unsigned int: an optional sign, an optional 0x or 0X after a 0, hexadecimal
// digits. The value is strtoul's: a '-' negates modulo 2^64, a magnitude beyond 64 bits
// gives all ones; the low 32 bits are kept.
bool scanHexField(const char* text, std::uint32_t& value, int& used);

// "%d" into an int: an optional sign and decimal digits, the value strtol's (LONG_MAX or
// LONG_MIN beyond the 64-bit range), of which the low 32 bits are kept.
bool scanDecField(const char* text, std::int32_t& value, int& used);

// "%259s": up to 259 characters that are not blanks, found in place: start and length
// receive where the field stands in text (the caller copies it where it needs an end).
bool findWordField(const char* text, const char*& start, std::size_t& length, int& used);

}  // namespace vorn
