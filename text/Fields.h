// The fields of a line's arguments as sscanf fills them from a format of %s, %x, %X and %d
// conversions and blanks: the command table reads every row with it, and the commands that
// read operands of their own (waitbit, the analyzer's) use the same reading.
#pragma once

#include <cstdint>
#include <cstring>

#include "text/LineLimits.h"

namespace vorn {

// The fields a format filled, in the order of its conversions by kind. Made once a
// line: the constructor sets every member a reader may look at and leaves the words' buffers
// alone (520 bytes cleared a line would cost more than the line's parse). A %s field that
// ends the text read points into that text, which must outlive the fields; any other is
// copied into a buffer of its own, and a copy of the fields points into the copy's buffer.
struct ParsedArgs {
    ParsedArgs() : filled(0), text{"", ""}, hex{0, 0, 0}, dec(0) {}
    ParsedArgs(const ParsedArgs& other) { *this = other; }
    ParsedArgs& operator=(const ParsedArgs& other) {
        if (this == &other) return *this;
        filled = other.filled;
        for (int i = 0; i < 2; ++i) {
            if (other.text[i] == other.words[i]) {
                std::memcpy(words[i], other.words[i], std::strlen(other.words[i]) + 1);
                text[i] = words[i];
            } else {
                text[i] = other.text[i];
            }
        }
        std::memcpy(hex, other.hex, sizeof hex);
        dec = other.dec;
        return *this;
    }
    int filled;
    const char* text[2];  // "" where no %s filled it
    std::uint32_t hex[3];
    std::int32_t dec;
    char words[2][kWordCapacity];
};

// Reads rest with a format of %s, %x, %X and %d conversions and blanks, field by field as
// sscanf would; the values go to args in conversion order by kind.
void scanFields(const char* format, const char* rest, ParsedArgs& args);

// The text read with a format of one conversion: true when it filled its field.
inline bool scanOneField(const char* format, const char* text, ParsedArgs& args) {
    scanFields(format, text, args);
    return args.filled == 1;
}

}  // namespace vorn
