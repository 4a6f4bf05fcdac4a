// The hex-text form: the name rule, the number parser of script lines, the written line and
// the lenient reader (by whole written lines where they start, by the byte rule elsewhere).
#include "datafiles/HexText.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/CharClasses.h"

namespace vorn {
namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;

// Each byte's two digits and a blank, padded to four so that one 4-byte copy places them.
constexpr std::array<char, 1024> makePairTable() {
    const char digits[] = "0123456789abcdef";
    std::array<char, 1024> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        table[4 * b] = digits[b >> 4];
        table[4 * b + 1] = digits[b & 0xF];
        table[4 * b + 2] = ' ';
        table[4 * b + 3] = ' ';
    }
    return table;
}
constexpr std::array<char, 1024> kPairTable = makePairTable();

}  // namespace

bool isHexTextName(const char* name) {
    return name != nullptr && (std::strstr(name, ".hex") != nullptr || std::strstr(name, ".HEX") != nullptr);
}

int parseHexBytes(const char* text, std::uint8_t bytes[8], bool mostSignificantFirst) {
    if (text == nullptr) return 0;
    std::uint8_t digits[16];
    int run = 0;
    while (run < 16) {
        std::uint32_t entry = kHexDigitTable[static_cast<unsigned char>(text[run])];
        if ((entry & kHexDigitFlag) == 0) break;
        digits[run++] = static_cast<std::uint8_t>(entry);
    }
    int count = (run + 1) / 2;
    for (int k = 0; k < count; ++k) {
        int low = run - 1 - 2 * k;
        int high = low - 1;
        bytes[k] = static_cast<std::uint8_t>((high >= 0 ? digits[high] << 4 : 0) | digits[low]);
    }
    if (mostSignificantFirst) {
        for (int i = 0, j = count - 1; i < j; ++i, --j) {
            std::uint8_t t = bytes[i];
            bytes[i] = bytes[j];
            bytes[j] = t;
        }
    }
    return count;
}

std::size_t formatHexLine(const std::uint8_t* data, int count, char* line) {
    if (count <= 0) return 0;
    if (count >= kHexBytesPerLine) {
        bestHexLineEncoder()(data, line);
        return kHexLineCapacity;
    }
    for (int i = 0; i < count; ++i) std::memcpy(line + 3 * i, &kPairTable[4u * data[i]], 4);
    line[3 * count - 1] = '\r';
    line[3 * count] = '\n';
    return static_cast<std::size_t>(3 * count + 1);
}

// Two passes over a block, neither with a branch that depends on the text: the digit values
// are gathered (a non-digit is stored too but not counted, so the next value overwrites it),
// then joined in pairs. One table look-up per character.
void HexTextDecoder::feedBlock(const std::uint8_t* data, std::size_t size) {
    std::size_t count = 0;
    if (pending_) digits_[count++] = pendingDigit_;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < 8; ++k) {
            std::uint32_t e = kHexDigitTable[data[i + k]];
            digits_[count] = static_cast<std::uint8_t>(e);
            count += e >> 8;
        }
    }
    for (; i < size; ++i) {
        std::uint32_t e = kHexDigitTable[data[i]];
        digits_[count] = static_cast<std::uint8_t>(e);
        count += e >> 8;
    }
    std::size_t pairs = count / 2;
    const std::size_t left = room();
    if (pairs >= left) {
        // The capacity ends the reading; what lies beyond it is not looked at, nor warned about.
        pairs = left;
        count = 2 * pairs;
    }
    std::uint8_t* out = out_ + windowed();
    for (std::size_t k = 0; k < pairs; ++k) {
        out[k] = static_cast<std::uint8_t>((digits_[2 * k] << 4) | digits_[2 * k + 1]);
    }
    length_ += static_cast<std::int32_t>(pairs);
    pending_ = (count & 1u) != 0;
    if (pending_) pendingDigit_ = digits_[count - 1];
}

std::size_t HexTextDecoder::room() const {
    const std::size_t total = static_cast<std::size_t>(capacity_ - length_);
    const std::size_t window = windowSize_ - windowed();
    return total < window ? total : window;
}

namespace {

// With a digit carried in, written lines pair that digit with their first and carry their
// last: their bytes as decoded, moved one digit on.
std::uint8_t carryDigitThrough(std::uint8_t* bytes, std::size_t count, std::uint8_t carried) {
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t b = bytes[k];
        bytes[k] = static_cast<std::uint8_t>(carried << 4 | b >> 4);
        carried = b & 0x0F;
    }
    return carried;
}

}  // namespace

// Whole written lines where they start (after a digit carried in too); where one does not fit,
// the byte rule up to and including the next LF, which is where the next written line would
// start. A written line holds no Ctrl-Z, so only the byte rule's characters are searched for
// one; it ends the data there.
bool HexTextDecoder::feed(const std::uint8_t* data, std::size_t size) {
    if (ended_ || length_ >= capacity_) return false;
    std::size_t at = 0;
    while (at < size && length_ < capacity_) {
        const std::size_t fit = std::min((size - at) / kHexLineCapacity, room() / kHexBytesPerLine);
        std::uint8_t* run = out_ + windowed();
        const std::size_t whole = lines_(data + at, fit, run);
        if (whole > 0) {
            if (pending_) pendingDigit_ = carryDigitThrough(run, whole * kHexBytesPerLine, pendingDigit_);
            at += whole * kHexLineCapacity;
            length_ += static_cast<std::int32_t>(whole * kHexBytesPerLine);
            // As the byte rule: a digit is carried no further than the capacity.
            if (length_ >= capacity_) pending_ = false;
            if (at == size) break;
        }
        std::size_t limit = size - at < kBlock ? size - at : kBlock;
        const void* lf = std::memchr(data + at, '\n', limit);
        std::size_t n = lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - (data + at)) + 1 : limit;
        if (const void* end = std::memchr(data + at, kCtrlZ, n)) {
            feedBlock(data + at, static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data + at)));
            ended_ = true;
            break;
        }
        feedBlock(data + at, n);
        at += n;
    }
    return !ended_ && length_ < capacity_;
}

}  // namespace vorn
