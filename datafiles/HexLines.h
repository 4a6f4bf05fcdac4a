// Whole lines of hex text in the layout this system writes (16 pairs, single blanks, CR LF:
// kHexLineCapacity characters), checked and converted at once, and formatted at once. The
// hex-text reader takes this fast path wherever such a line starts and falls back to the
// byte rule elsewhere; the writer formats every full line this way.
#pragma once

#include <cstdint>

namespace vorn {

// When the kHexLineCapacity characters at text are one written line (any of the 22 digit
// characters at the digit places), stores its 16 bytes at out and returns true; otherwise
// returns false and leaves out untouched.
using HexLineDecoder = bool (*)(const std::uint8_t* text, std::uint8_t* out);

// The fastest version this processor runs (byte shuffles where it has them).
HexLineDecoder bestHexLineDecoder();
// The version for any processor: vector checks the compiler lays out for the baseline, the
// pairs joined one by one.
bool decodeHexLinePortable(const std::uint8_t* text, std::uint8_t* out);
// The version with byte shuffles; only for a processor where cpuHasByteShuffle() holds.
bool decodeHexLineShuffled(const std::uint8_t* text, std::uint8_t* out);

// Formats 16 bytes as one full written line of kHexLineCapacity characters at line.
using HexLineEncoder = void (*)(const std::uint8_t* data, char* line);

HexLineEncoder bestHexLineEncoder();
void encodeHexLinePortable(const std::uint8_t* data, char* line);
void encodeHexLineShuffled(const std::uint8_t* data, char* line);

}  // namespace vorn
