// Field by field as glibc's sscanf: a format blank matches any run of blanks (each conversion
// skips its own), a field that is not filled ends the reading and keeps its preset.
#include "text/Fields.h"

#include "text/CharClasses.h"
#include "text/NumberFields.h"

namespace vorn {

void scanFields(const char* format, const char* rest, ParsedArgs& args) {
    int texts = 0;
    int hexes = 0;
    const char* p = rest;
    for (const char* f = format;;) {
        if (*f != '%') {
            // Every conversion here skips the blanks before its field itself, so the blanks a
            // format blank would match are left to it.
            if (!isCBlank(*f)) break;  // the end, or a character no field reads
            ++f;
            continue;
        }
        const char conversion = f[1];
        if (conversion == '\0') break;
        f += 2;
        int used = 0;
        bool got = false;
        if (conversion == 's') {
            if (texts >= 2) break;
            // A rest holds at most 259 characters, so a word always fits its buffer.
            const char* start = nullptr;
            std::size_t length = 0;
            got = findWordField(p, start, length, used);
            if (got) {
                if (start[length] == '\0') {
                    args.text[texts] = start;  // the end of the text: already terminated
                } else {
                    std::memcpy(args.words[texts], start, length);
                    args.words[texts][length] = '\0';
                    args.text[texts] = args.words[texts];
                }
                ++texts;
            }
        } else if (conversion == 'x' || conversion == 'X') {
            if (hexes >= 3) break;
            std::uint32_t value = 0;
            got = scanHexField(p, value, used);
            if (got) args.hex[hexes++] = value;
        } else if (conversion == 'd') {
            std::int32_t value = 0;
            got = scanDecField(p, value, used);
            if (got) args.dec = value;
        } else {
            break;
        }
        if (!got) break;
        ++args.filled;
        p += used;
    }
}

}  // namespace vorn
