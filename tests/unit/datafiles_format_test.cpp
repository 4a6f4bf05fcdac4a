// The pure pieces of the data files: the form chosen by the name, parseHexBytes, the layout
// of one written hex line, the whole-line kernels, and the lenient hex decoder fed in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "datafiles/HexText.h"
#include "datafiles/HexLines.h"
#include "platform/CpuFeatures.h"
#include "tests/unit/HexTextReference.h"

namespace vorn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::referenceDecode;

// The match is on .hex or .HEX anywhere in the whole path, not at its end: x.hex.old and
// dir.hex/file.bin both count. Mixed case such as a.Hex does not, nor does hex without its dot,
// and a null name gives false.
TEST(DataFileName, HexTextOnlyForDotHexOrDotHEX) {
    struct Case {
        const char* name;
        bool hex;
    } cases[] = {
        {"a.hex", true},  {"A.HEX", true},     {"x.hex.old", true}, {"dir.hex/file.bin", true},
        {"a.Hex", false}, {"a.hx", false},     {"a.bin", false},    {"hex", false},
        {".hEX", false},  {"data_hex", false}, {"", false},         {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isHexTextName(c.name), c.hex) << (c.name != nullptr ? c.name : "(null)");
    }
}

// One text with the bytes expected in each order. The size of each list is also the count that
// parseHexBytes must return.
struct ParseCase {
    const char* text;
    Bytes mostSignificantFirst;
    Bytes leastSignificantFirst;
};

// The digits are read as one number, so an odd count gets a leading zero rather than a trailing
// one: 123 is 01 23, not 12 30. Parsing ends at the first character that is no digit, and a text
// starting with one gives no bytes. Sixteen digits fill the eight bytes, which is why later digits
// are ignored.
TEST(ParseHexBytes, Table) {
    const ParseCase cases[] = {
        {"", {}, {}},
        {"zz", {}, {}},
        {"7", {0x07}, {0x07}},
        {"123", {0x01, 0x23}, {0x23, 0x01}},
        {"1F2", {0x01, 0xF2}, {0xF2, 0x01}},
        {"aBcD", {0xAB, 0xCD}, {0xCD, 0xAB}},
        {"0x1F", {0x00}, {0x00}},  // the run ends at the x
        {"12 34", {0x12}, {0x12}},
        {"0123456789abcdef", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
        // 17 and 20 digits: only the first 16 count.
        {"0123456789abcdef9", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
        {"FEDCBA98765432101234", {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
         {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}},
        {"123456789abcdef", {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
         {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
    };
    for (const ParseCase& c : cases) {
        for (bool msbFirst : {true, false}) {
            std::uint8_t bytes[8];
            // No row of the table expects the byte EE, so a stray write cannot pass for the
            // filling.
            std::fill(std::begin(bytes), std::end(bytes), 0xEE);
            int n = parseHexBytes(c.text, bytes, msbFirst);
            const Bytes& want = msbFirst ? c.mostSignificantFirst : c.leastSignificantFirst;
            // This stops the test on a wrong count, because the next line uses n as the end of a
            // range within bytes.
            ASSERT_EQ(n, static_cast<int>(want.size())) << c.text << " msbFirst=" << msbFirst;
            EXPECT_EQ(Bytes(bytes, bytes + n), want) << c.text << " msbFirst=" << msbFirst;
            // Nothing beyond the count is touched.
            for (int i = n; i < 8; ++i) EXPECT_EQ(bytes[i], 0xEE) << c.text;
        }
    }
}

// A null text gives a count of zero, just as an empty one does.
TEST(ParseHexBytes, NullTextGivesNothing) {
    std::uint8_t bytes[8] = {};
    EXPECT_EQ(parseHexBytes(nullptr, bytes, true), 0);
}

TEST(HexLine, LayoutOfOneLine) {
    Bytes data;
    // Multiplying by 17 repeats the digit: 0 gives 00, 1 gives 11, 15 gives ff. Each pair can then
    // be told apart by its place in the line.
    for (int i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>(i * 17));
    char line[kHexLineCapacity];
    std::size_t n = formatHexLine(data.data(), 16, line);
    EXPECT_EQ(std::string(line, n), "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\r\n");
    // Sixteen pairs are 32 characters, the blanks between them 15, and CR LF 2, which makes 49.
    EXPECT_EQ(n, 49u);
    // A short line ends right after its last pair, with no blank before the CR. Byte 15 of the
    // data is ff.
    n = formatHexLine(data.data() + 15, 1, line);
    EXPECT_EQ(std::string(line, n), "ff\r\n");
}

// Decodes text fed in pieces of the given size. With a window, the bytes go through a window
// of that size, taken after each piece (pieces then at most as long as the window allows).
Bytes decode(const std::string& text, std::int32_t capacity, std::size_t piece, bool* leftOver = nullptr,
             HexLineDecoder lines = bestHexLineDecoder(), std::size_t window = 0) {
    // The one byte beyond the capacity is a guard, checked after the loop. The window below has a
    // guard of its own.
    Bytes out(static_cast<std::size_t>(capacity) + 1, 0xEE);
    Bytes through(window + 1, 0xEE);
    // A window of 0 stands for no window: the decoder writes straight into out. Otherwise it
    // writes into through, and the loop gathers the bytes into out, so that callers compare both
    // ways alike.
    HexTextDecoder decoder = window == 0 ? HexTextDecoder(out.data(), capacity, lines)
                                         : HexTextDecoder(through.data(), window, capacity, lines);
    // A piece may yield no more bytes than the window holds, since the window is emptied only
    // between pieces.
    if (window != 0) piece = std::min(piece, HexTextDecoder::maxPiece(window));
    std::size_t taken = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    // The loop advances by piece, so a caller must pass at least 1. For an empty text nothing is
    // fed, and the result is what a fresh decoder reports.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        std::size_t n = std::min(piece, text.size() - at);
        const bool more = decoder.feed(p + at, n);
        if (window != 0) {
            EXPECT_LE(decoder.windowed(), window);
            // The window holds only the bytes since it was last emptied, so they are appended at
            // taken. Both this copy and the sum below must come before emptyWindow, which starts
            // the window's count again.
            std::copy_n(through.begin(), decoder.windowed(), out.begin() + static_cast<std::ptrdiff_t>(taken));
            taken += decoder.windowed();
            decoder.emptyWindow(through.data());
            EXPECT_EQ(through[window], 0xEE) << "wrote past the window";
        }
        // The test for the end comes after the window is taken, because the piece that ends the
        // decoding can still have produced bytes.
        if (!more) break;
    }
    EXPECT_EQ(out[static_cast<std::size_t>(capacity)], 0xEE) << "wrote past the capacity";
    if (leftOver != nullptr) *leftOver = decoder.digitLeftOver();
    // length() counts all the bytes decoded, through a window too, unlike windowed(). Were it
    // larger than what the loop gathered, the EE filling would show up in the result.
    out.resize(static_cast<std::size_t>(decoder.length()));
    return out;
}

// Blanks, line ends, commas and tabs are skipped even between the two digits of a byte, so 0 1 is
// the byte 01 and 2,3 is 23. Pieces of one character put a boundary inside every pair; a piece of
// 100 takes the whole text at once.
TEST(HexTextDecoder, PairsStraddlePieceBoundaries) {
    // The literal is split after the Ctrl-Z so that the escape does not swallow the 77 as more hex
    // digits. That 77 must not be decoded, nor complete the waiting 6.
    const std::string text = "0 1\r\n2,3\t45 6\x1A" "77";
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{100}}) {
        bool leftOver = true;
        EXPECT_EQ(decode(text, 10, piece, &leftOver), (Bytes{0x01, 0x23, 0x45})) << "piece " << piece;
        EXPECT_TRUE(leftOver) << "the 6 before Ctrl-Z waits for a partner";
    }
}

TEST(HexTextDecoder, StopsAtTheCapacity) {
    bool leftOver = false;
    // The first piece, aab, gives AA and leaves a b waiting; the second, bcc, completes BB and
    // fills the buffer. The digits after that are neither stored nor reported as left over.
    EXPECT_EQ(decode("aabbccdd", 2, 3, &leftOver), (Bytes{0xAA, 0xBB}));
    EXPECT_FALSE(leftOver);
    EXPECT_EQ(decode("aabbccdd", 0, 3), Bytes{});
}

TEST(HexTextDecoder, AgreesWithThePlainRuleOnRandomText) {
    // Texts from an alphabet heavy in digits and separators, fed in pieces of random sizes
    // (across the 4096-byte blocks), against random capacities.
    const std::string alphabet = "0123456789abcdefABCDEF    \r\n\t,xZ\x1a\x80";
    std::mt19937 generator(12345);
    for (int round = 0; round < 300; ++round) {
        std::size_t size = generator() % 20000;
        std::string text(size, ' ');
        bool withCtrlZ = generator() % 4 == 0;
        for (char& c : text) {
            // The last two characters of the alphabet, Ctrl-Z and 80, are kept out of this draw
            // and come in rarely through the next lines. Drawn as often as the others, Ctrl-Z
            // would end nearly every text after a few characters.
            c = alphabet[generator() % (alphabet.size() - 2)];
            if (withCtrlZ && generator() % 5000 == 0) c = '\x1a';
            if (generator() % 3000 == 0) c = '\x80';
        }
        // Two characters at least go into a byte, so half the size is room for whatever the text
        // holds. The other rounds take a capacity below 6000, which often ends the decoding in
        // mid-text.
        std::int32_t capacity = generator() % 2 == 0 ? static_cast<std::int32_t>(size / 2)
                                                      : static_cast<std::int32_t>(generator() % 6000);
        std::size_t piece = 1 + generator() % 9000;
        bool wantLeftOver = false;
        Bytes want = referenceDecode(text, capacity, wantLeftOver);
        bool leftOver = false;
        Bytes got = decode(text, capacity, piece, &leftOver);
        ASSERT_EQ(got, want) << "round " << round << ", " << size << " characters, capacity " << capacity << ", pieces of " << piece;
        const std::size_t window = 1 + generator() % 3000;
        bool windowLeftOver = false;
        ASSERT_EQ(decode(text, capacity, piece, &windowLeftOver, bestHexLineDecoder(), window), want)
            << "round " << round << ", through a window of " << window;
        // Both ways of decoding must agree on the flag even when the capacity was reached, where
        // the check against the plain rule below does not look at the decoder's flag.
        EXPECT_EQ(windowLeftOver, leftOver) << "round " << round;
        // Once the buffer is full the decoder's flag is left out of the comparison, and the
        // reference must then report no digit left over. Only when there was room to spare must
        // the two flags match.
        bool full = static_cast<std::int32_t>(got.size()) >= capacity;
        EXPECT_EQ(!full && leftOver, wantLeftOver) << "round " << round;
    }
}

TEST(HexTextDecoder, AgreesWithThePlainRuleOnLinesOfTheWrittenLayout) {
    // Lines as this system writes them, with now and then a character changed into another
    // digit, a separator or a Ctrl-Z, so that whole lines, broken lines and lines cut by a
    // piece boundary all occur.
    const std::string digits = "0123456789abcdefABCDEF";
    const std::string odd = "0aF \t,\r\nx\x1a";
    std::mt19937 generator(777);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::size_t lines = generator() % 400;
        for (std::size_t l = 0; l < lines; ++l) {
            // This builds 16 pairs with blanks between them and a CR after the last; the LF
            // follows outside the loop. That is 49 characters for 16 bytes.
            for (int k = 0; k < 16; ++k) {
                text += digits[generator() % digits.size()];
                text += digits[generator() % digits.size()];
                text += k < 15 ? ' ' : '\r';
            }
            text += '\n';
        }
        for (char& c : text) {
            // About one character in 700 is changed, or one in every 14 lines, so most lines stay
            // whole. Ctrl-Z is last in odd and can be drawn for only one change in eight, so that
            // many texts run on to their end.
            if (generator() % 700 == 0) c = odd[generator() % (odd.size() - (generator() % 8 == 0 ? 0 : 1))];
        }
        std::int32_t capacity = generator() % 3 == 0 ? static_cast<std::int32_t>(generator() % 7000)
                                                      : static_cast<std::int32_t>(text.size() / 2);
        std::size_t piece = 1 + generator() % 9000;
        bool wantLeftOver = false;
        Bytes want = referenceDecode(text, capacity, wantLeftOver);
        bool leftOver = false;
        Bytes got = decode(text, capacity, piece, &leftOver);
        ASSERT_EQ(got, want) << "round " << round << ", capacity " << capacity << ", pieces of " << piece;
        const std::size_t window = 1 + generator() % 3000;
        bool windowLeftOver = false;
        ASSERT_EQ(decode(text, capacity, piece, &windowLeftOver, bestHexLineDecoder(), window), want)
            << "round " << round << ", through a window of " << window;
        EXPECT_EQ(windowLeftOver, leftOver) << "round " << round;
        bool full = static_cast<std::int32_t>(got.size()) >= capacity;
        EXPECT_EQ(!full && leftOver, wantLeftOver) << "round " << round;
    }
}

// Every version of the whole-line kernels this processor can run.
std::vector<std::pair<const char*, HexLineDecoder>> lineDecoders() {
    // The portable version is listed without a condition, so the kernel tests have at least one to
    // run. The others are added only after asking the processor, since running instructions it
    // lacks would end the whole test program.
    std::vector<std::pair<const char*, HexLineDecoder>> all = {{"portable", decodeHexLinesPortable}};
    if (platform::cpuHasByteShuffle()) all.push_back({"shuffled", decodeHexLinesShuffled});
    if (platform::cpuHasWideVectors()) all.push_back({"wide", decodeHexLinesWide});
    return all;
}
// The same list for the encoders, which have no wide version here.
std::vector<std::pair<const char*, HexLineEncoder>> lineEncoders() {
    std::vector<std::pair<const char*, HexLineEncoder>> all = {{"portable", encodeHexLinePortable}};
    if (platform::cpuHasByteShuffle()) all.push_back({"shuffled", encodeHexLineShuffled});
    return all;
}

// Builds the expected line with snprintf, independently of the encoders under test: lower-case
// pairs, blanks between them, CR LF at the end. The argument must hold at least 16 bytes.
std::string writtenLine(const Bytes& sixteen) {
    std::string line;
    for (std::size_t k = 0; k < 16; ++k) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", sixteen[k]);
        line += pair;
        line += k < 15 ? ' ' : '\r';
    }
    return line + '\n';
}

TEST(HexLineKernels, EncodeTheWrittenLayout) {
    std::mt19937 generator(99);
    for (auto [name, encode] : lineEncoders()) {
        for (int round = 0; round < 2000; ++round) {
            Bytes data(16);
            for (auto& b : data) b = static_cast<std::uint8_t>(generator());
            // The first 256 rounds give all 16 places the same value, so every byte value is
            // encoded at every place. The later rounds mix random values.
            if (round < 256) std::fill(data.begin(), data.end(), static_cast<std::uint8_t>(round));
            char line[kHexLineCapacity + 1];
            // Z occurs nowhere in a written line, so a kernel that stores too wide a block at the
            // end is noticed.
            line[kHexLineCapacity] = 'Z';
            encode(data.data(), line);
            ASSERT_EQ(std::string(line, kHexLineCapacity), writtenLine(data)) << name << ", round " << round;
            ASSERT_EQ(line[kHexLineCapacity], 'Z') << name << " wrote past the line";
        }
    }
}

TEST(HexLineKernels, DecodeOnlyTheWrittenLayout) {
    // A written line (digits in either case) is taken; a line with any one character changed
    // into something that is not allowed at its place is left to the byte rule, untouched.
    std::mt19937 generator(4242);
    const std::string digits = "0123456789abcdefABCDEF";
    for (auto [name, decode] : lineDecoders()) {
        for (int round = 0; round < 3000; ++round) {
            Bytes data(16);
            for (auto& b : data) b = static_cast<std::uint8_t>(generator());
            std::string line = writtenLine(data);
            if (round % 2 == 1) {
                for (int k = 0; k < 16; ++k) {
                    // Only the first digit of a pair is raised, and only in some pairs, so one
                    // line mixes both cases. Decimal digits are unchanged by toupper.
                    if (generator() % 3 == 0) line[3 * k] = static_cast<char>(std::toupper(line[3 * k]));
                }
            }
            Bytes out(17, 0xEE);
            ASSERT_EQ(decode(reinterpret_cast<const std::uint8_t*>(line.data()), 1, out.data()), 1u) << name << ": " << line;
            ASSERT_EQ(Bytes(out.begin(), out.begin() + 16), data) << name;
            ASSERT_EQ(out[16], 0xEE) << name;

            std::string broken = line;
            std::size_t place = generator() % kHexLineCapacity;
            // Pair k has its digits at 3k and 3k + 1 and its separator at 3k + 2. The bound of 47
            // is needed for the LF: its place, 48, is divisible by 3 and would pass for a digit's.
            bool digitPlace = place < 47 && place % 3 != 2;
            char c;
            do {
                c = static_cast<char>(generator());
            } while (digitPlace ? digits.find(c) != std::string::npos || c == '\0' : c == line[place]);
            broken[place] = c;
            Bytes untouched(16, 0xEE);
            EXPECT_EQ(decode(reinterpret_cast<const std::uint8_t*>(broken.data()), 1, untouched.data()), 0u)
                << name << ", place " << place << " holds " << static_cast<int>(static_cast<unsigned char>(c));
            // A refused line must leave the output alone, not just return 0.
            EXPECT_EQ(untouched, Bytes(16, 0xEE)) << name;
        }
    }
}

TEST(HexLineKernels, EveryCharacterAtEveryPlace) {
    // Each of the 256 characters at each place of a written line: taken exactly where the
    // layout allows it (any digit at a digit place, the very separator elsewhere), with its
    // value; lines are decoded in groups, so the changed line stands at each place of a group.
    const Bytes data = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    const std::string line = writtenLine(data);
    for (auto [name, decode] : lineDecoders()) {
        for (std::size_t place = 0; place < kHexLineCapacity; ++place) {
            for (int c = 0; c < 256; ++c) {
                const bool digitPlace = place < 47 && place % 3 != 2;
                const int value = std::isxdigit(c) ? (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10) : -1;
                // The cast keeps both sides in the range 0 to 255, whether or not char is signed.
                const bool allowed = digitPlace ? value >= 0 : c == static_cast<unsigned char>(line[place]);
                for (std::size_t at = 0; at < 3; ++at) {
                    std::string text = line + line + line;
                    text[at * kHexLineCapacity + place] = static_cast<char>(c);
                    Bytes out(48, 0xEE);
                    const std::size_t got = decode(reinterpret_cast<const std::uint8_t*>(text.data()), 3, out.data());
                    ASSERT_EQ(got, allowed ? 3 : at) << name << ", place " << place << ", character " << c << ", line " << at;
                    if (!allowed || !digitPlace) continue;
                    Bytes want = data;
                    const std::size_t k = place / 3;
                    // The first digit of a pair replaces the high four bits, the second the low
                    // four. With f at place 3 the byte 23 becomes F3; with f at place 4 it becomes
                    // 2F.
                    want[k] = static_cast<std::uint8_t>(place % 3 == 0 ? (value << 4) | (data[k] & 0x0F) : (data[k] & 0xF0) | value);
                    ASSERT_EQ(Bytes(out.begin() + 16 * static_cast<std::ptrdiff_t>(at), out.begin() + 16 * static_cast<std::ptrdiff_t>(at) + 16), want)
                        << name << ", place " << place << ", character " << c;
                }
            }
        }
    }
}

TEST(HexLineKernels, StopAtTheFirstLineThatIsNotWritten) {
    Bytes data(16 * 10);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::string text;
    for (std::size_t l = 0; l < 10; ++l) text += writtenLine(Bytes(data.begin() + 16 * l, data.begin() + 16 * (l + 1)));
    for (auto [name, decode] : lineDecoders()) {
        // The value 10 stands for no broken line, so all ten must be taken.
        for (std::size_t broken = 0; broken <= 10; ++broken) {
            std::string t = text;
            // Place 2 is the first separator. The byte rule would skip a comma there, but a kernel
            // takes only the blank.
            if (broken < 10) t[broken * kHexLineCapacity + 2] = ',';
            Bytes out(data.size(), 0xEE);
            std::size_t got = decode(reinterpret_cast<const std::uint8_t*>(t.data()), 10, out.data());
            ASSERT_EQ(got, broken) << name;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + 16 * got), Bytes(data.begin(), data.begin() + 16 * got)) << name;
            // The output behind the lines taken must still hold its filling, even for a kernel
            // that works on several lines at a time.
            EXPECT_EQ(Bytes(out.begin() + 16 * got, out.end()), Bytes(out.size() - 16 * got, 0xEE)) << name;
        }
        // With zero lines there is nothing to write, so a null output is allowed.
        EXPECT_EQ(decode(reinterpret_cast<const std::uint8_t*>(text.data()), 0, nullptr), 0u) << name;
    }
}

TEST(HexTextDecoder, EveryKernelAgreesWithThePlainRuleOnMixedText) {
    // Written lines among junk, odd digit counts, Ctrl-Z, CR-only and LF-only lines, lines
    // without separators and lines far longer than a block, fed in random pieces.
    std::mt19937 generator(2026);
    const std::string junk = "0123456789abcdefABCDEF \t,;xZ\r\n\x80\xff";
    for (auto [name, kernel] : lineDecoders()) {
        for (int round = 0; round < 100; ++round) {
            std::string text;
            // At least one part is made, so the text is never empty and the remainder by its size
            // further down is defined.
            int parts = 1 + generator() % 300;
            for (int p = 0; p < parts; ++p) {
                Bytes data(16);
                for (auto& b : data) b = static_cast<std::uint8_t>(generator());
                std::string line = writtenLine(data);
                switch (generator() % 10) {
                    // The bound of 47 spares the CR LF. When a blank is hit instead of a digit,
                    // the digit count stays even but the line no longer has the written layout.
                    case 0: line.erase(generator() % 47, 1); break;                           // an odd digit count
                    case 1: line.erase(line.size() - 2, 1); break;                            // LF only
                    case 2: line.erase(line.size() - 1, 1); break;                            // CR only
                    case 3: line.erase(std::remove(line.begin(), line.end(), ' '), line.end()); break;
                    // The number of zeros can be odd, and then the pairs of the line behind them
                    // shift by one digit.
                    case 4: line = std::string(4100 + generator() % 2000, '0') + line; break;  // longer than a block
                    case 5: for (int k = 0; k < 8; ++k) line[generator() % line.size()] = junk[generator() % junk.size()]; break;
                    default: break;                                                           // as written
                }
                text += line;
            }
            if (generator() % 5 == 0) text[generator() % text.size()] = '\x1a';
            std::int32_t capacity = generator() % 4 == 0 ? static_cast<std::int32_t>(generator() % 5000)
                                                          : static_cast<std::int32_t>(text.size() / 2);
            // Half the rounds use large pieces that hold many whole lines. The others use at most
            // 200 characters, room for four whole lines of 49, and below 49 no piece can hold even
            // one.
            std::size_t piece = generator() % 2 == 0 ? 65536 : 1 + generator() % 200;
            bool wantLeftOver = false;
            Bytes want = referenceDecode(text, capacity, wantLeftOver);
            bool leftOver = false;
            Bytes got = decode(text, capacity, piece, &leftOver, kernel);
            ASSERT_EQ(got, want) << name << ", round " << round << ", capacity " << capacity << ", pieces of " << piece;
            const std::size_t window = 1 + generator() % 3000;
            bool windowLeftOver = false;
            ASSERT_EQ(decode(text, capacity, piece, &windowLeftOver, kernel, window), want)
                << name << ", round " << round << ", through a window of " << window;
            EXPECT_EQ(windowLeftOver, leftOver) << name << ", round " << round;
            bool full = static_cast<std::int32_t>(got.size()) >= capacity;
            EXPECT_EQ(!full && leftOver, wantLeftOver) << name << ", round " << round;
        }
    }
}

// The best kernel, counting the lines it takes.
std::size_t linesTaken = 0;
// The kernel's parameters leave no place for a counter, so it lives outside and must be set to 0
// before each run. The result is passed on unchanged, so the decoder behaves as with the best
// kernel itself.
std::size_t countingKernel(const std::uint8_t* text, std::size_t lines, std::uint8_t* out) {
    const std::size_t got = bestHexLineDecoder()(text, lines, out);
    linesTaken += got;
    return got;
}

TEST(HexTextDecoder, WrittenLinesAfterAnOddDigitCountAreStillTakenWhole) {
    // After a line with one digit too many, every written line carries a digit in and out;
    // they are still taken whole, with the bytes of the plain rule.
    std::string text = "0a 1b 2\r\n";
    for (int l = 0; l < 100; ++l) {
        Bytes data(16);
        for (int k = 0; k < 16; ++k) data[k] = static_cast<std::uint8_t>(l * 16 + k * 5);
        text += writtenLine(data);
    }
    text += "7\r\n";
    bool wantLeftOver = true;
    const Bytes want = referenceDecode(text, static_cast<std::int32_t>(text.size() / 2), wantLeftOver);
    for (std::size_t window : {std::size_t{0}, std::size_t{1000}}) {
        linesTaken = 0;
        bool leftOver = true;
        // The piece of 1 << 20 is longer than the text, so without a window a single feed sees all
        // of it. With one, decode cuts the piece to what the window allows.
        EXPECT_EQ(decode(text, static_cast<std::int32_t>(text.size() / 2), 1 << 20, &leftOver, countingKernel, window), want);
        EXPECT_EQ(leftOver, wantLeftOver);
        EXPECT_FALSE(leftOver) << "the last 7 is the partner of the carried digit";
        // Through a window the pieces are shorter: a line across two of them is not whole in either.
        EXPECT_GE(linesTaken, window == 0 ? 100u : 96u) << "window " << window;
    }
}

// The 4 and the 5 stand at the two ends with 233 other characters between them, NUL and the bytes
// from 80 up included. In pieces of 7, the waiting 4 must survive many feeds that bring no digit.
TEST(HexTextDecoder, EveryNonDigitByteIsSkipped) {
    std::string text;
    for (int c = 0; c < 256; ++c) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // Ctrl-Z is left out because it ends the text, and the 5 would never be reached.
        if (!digit && c != 0x1A) text.push_back(static_cast<char>(c));
    }
    text += "5";
    text.insert(text.begin(), '4');
    // The capacity of 4 leaves room for bytes that a character wrongly read as a digit would add.
    EXPECT_EQ(decode(text, 4, 7), Bytes{0x45});
}

}  // namespace
}  // namespace vorn
