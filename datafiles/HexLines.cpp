// The written line's check and conversion, and its formatting, with 16-byte vectors (the compiler's portable
// vector extension): three loads cover the 48 characters before the LF; each lane is held
// to its place in the layout (a digit, or exactly the blank or CR written there).
#include "datafiles/HexLines.h"

#include <cstring>

#include "platform/CpuFeatures.h"
#include "text/Vector16.h"

namespace vorn {
namespace {

static_assert(kHexLineCapacity == 49, "three vectors and the LF");

// 0xFF where a digit stands, per vector of the line.
constexpr Bytes16 kDigitPlaces[3] = {
    {255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255},
    {255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255},
    {0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0}};
// The separator written at each other place. At a digit place it holds '0', a digit, so that
// a match there never accepts a character that is not one.
constexpr Bytes16 kSeparators[3] = {
    {'0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0'},
    {'0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0'},
    {' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', '\r'}};

// Checks the line by comparisons and gives each lane's digit value (meaningful at the digit
// places only). Always inlined, so each caller gets it compiled for its own target.
__attribute__((always_inline)) inline bool checkLine(const std::uint8_t* text, Bytes16 values[3]) {
    if (text[kHexLineCapacity - 1] != '\n') return false;
    Bytes16 bad = {};
    for (int i = 0; i < 3; ++i) {
        Bytes16 x;
        std::memcpy(&x, text + 16 * i, 16);
        Bytes16 decimal = reinterpret_cast<Bytes16>((x - '0') < 10);
        Bytes16 letter = reinterpret_cast<Bytes16>(((x | 0x20) - 'a') < 6);
        Bytes16 ok = ((decimal | letter) & kDigitPlaces[i]) | reinterpret_cast<Bytes16>(x == kSeparators[i]);
        bad |= ~ok;
        // '0'-'9' have the value in the low nibble; 'a'-'f' and 'A'-'F' have it less 9.
        values[i] = (x & 0x0F) + (letter & 9);
    }
    return !anySet(bad);
}

// The same check by nibbles, for a processor with byte shuffles: a table for each nibble gives
// the classes the character may be in (decimal digit 1, letter digit 2, blank 4, CR 8), the
// two together the class it is in; each place allows its own classes.
enum : std::uint8_t { kDecimal = 1, kLetter = 2, kBlankClass = 4, kCrClass = 8 };
constexpr Bytes16 kHighClasses = {kCrClass, 0, kBlankClass, kDecimal, kLetter, 0, kLetter, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Bytes16 kLowClasses = {kDecimal | kBlankClass, kDecimal | kLetter, kDecimal | kLetter, kDecimal | kLetter,
                                 kDecimal | kLetter, kDecimal | kLetter, kDecimal | kLetter, kDecimal, kDecimal, kDecimal,
                                 0, 0, 0, kCrClass, 0, 0};
// What a letter digit adds to its low nibble (a is 1 there and worth 10).
constexpr Bytes16 kLetterOffset = {0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kD = kDecimal | kLetter, kS = kBlankClass;
constexpr Bytes16 kAllowed[3] = {{kD, kD, kS, kD, kD, kS, kD, kD, kS, kD, kD, kS, kD, kD, kS, kD},
                                 {kD, kS, kD, kD, kS, kD, kD, kS, kD, kD, kS, kD, kD, kS, kD, kD},
                                 {kS, kD, kD, kS, kD, kD, kS, kD, kD, kS, kD, kD, kS, kD, kD, kCrClass}};

// A lane pattern, the same for each line in a vector of lines: 16 values per line, and
// shuffle indices that refer to the same line's 16 lanes (first operand at 16 * line, second
// at 16 * lines + 16 * line).
template <int kLines>
struct LinePattern {
    std::uint8_t lanes[16 * kLines];
};
template <int kLines>
constexpr LinePattern<kLines> repeated(const std::uint8_t (&one)[16], bool indices) {
    LinePattern<kLines> p{};
    for (int line = 0; line < kLines; ++line) {
        for (int l = 0; l < 16; ++l) {
            const int v = one[l];
            p.lanes[16 * line + l] = static_cast<std::uint8_t>(!indices ? v : v < 16 ? 16 * line + v : 16 * kLines + 16 * line + v - 16);
        }
    }
    return p;
}
constexpr std::uint8_t kDigitPlaceLanes[3][16] = {
    {255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255},
    {255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255},
    {0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0, 255, 255, 0}};
constexpr std::uint8_t kSeparatorLanes[3][16] = {
    {'0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0'},
    {'0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0'},
    {' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', ' ', '0', '0', '\r'}};
// The lane after each (the last takes the next vector's first), and the gathering of the
// pairs' lanes: 0-15 of the first vector and 2-14 of the second, then 1-13 of the third.
constexpr std::uint8_t kNextLane[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint8_t kFirstTwoLanes[16] = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0};
constexpr std::uint8_t kThirdLanes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29};

// The vectors of kLines lines of 16 lanes.
template <int kLines>
struct LaneVectors;
template <>
struct LaneVectors<1> {
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    using Words = std::uint16_t __attribute__((vector_size(16)));
    // The 16 characters at text.
    __attribute__((always_inline)) static void load(const std::uint8_t* text, Bytes& x) { std::memcpy(&x, text, sizeof x); }
};
template <>
struct LaneVectors<2> {
    using Bytes = std::uint8_t __attribute__((vector_size(32)));
    using Words = std::uint16_t __attribute__((vector_size(32)));
    // The 16 characters at text and the 16 at the same place of the next line (given back
    // through a reference: a 32-byte vector returned by value is an ABI matter for g++).
    __attribute__((always_inline)) static void load(const std::uint8_t* text, Bytes& x) {
        Bytes16 first;
        Bytes16 second;
        LaneVectors<1>::load(text, first);
        LaneVectors<1>::load(text + kHexLineCapacity, second);
        x = __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    }
};

// kLines written lines at a time, each in its own 16-byte lanes of three vectors, checked by
// comparisons alone (no table look-ups, which wide vectors do not do within lanes portably);
// the pairs joined by shifts and gathered by fixed shuffles within the lanes. Where a group
// has a line that is not written, the group is taken line by line up to that line.
template <int kLines>
__attribute__((always_inline)) inline std::size_t decodeLinesInLanes(const std::uint8_t* text, std::size_t lines,
                                                                     std::uint8_t* out) {
    using Vector = typename LaneVectors<kLines>::Bytes;
    using Words = typename LaneVectors<kLines>::Words;
    static constexpr LinePattern<kLines> places[3] = {repeated<kLines>(kDigitPlaceLanes[0], false),
                                                      repeated<kLines>(kDigitPlaceLanes[1], false),
                                                      repeated<kLines>(kDigitPlaceLanes[2], false)};
    static constexpr LinePattern<kLines> separators[3] = {repeated<kLines>(kSeparatorLanes[0], false),
                                                          repeated<kLines>(kSeparatorLanes[1], false),
                                                          repeated<kLines>(kSeparatorLanes[2], false)};
    static constexpr LinePattern<kLines> next = repeated<kLines>(kNextLane, true);
    static constexpr LinePattern<kLines> firstTwo = repeated<kLines>(kFirstTwoLanes, true);
    static constexpr LinePattern<kLines> third = repeated<kLines>(kThirdLanes, true);
    Vector placeMask[3];
    Vector separatorOf[3];
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&placeMask[i], places[i].lanes, sizeof(Vector));
        std::memcpy(&separatorOf[i], separators[i].lanes, sizeof(Vector));
    }
    Vector nextLane;
    Vector firstTwoLanes;
    Vector thirdLanes;
    std::memcpy(&nextLane, next.lanes, sizeof(Vector));
    std::memcpy(&firstTwoLanes, firstTwo.lanes, sizeof(Vector));
    std::memcpy(&thirdLanes, third.lanes, sizeof(Vector));
    constexpr std::size_t kStep = kLines * kHexLineCapacity;
    std::size_t done = 0;
    for (; done + kLines <= lines; done += kLines, text += kStep, out += kLines * kHexBytesPerLine) {
        bool ends = true;
        for (int line = 0; line < kLines; ++line) ends &= text[kHexLineCapacity * line + kHexLineCapacity - 1] == '\n';
        if (!ends) break;
        // Each lane comes out below 16 exactly where it is right for its place: at a digit
        // place the digit's value, at a separator place 0 for the separator written there.
        // The letter's sum is held below 256 by taking the least with 245 first; a decimal digit
        // is below 10, the characters above it up to '?' become 16 and more.
        const Vector held = Vector{} + 245;
        Vector values[3];
        Vector worst = {};
        for (int i = 0; i < 3; ++i) {
            Vector x;
            LaneVectors<kLines>::load(text + 16 * i, x);
            const Vector above = x - '0';
            const Vector decimal = above | ((above + 6) & 0xF0);
            const Vector fromA = (x | 0x20) - 'a';
            const Vector letter = (fromA < held ? fromA : held) + 10;
            values[i] = decimal < letter ? decimal : letter;
            const Vector separator = ~reinterpret_cast<Vector>(x == separatorOf[i]);
            const Vector place = reinterpret_cast<Vector>(placeMask[i] != 0) ? values[i] : separator;
            worst = worst > place ? worst : place;
        }
        std::uint64_t words[2 * kLines];
        std::memcpy(words, &worst, sizeof words);
        std::uint64_t any = 0;
        for (int w = 0; w < 2 * kLines; ++w) any |= words[w];
        if ((any & 0xF0F0F0F0F0F0F0F0u) != 0) break;
        // Held below 16, no lane moves anything into its neighbour when 16-bit lanes shift.
        Vector pairs[3];
        const Vector zero = {};
        for (int i = 0; i < 3; ++i) {
            const Vector following = __builtin_shuffle(values[i], i == 0 ? values[1] : zero, nextLane);
            pairs[i] = reinterpret_cast<Vector>(reinterpret_cast<Words>(values[i] & 0x0F) << 4) | following;
        }
        const Vector front = __builtin_shuffle(pairs[0], pairs[1], firstTwoLanes);
        const Vector bytes = __builtin_shuffle(front, pairs[2], thirdLanes);
        std::memcpy(out, &bytes, sizeof bytes);
    }
    if (kLines > 1) {
        for (std::size_t line = 0; done < lines && line < kLines; ++line, ++done, text += kHexLineCapacity, out += kHexBytesPerLine) {
            if (decodeLinesInLanes<1>(text, 1, out) == 0) break;
        }
    }
    return done;
}

}  // namespace

VORN_TARGET_WIDE_VECTORS std::size_t decodeHexLinesWide(const std::uint8_t* text, std::size_t lines, std::uint8_t* out) {
    return decodeLinesInLanes<2>(text, lines, out);
}

std::size_t decodeHexLinesPortable(const std::uint8_t* text, std::size_t lines, std::uint8_t* out) {
    std::size_t done = 0;
    for (; done < lines; ++done, text += kHexLineCapacity, out += kHexBytesPerLine) {
        Bytes16 values[3];
        if (!checkLine(text, values)) break;
        std::uint8_t v[48];
        std::memcpy(v, values, sizeof v);
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) out[k] = static_cast<std::uint8_t>(v[3 * k] << 4 | v[3 * k + 1]);
    }
    return done;
}

VORN_TARGET_BYTE_SHUFFLE std::size_t decodeHexLinesShuffled(const std::uint8_t* text, std::size_t lines, std::uint8_t* out) {
    using Words8 = std::uint16_t __attribute__((vector_size(16)));
    // Each lane's byte if a pair started there: its digit times 16 and the next lane's digit.
    // Pair k starts at 3k: lanes 0-15 of the first vector (pairs 0-5), 2-14 of the second
    // (6-10), 1-13 of the third (11-15).
    const Bytes16 next = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes16 firstTwo = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0};
    const Bytes16 third = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29};
    std::size_t done = 0;
    for (; done < lines; ++done, text += kHexLineCapacity, out += kHexBytesPerLine) {
        if (text[kHexLineCapacity - 1] != '\n') break;
        Bytes16 x[3];
        std::memcpy(x, text, sizeof x);
        Bytes16 allowed[3];
        Bytes16 values[3];
        for (int i = 0; i < 3; ++i) {
            const Bytes16 high = (x[i] >> 4) & 0x0F;
            const Bytes16 low = x[i] & 0x0F;
            allowed[i] = __builtin_shuffle(kHighClasses, high) & __builtin_shuffle(kLowClasses, low) & kAllowed[i];
            values[i] = low + __builtin_shuffle(kLetterOffset, high);
        }
        // A lane is wrong where none of its place's classes holds: the least of the three is 0.
        const Bytes16 least01 = allowed[0] < allowed[1] ? allowed[0] : allowed[1];
        const Bytes16 least = least01 < allowed[2] ? least01 : allowed[2];
        const Bytes16 wrong = reinterpret_cast<Bytes16>(least == 0);
        if (anySet(wrong)) break;
        // Digits are below 16, so shifting 16-bit lanes moves none into its neighbour.
        Bytes16 pairs[3];
        const Bytes16 zero = {};
        for (int i = 0; i < 3; ++i) {
            const Bytes16 following = __builtin_shuffle(values[i], i == 0 ? values[1] : zero, next);
            pairs[i] = reinterpret_cast<Bytes16>(reinterpret_cast<Words8>(values[i]) << 4) | following;
        }
        const Bytes16 front = __builtin_shuffle(pairs[0], pairs[1], firstTwo);
        const Bytes16 bytes = __builtin_shuffle(front, pairs[2], third);
        std::memcpy(out, &bytes, 16);
    }
    return done;
}

void encodeHexLinePortable(const std::uint8_t* data, char* line) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int k = 0; k < 16; ++k) {
        line[3 * k] = kDigits[data[k] >> 4];
        line[3 * k + 1] = kDigits[data[k] & 0x0F];
        line[3 * k + 2] = ' ';
    }
    line[47] = '\r';
    line[48] = '\n';
}

VORN_TARGET_BYTE_SHUFFLE void encodeHexLineShuffled(const std::uint8_t* data, char* line) {
    const Bytes16 digits = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    Bytes16 bytes;
    std::memcpy(&bytes, data, 16);
    // Index k takes the high digit of byte k, 16 + k its low digit; the separator places take
    // any index and are masked to zero, then given their blank (or the CR).
    Bytes16 high = __builtin_shuffle(digits, bytes >> 4);
    Bytes16 low = __builtin_shuffle(digits, bytes & 0x0F);
    const Bytes16 pick[3] = {{0, 16, 0, 1, 17, 0, 2, 18, 0, 3, 19, 0, 4, 20, 0, 5},
                             {21, 0, 6, 22, 0, 7, 23, 0, 8, 24, 0, 9, 25, 0, 10, 26},
                             {0, 11, 27, 0, 12, 28, 0, 13, 29, 0, 14, 30, 0, 15, 31, 0}};
    Bytes16 out[3];
    for (int i = 0; i < 3; ++i) {
        const Bytes16 separators = kSeparators[i] & ~kDigitPlaces[i];
        out[i] = (__builtin_shuffle(high, low, pick[i]) & kDigitPlaces[i]) | separators;
    }
    std::memcpy(line, out, 48);
    line[48] = '\n';
}

HexLineEncoder bestHexLineEncoder() {
    static const HexLineEncoder chosen = platform::cpuHasByteShuffle() ? encodeHexLineShuffled : encodeHexLinePortable;
    return chosen;
}

HexLineDecoder bestHexLineDecoder() {
    static const HexLineDecoder chosen = platform::cpuHasWideVectors()   ? decodeHexLinesWide
                                         : platform::cpuHasByteShuffle() ? decodeHexLinesShuffled
                                                                         : decodeHexLinesPortable;
    return chosen;
}

}  // namespace vorn
