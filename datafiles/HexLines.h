// Whole lines of hex text in the layout this system writes (16 pairs, single blanks, CR LF:
// kHexLineCapacity characters), checked and converted at once, and formatted at once. The
// hex-text reader takes this fast path wherever such a line starts and falls back to the
// byte rule elsewhere; the writer formats every full line this way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

// Bytes per line of written hex text.
inline constexpr int kHexBytesPerLine = 16;
// A full written line: 16 pairs, 15 blanks, CR LF.
inline constexpr std::size_t kHexLineCapacity = kHexBytesPerLine * 3 + 1;

// Decodes the written lines that follow each other from text, at most lines of them (each
// kHexLineCapacity characters, any of the 22 digit characters at the digit places), 16 bytes
// each to out; stops at the first that is not one and returns how many were.
using HexLineDecoder = std::size_t (*)(const std::uint8_t* text, std::size_t lines, std::uint8_t* out);

// The fastest version this processor runs (byte shuffles where it has them).
HexLineDecoder bestHexLineDecoder();
// The version for any processor: vector comparisons the compiler lays out for the baseline,
// the pairs joined one by one.
std::size_t decodeHexLinesPortable(const std::uint8_t* text, std::size_t lines, std::uint8_t* out);
// The version with byte shuffles (classes by nibble tables, pairs gathered by shuffles); only
// for a processor where cpuHasByteShuffle() holds.
std::size_t decodeHexLinesShuffled(const std::uint8_t* text, std::size_t lines, std::uint8_t* out);
// Two lines at a time in 32-byte vectors; only for a processor where cpuHasWideVectors() holds.
std::size_t decodeHexLinesWide(const std::uint8_t* text, std::size_t lines, std::uint8_t* out);

// Formats 16 bytes as one full written line of kHexLineCapacity characters at line.
using HexLineEncoder = void (*)(const std::uint8_t* data, char* line);

HexLineEncoder bestHexLineEncoder();
void encodeHexLinePortable(const std::uint8_t* data, char* line);
void encodeHexLineShuffled(const std::uint8_t* data, char* line);

}  // namespace vorn
