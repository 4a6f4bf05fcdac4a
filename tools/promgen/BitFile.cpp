// Reader of .bit files: a length-prefixed leading field, an optional second count field,
// then tagged fields up to the 'e' field that carries the configuration data.
#include "BitFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/SystemError.h"

namespace promgen {

namespace {

std::string hex(uint32_t value) {
    // The longest result, "0xFFFFFFFF" with its NUL, takes 11 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

std::string dec(uint32_t value) { return std::to_string(value); }

// Keys are letters in every real file, but a damaged one may carry any byte.
std::string keyName(uint8_t key) {
    // Printable ASCII without the space is shown as a quoted character, such as 'b'; anything else
    // is shown as a number, such as 0x07.
    if (key > 0x20 && key < 0x7F) {
        return std::string("'") + static_cast<char>(key) + "'";
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(key));
    return text;
}

// Does no bounds check: the caller must know that two bytes exist at pos. The same holds for be32
// with four.
uint32_t be16(std::span<const uint8_t> b, uint32_t pos) {
    return (static_cast<uint32_t>(b[pos]) << 8) | b[pos + 1];
}

uint32_t be32(std::span<const uint8_t> b, uint32_t pos) {
    // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or
    // more would shift into the sign bit.
    return (static_cast<uint32_t>(b[pos]) << 24) | (static_cast<uint32_t>(b[pos + 1]) << 16) |
           (static_cast<uint32_t>(b[pos + 2]) << 8) | b[pos + 3];
}

// The strings are stored NUL-terminated within their declared length; a string that
// lacks the NUL is taken whole rather than refused.
std::string fieldString(std::span<const uint8_t> content) {
    std::string text;
    for (uint8_t c : content) {
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

BitResult fail(BitError error, std::string message) { return BitResult{error, std::move(message)}; }

// Finds where the tagged fields begin. Real files hold 00 09 <9 bytes> 00 01 'a': the
// second field is a count of one whose one byte is already the key 'a'. We also take
// a file without that count, and one whose second field is longer.
bool findTagStart(std::span<const uint8_t> b, uint32_t pos, uint32_t& tagStart) {
    // pos must not lie past the end, or this subtraction would wrap. The caller ensures it by
    // checking the first field's length.
    const uint32_t left = static_cast<uint32_t>(b.size()) - pos;
    if (left >= 3 && b[pos + 2] == 'a') {
        tagStart = pos + 2;
        return true;
    }
    if (left >= 1 && b[pos] == 'a') {
        tagStart = pos;
        return true;
    }
    if (left >= 2) {
        const uint32_t second = be16(b, pos);
        // left is at least 2 here, so left - 2 cannot wrap, and the strict comparison keeps the
        // index inside the buffer. For 00 03 x y z 'a' left is 6 or more, 3 < 4 holds, and the key
        // is found at pos + 5.
        if (second < left - 2 && b[pos + 2 + second] == 'a') {
            tagStart = pos + 2 + second;
            return true;
        }
    }
    return false;
}

}  // namespace

// Walks the fields with pos never passing size: every declared length is compared with the bytes
// left before pos moves. The only successful exit is a non-empty 'e' field, and nothing after it
// is parsed. Fields read before a failure stay in out.
BitResult parseBitFile(std::span<const uint8_t> bytes, BitFile& out) {
    out = BitFile{};
    // Must come before the cast below, which would cut a larger size down to its low 32 bits.
    if (bytes.size() > maxBitFileSize) {
        return fail(BitError::TooLarge, "plik jest wiekszy niz " + dec(maxBitFileSize / (1024u * 1024u)) +
                                            " MB, to nie jest plik bitstream");
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());

    if (size < 2) {
        return fail(BitError::NotBitstream,
                    "nie jest plikiem bitstream: za krotki na pierwsze pole (" + countBytes(size) + ")");
    }
    const uint32_t first = be16(bytes, 0);
    if (first > size - 2) {
        return fail(BitError::NotBitstream, "nie jest plikiem bitstream: pierwsze pole deklaruje " + countBytes(first) +
                                                ", a do konca pliku zostalo " + countBytes(size - 2));
    }
    // With a leading 00 09 and nine bytes, pos is 11; if 00 01 'a' follows, the tagged fields
    // begin at 13.
    uint32_t pos = 2 + first;
    uint32_t tagStart = 0;
    if (!findTagStart(bytes, pos, tagStart)) {
        return fail(BitError::NotBitstream, "nie jest plikiem bitstream: po pierwszym polu (przesuniecie " +
                                                hex(pos) + ") brak pola 'a'");
    }

    pos = tagStart;
    for (;;) {
        // Equality is enough, because the length checks below never let pos go beyond size. It
        // also makes the key read that follows valid.
        if (pos == size) {
            return fail(BitError::NoData, "brak pola 'e' z danymi konfiguracji");
        }
        const uint32_t keyPos = pos;
        const uint8_t key = bytes[pos++];
        // Counts the bytes after the key, so the length field itself is still included.
        const uint32_t left = size - pos;

        // Handled apart from the other keys because its length takes four bytes, not two.
        if (key == 'e') {
            if (left < 4) {
                return fail(BitError::Truncated, "plik obciety: brak 4-bajtowej dlugosci pola 'e' (przesuniecie " +
                                                     hex(keyPos) + ")");
            }
            const uint32_t length = be32(bytes, pos);
            pos += 4;
            // The header's length is subtracted from what is left instead of adding length to pos,
            // since a damaged length near 0xFFFFFFFF would wrap that sum and pass the check.
            if (length > left - 4) {
                return fail(BitError::Truncated, "plik obciety: pole 'e' (przesuniecie " + hex(keyPos) +
                                                     ") deklaruje " + countBytes(length) +
                                                     " danych, a do konca pliku zostalo " + countBytes(left - 4));
            }
            if (length == 0) {
                return fail(BitError::EmptyData, "pole 'e' nie zawiera danych konfiguracji");
            }
            out.data.assign(bytes.begin() + pos, bytes.begin() + pos + length);
            // Extra bytes after the data are no error, only counted: with left 20 and length 10, 6
            // are reported.
            out.trailingBytes = left - 4 - length;
            return BitResult{};
        }

        if (left < 2) {
            return fail(BitError::Truncated, "plik obciety: brak dlugosci pola " + keyName(key) + " (przesuniecie " +
                                                 hex(keyPos) + ")");
        }
        const uint32_t length = be16(bytes, pos);
        pos += 2;
        if (length > left - 2) {
            return fail(BitError::Truncated, "plik obciety: pole " + keyName(key) + " (przesuniecie " + hex(keyPos) +
                                                 ") deklaruje " + countBytes(length) +
                                                 ", a do konca pliku zostalo " + countBytes(left - 2));
        }
        const std::span<const uint8_t> content = bytes.subspan(pos, length);
        // A key that occurs twice keeps its last value, while unknown keys are recorded at each
        // occurrence. A field of length zero is accepted and gives an empty string.
        switch (key) {
            case 'a': out.designName = fieldString(content); break;
            case 'b': out.partName = fieldString(content); break;
            case 'c': out.date = fieldString(content); break;
            case 'd': out.time = fieldString(content); break;
            default: out.skippedKeys.push_back(key); break;
        }
        pos += length;
    }
}

BitResult readBitFile(const std::string& path, BitFile& out) {
    // Lets unique_ptr close the file on every return path; the deleter is not called when fopen
    // gave null.
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Cleared first so that an error code left by an earlier call cannot be reported as the cause
    // of this one.
    errno = 0;
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return fail(BitError::CannotOpen, "nie mozna otworzyc pliku: " + vorn::systemErrorText(errno));
    }

    // Read in chunks up to one byte past the limit, so an oversized file is noticed
    // without trusting a size reported in advance.
    std::vector<uint8_t> bytes;
    constexpr uint32_t chunk = 64u * 1024u;
    for (;;) {
        const size_t have = bytes.size();
        // A file of exactly the limit passes: after 1024 full chunks have equals the limit, and
        // one more read finds the end. Any byte beyond it makes the buffer too large, and
        // parseBitFile then returns TooLarge.
        if (have > maxBitFileSize) break;
        bytes.resize(have + chunk);
        errno = 0;
        const size_t got = std::fread(bytes.data() + have, 1, chunk, file.get());
        // Cuts the buffer back to what was really read, so the zeros added by the resize above
        // never reach the parser.
        bytes.resize(have + got);
        // A short count means either the end of the file or an error, and only ferror tells them
        // apart.
        if (got < chunk) {
            if (std::ferror(file.get())) {
                return fail(BitError::ReadFailed, "blad odczytu pliku: " + vorn::systemErrorText(errno));
            }
            break;
        }
    }
    return parseBitFile(bytes, out);
}

std::string countBytes(uint64_t count) {
    const uint64_t lastTwo = count % 100;
    const uint64_t last = count % 10;
    const char* word = "bajtow";
    if (count == 1) word = "bajt";
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) word = "bajty";
    return std::to_string(count) + " " + word;
}

}  // namespace promgen
