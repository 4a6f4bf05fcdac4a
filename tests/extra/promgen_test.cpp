// Tests of vorn-promgen: the .bit parser, the bit reversal and hex layout, the command
// line, and the built program run on synthetic .bit files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BitFile.h"
#include "CommandLine.h"
#include "PromWriter.h"
#include "common/About.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- building synthetic .bit files ----

struct Field {
    // The key is one byte and need not be a letter: one test uses 0x07.
    uint8_t key;
    // The length is not stored here; buildBit derives it from the size, so a wrong length has to
    // be made by editing the finished bytes.
    Bytes content;
};

// The NUL counts towards the field's length: "v300pq240" has 9 characters and gives a content of
// 10 bytes.
Bytes text0(const std::string& s) {  // NUL-terminated string content
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// The leading fields as the design tools write them: 00 09 <9 bytes> 00 01, the 'a' follows.
Bytes standardHeader() { return {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x01}; }

// The order matters to the tests: one replaces the part name through index 1, another inserts a
// field at index 2, between 'b' and 'c'.
std::vector<Field> standardFields() {
    return {{'a', text0("design.ncd;UserID=0xFFFFFFFF")},
            {'b', text0("v300pq240")},
            {'c', text0("2003/01/15")},
            {'d', text0("12:34:56")}};
}

// A null data pointer leaves the 'e' field out altogether, while a pointer to an empty vector
// writes an 'e' field of length 0. The parser tests expect different errors for the two, NoData
// and EmptyData.
Bytes buildBit(const Bytes& header, const std::vector<Field>& fields, const Bytes* data, const Bytes& trailing = {}) {
    Bytes out = header;
    for (const Field& f : fields) {
        out.push_back(f.key);
        // The length is 16 bits, high byte first: the 29 bytes of the standard 'a' content become
        // 00 1D.
        out.push_back(static_cast<uint8_t>(f.content.size() >> 8));
        out.push_back(static_cast<uint8_t>(f.content.size()));
        out.insert(out.end(), f.content.begin(), f.content.end());
    }
    if (data) {
        const uint32_t n = static_cast<uint32_t>(data->size());
        out.push_back('e');
        // Unlike the other fields, 'e' has a 32-bit length, also high byte first: 218976 is
        // written as 00 03 57 60.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
        out.insert(out.end(), data->begin(), data->end());
    }
    // These bytes lie after the end of 'e' and no length field counts them.
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

Bytes buildStandardBit(const Bytes& data, const Bytes& trailing = {}) {
    return buildBit(standardHeader(), standardFields(), &data, trailing);
}

// Dummy words, the sync word, then a pattern that runs through all 256 byte values in
// every 256 consecutive bytes (37 is odd).
Bytes syntheticData(uint32_t length) {
    Bytes d;
    d.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        // The first 20 bytes are fixed, so a test can name the start of the hex text exactly:
        // sixteen FF, then AA 99 55 66 taken by i - 16. The pattern starts at i = 20 with 20 * 37
        // + 11 = 751, which is EF in the low byte.
        if (i < 16) d.push_back(0xFF);
        else if (i < 20) d.push_back(Bytes{0xAA, 0x99, 0x55, 0x66}[i - 16]);
        else d.push_back(static_cast<uint8_t>(i * 37u + 11u));
    }
    return d;
}

// Takes the bits from the lowest up and shifts each into the low end of r, so the first one taken
// ends up highest: 0x12 (00010010) gives 0x48 (01001000). It is written apart from
// promgen::reverseBits so that the two can be compared.
uint8_t referenceReverse(uint8_t v) {
    uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit) r = static_cast<uint8_t>((r << 1) | ((v >> bit) & 1));
    return r;
}

// vorn's reading of hex text: every non-digit is skipped, digits pair across anything.
Bytes readHexLikeVorn(const std::string& text) {
    Bytes out;
    // Holds the high digit until its partner comes; -1 means none is waiting. A last digit without
    // a partner is dropped, so tests that must notice stray characters also check the text's size
    // or its lines.
    int pending = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else continue;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<uint8_t>(pending * 16 + v));
            pending = -1;
        }
    }
    return out;
}

// The bytes expected after reading the hex text back: each has its bits reversed, while the order
// of the bytes stays.
Bytes reversedAll(const Bytes& data) {
    Bytes r;
    for (uint8_t b : data) r.push_back(referenceReverse(b));
    return r;
}

// ---- the parser in-process ----

TEST(PromgenBitReversal, EveryByteValueMatchesReference) {
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (uint32_t v = 0; v < 256; ++v) {
        EXPECT_EQ(promgen::reverseBits(static_cast<uint8_t>(v)), referenceReverse(static_cast<uint8_t>(v))) << v;
    }
    // Fixed pairs guard against a mistake shared by the function and its reference. They include
    // values that read the same both ways, such as 0x99, and both halves of a swap, 0x01 and 0x80.
    const struct {
        uint8_t in, out;
    } known[] = {{0x00, 0x00}, {0x01, 0x80}, {0x80, 0x01}, {0x0F, 0xF0}, {0x12, 0x48}, {0xAA, 0x55},
                 {0x99, 0x99}, {0x66, 0x66}, {0x55, 0xAA}, {0xFF, 0xFF}, {0xC3, 0xC3}, {0x2C, 0x34}};
    // The cast makes a failure print a number; a uint8_t would be streamed as a character.
    for (const auto& k : known) EXPECT_EQ(promgen::reverseBits(k.in), k.out) << int(k.in);
}

TEST(PromgenHexText, LayoutAndContent) {
    // No data gives no text at all, not an empty line, while a single byte already gets its own CR
    // LF.
    EXPECT_EQ(promgen::formatHex({}), "");
    EXPECT_EQ(promgen::formatHex(Bytes{0x01}), "80\r\n");
    EXPECT_EQ(promgen::formatHex(Bytes{0xAA, 0x99, 0x55, 0x66}), "5599AA66\r\n");

    // The sizes sit on both sides of the 32-byte line limit: 32 bytes must not open an empty
    // second line, and 33 must put one byte on it.
    const struct {
        uint32_t bytes;
        uint32_t lines;
    } cases[] = {{31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}, {256, 8}};
    for (const auto& c : cases) {
        Bytes data(c.bytes);
        for (uint32_t i = 0; i < c.bytes; ++i) data[i] = static_cast<uint8_t>(i);
        const std::string text = promgen::formatHex(data);
        std::vector<std::string> lines;
        size_t start = 0;
        // Each pass takes the text up to the next CR LF and moves start past it. After the last
        // pass start equals the size only if nothing follows the final CR LF, which the next
        // assertion relies on.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        ASSERT_EQ(start, text.size()) << "text must end with CR LF";
        ASSERT_EQ(lines.size(), c.lines) << c.bytes;
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t expected = i + 1 < lines.size() ? 64 : (c.bytes - 32 * i) * 2;
            EXPECT_EQ(lines[i].size(), expected) << c.bytes << " line " << i;
            // Lower case is refused here, although readHexLikeVorn would accept it; a lone CR or
            // LF within a line fails too.
            EXPECT_EQ(lines[i].find_first_not_of("0123456789ABCDEF"), std::string::npos) << lines[i];
        }
        EXPECT_EQ(readHexLikeVorn(text), reversedAll(data));
    }
}

// The cases pin the plural rule: 1 takes "bajt", numbers ending in 2 to 4 take "bajty" unless they
// end in 12 to 14, and the rest take "bajtow". So 22 gives "bajty" but 112 gives "bajtow".
TEST(PromgenMessages, ByteCountsTakeTheirPolishForm) {
    const struct {
        uint64_t count;
        const char* text;
    } cases[] = {{0, "0 bajtow"},   {1, "1 bajt"},     {2, "2 bajty"},       {4, "4 bajty"},
                 {5, "5 bajtow"},   {11, "11 bajtow"}, {12, "12 bajtow"},    {14, "14 bajtow"},
                 {21, "21 bajtow"}, {22, "22 bajty"},  {112, "112 bajtow"}, {589452, "589452 bajty"}};
    for (const auto& c : cases) EXPECT_EQ(promgen::countBytes(c.count), c.text);
}

// A dot in a folder name is no extension: "rev.2/design" must become "rev.2/design.hex", not
// "rev.hex". With several dots in the file name just the last part is replaced, and a name without
// an extension gets one added.
TEST(PromgenOutputName, ReplacesTheExtensionOfTheLastComponent) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"design.bit", "design.hex"},     {"a.b.bit", "a.b.hex"},        {"design", "design.hex"},
                 {"rev.2/design", "rev.2/design.hex"}, {"rev.2/design.bit", "rev.2/design.hex"},
                 {"/tmp/x.BIT", "/tmp/x.hex"}};
    for (const auto& c : cases) EXPECT_EQ(promgen::outputName(c.in, ".hex"), c.out) << c.in;
    EXPECT_EQ(promgen::outputName("design.bit", ".prm"), "design.prm");
}

// The variants show that the parser cannot rely on a fixed offset of 'a', nor on the second
// field's number alone: 00 03 is followed by three bytes, but 00 07 by 'a' at once. All of them
// must give the same fields and data.
TEST(PromgenParser, HeaderVariantsAreAccepted) {
    const struct {
        const char* what;
        Bytes header;
    } cases[] = {
        {"as written by the tools", standardHeader()},
        {"other first field length", {0x00, 0x03, 0x11, 0x22, 0x33, 0x00, 0x01}},
        {"empty first field", {0x00, 0x00, 0x00, 0x01}},
        {"no second field", {0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"longer second field", {0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00, 0x03, 0x10, 0x20, 0x30}},
        {"second field count other than 1", {0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00, 0x07}},
    };
    const Bytes data = syntheticData(100);
    for (const auto& c : cases) {
        promgen::BitFile bit;
        const promgen::BitResult r = promgen::parseBitFile(buildBit(c.header, standardFields(), &data), bit);
        // Stops at the first refused header, since the fields of bit would say nothing useful
        // after a failure.
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.message;
        EXPECT_EQ(bit.designName, "design.ncd;UserID=0xFFFFFFFF") << c.what;
        EXPECT_EQ(bit.partName, "v300pq240") << c.what;
        EXPECT_EQ(bit.date, "2003/01/15") << c.what;
        EXPECT_EQ(bit.time, "12:34:56") << c.what;
        EXPECT_EQ(bit.data, data) << c.what;
        EXPECT_EQ(bit.trailingBytes, 0u) << c.what;
    }
}

TEST(PromgenParser, UnknownKeysAreSkippedByTheirLength) {
    // The unknown field holds bytes that would look like an 'e' field if it were not skipped.
    const Bytes decoy = {'e', 0x00, 0x00, 0x00, 0x02, 0xDE, 0xAD};
    std::vector<Field> fields = standardFields();
    // Placed before 'c', so the date is found only if the parser steps over exactly the declared
    // seven bytes.
    fields.insert(fields.begin() + 2, Field{'x', decoy});
    // An unknown field of length 0 directly before 'e' is valid too and must not upset the
    // position of the next key.
    fields.push_back(Field{0x07, {}});
    const Bytes data = syntheticData(40);
    promgen::BitFile bit;
    const promgen::BitResult r = promgen::parseBitFile(buildBit(standardHeader(), fields, &data), bit);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(bit.data, data);
    EXPECT_EQ(bit.date, "2003/01/15");
    // Skipped keys are recorded in the order of the file, one entry for each field.
    EXPECT_EQ(bit.skippedKeys, (Bytes{'x', 0x07}));
}

TEST(PromgenParser, StringsStopAtNulAndMayLackIt) {
    // In 'a' the text ends at the NUL and the rest of the 8 declared bytes is ignored; in 'b'
    // there is no NUL, so the declared length ends the text. 'c' and 'd' are absent, which is no
    // error and leaves the date empty.
    const std::vector<Field> fields = {{'a', {'t', 'o', 'p', 0, 'j', 'u', 'n', 'k'}}, {'b', {'2', 's', '3'}}};
    // Three bytes without a sync word are enough: the parser judges the structure of the file, not
    // the content of the stream.
    const Bytes data = {1, 2, 3};
    promgen::BitFile bit;
    ASSERT_TRUE(promgen::parseBitFile(buildBit(standardHeader(), fields, &data), bit).ok());
    EXPECT_EQ(bit.designName, "top");
    EXPECT_EQ(bit.partName, "2s3");
    EXPECT_EQ(bit.date, "");
}

TEST(PromgenParser, TrailingBytesAreCountedNotRead) {
    const Bytes data = syntheticData(50);
    promgen::BitFile bit;
    ASSERT_TRUE(promgen::parseBitFile(buildStandardBit(data, {0xDE, 0xAD, 0xBE}), bit).ok());
    EXPECT_EQ(bit.data, data);
    // The surplus is reported as a count and does not make the result an error; the program turns
    // it into a warning.
    EXPECT_EQ(bit.trailingBytes, 3u);
}

// Every proper prefix of a good file is refused, with the kind the cut position gives:
// within the leading fields it is not a bitstream; exactly before a key the 'e' field is
// missing; anywhere else a declared length runs past the end.
TEST(PromgenParser, EveryPrefixOfAGoodFileIsRefused) {
    const Bytes data = syntheticData(48);
    const Bytes file = buildStandardBit(data);
    // The header is 13 bytes long, so 'a' sits at offset 13 and a cut at 13 keeps the whole header
    // but no key.
    const uint32_t tagStart = static_cast<uint32_t>(standardHeader().size());
    std::set<uint32_t> keyPositions;
    uint32_t pos = tagStart;
    for (const Field& f : standardFields()) {
        keyPositions.insert(pos);
        // A field takes one key byte, two length bytes and its content. From 13 the keys therefore
        // fall at 13, 45, 58 and 72, and 'e' at 84.
        pos += 3 + static_cast<uint32_t>(f.content.size());
    }
    keyPositions.insert(pos);  // the 'e' key

    // The full size is left out because the uncut file is valid.
    for (uint32_t cut = 0; cut < file.size(); ++cut) {
        promgen::BitFile bit;
        const promgen::BitResult r =
            promgen::parseBitFile(std::span<const uint8_t>(file.data(), cut), bit);
        promgen::BitError expected = promgen::BitError::Truncated;
        // This test has to come first: offset 13 is also in keyPositions, but a file that ends
        // before 'a' is not yet recognised as a bitstream, so NotBitstream wins over NoData there.
        if (cut <= tagStart) expected = promgen::BitError::NotBitstream;
        else if (keyPositions.count(cut)) expected = promgen::BitError::NoData;
        EXPECT_EQ(r.error, expected) << "cut at " << cut << ": " << r.message;
        EXPECT_FALSE(r.message.empty()) << cut;
    }
}

// One bad file and how it must be refused. The parser test compares the error and the phrase; the
// test of the built program sees only the phrase on stderr.
struct MalformedCase {
    const char* what;
    Bytes file;
    promgen::BitError error;
    // A part of the message, so the wording around it may change without breaking the tests.
    const char* phrase;  // must appear in the message
};

// Shared by the in-process and the end-to-end test, so a case added here is checked in both.
std::vector<MalformedCase> malformedCases() {
    const Bytes data = syntheticData(64);
    Bytes eTooLong = buildStandardBit(data);
    // 63 data bytes remain. The case with the cut length field removes 64 + 2 more, which takes
    // the data and three of the four length bytes and leaves 'e' with a single one.
    eTooLong.pop_back();  // declared length now one past the end
    Bytes aTooLong = standardHeader();
    aTooLong.insert(aTooLong.end(), {'a', 0x00, 0x40, 'x', 0});  // claims 64 bytes, holds 2
    Bytes unknownTooLong = buildBit(standardHeader(), {{'a', text0("x")}}, nullptr);
    // The length 01 00 means 256 bytes, but three follow. An unknown field must be checked against
    // the end of the file just like a known one.
    unknownTooLong.insert(unknownTooLong.end(), {'q', 0x01, 0x00, 1, 2, 3});
    const Bytes empty;
    // Read as a header, the letters "en" are the length 0x656E = 25966, far more than the text
    // holds, so the first field is what gets refused.
    const std::string text = "entity top is port (clk : in std_logic); end;";
    return {
        {"empty file", {}, promgen::BitError::NotBitstream, "nie jest plikiem bitstream"},
        {"one byte", {0x00}, promgen::BitError::NotBitstream, "nie jest plikiem bitstream"},
        {"text file", Bytes(text.begin(), text.end()), promgen::BitError::NotBitstream, "pierwsze pole"},
        {"first field past end", {0x00, 0x09, 1, 2, 3}, promgen::BitError::NotBitstream, "pierwsze pole"},
        {"no 'a' after the header", {0x00, 0x02, 1, 2, 0x00, 0x01, 'b', 0x00, 0x01, 0x00},
         promgen::BitError::NotBitstream, "brak pola 'a'"},
        {"'a' length past end", aTooLong, promgen::BitError::Truncated, "pole 'a'"},
        {"'e' length past end", eTooLong, promgen::BitError::Truncated, "pole 'e'"},
        {"'e' length field cut", Bytes(eTooLong.begin(), eTooLong.end() - 64 - 2), promgen::BitError::Truncated,
         "dlugosci pola 'e'"},
        {"no 'e' field", buildBit(standardHeader(), standardFields(), nullptr), promgen::BitError::NoData,
         "brak pola 'e'"},
        {"unknown key past end", unknownTooLong, promgen::BitError::Truncated, "pole 'q'"},
        {"empty 'e' field", buildStandardBit(empty), promgen::BitError::EmptyData, "pole 'e' nie zawiera"},
    };
}

TEST(PromgenParser, MalformedFilesAreRefusedWithTheirReason) {
    for (const MalformedCase& c : malformedCases()) {
        promgen::BitFile bit;
        const promgen::BitResult r = promgen::parseBitFile(c.file, bit);
        EXPECT_EQ(r.error, c.error) << c.what << ": " << r.message;
        EXPECT_NE(r.message.find(c.phrase), std::string::npos) << c.what << ": " << r.message;
    }
}

// ---- the command line in-process ----

TEST(PromgenCommandLine, AcceptsTheOptionsInAnyOrder) {
    // The groups may change places, but -u takes two values, the address and then the file name,
    // and these stay together in each line.
    const std::vector<std::vector<std::string>> accepted = {
        {"-u", "0", "design.bit", "-p", "hex", "-s", "2048", "-w"},
        {"-w", "-s", "2048", "-p", "hex", "-u", "0", "design.bit"},
        {"-p", "hex", "-u", "0", "design.bit", "-w", "-s", "2048"},
    };
    for (const auto& args : accepted) {
        const promgen::CommandLineResult r = promgen::parseCommandLine(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.options.help);
        EXPECT_EQ(r.options.bitFile, "design.bit");
    }
    // Help, version and sample stand alone, without the options that a conversion requires.
    const std::vector<std::string> help = {"--help"};
    const promgen::CommandLineResult r = promgen::parseCommandLine(help);
    EXPECT_TRUE(r.ok && r.options.help);
    const std::vector<std::string> version = {"--version"};
    const promgen::CommandLineResult v = promgen::parseCommandLine(version);
    EXPECT_TRUE(v.ok && v.options.version && !v.options.help);
    const std::vector<std::string> sample = {"--sample", "demo.bit"};
    const promgen::CommandLineResult s = promgen::parseCommandLine(sample);
    // The name after --sample is the file to be written, yet it is returned in the same bitFile
    // member as the input of a conversion.
    EXPECT_TRUE(s.ok && s.options.sample && s.options.bitFile == "demo.bit");
    EXPECT_NE(promgen::usageText().find("Usage: vorn-promgen -u 0 FILE.bit -p hex -s 2048 -w"), std::string::npos);
}

// Arguments without the program name, and a part of the message they must cause.
struct RefusedLine {
    std::vector<std::string> args;
    const char* phrase;
};

// Each line has one fault in view, as the message names the first one found: an empty line reports
// the missing -u. An argument starting with a dash is not taken as a value, so "-p -s 2048" lacks
// the value of -p, and "-u 0 -p" lacks the file name.
std::vector<RefusedLine> refusedLines() {
    return {
        {{}, "brak opcji -u 0"},
        {{"-u", "0", "d.bit", "-p", "mcs", "-s", "2048", "-w"}, "nieobslugiwana wartosc opcji -p: mcs"},
        {{"-u", "1", "d.bit", "-p", "hex", "-s", "2048", "-w"}, "nieobslugiwany adres po opcji -u: 1"},
        {{"-u", "0", "d.bit", "-p", "hex", "-s", "1024", "-w"}, "nieobslugiwana wartosc opcji -s: 1024"},
        {{"-p", "hex", "-s", "2048", "-w", "-u", "0"}, "brak nazwy pliku .bit"},
        {{"-u", "0", "-p", "hex", "-s", "2048", "-w"}, "brak nazwy pliku .bit"},
        {{"-u"}, "po opcji -u brak adresu"},
        {{"-u", "0", "d.bit", "-p", "-s", "2048", "-w"}, "po opcji -p brak wartosci"},
        {{"-u", "0", "d.bit", "-p", "hex", "-s", "2048", "-w", "-x"}, "nieznana opcja: -x"},
        {{"-u", "0", "d.bit", "-p", "hex", "-s", "2048", "-w", "extra"}, "nadmiarowy argument: extra"},
        {{"-u", "0", "d.bit", "-p", "hex", "-s", "2048"}, "brak opcji -w"},
        {{"-u", "0", "d.bit", "-s", "2048", "-w"}, "brak opcji -p hex"},
        {{"-u", "0", "d.bit", "-p", "hex", "-w"}, "brak opcji -s 2048"},
        {{"-u", "0", "d.bit", "-p", "hex", "-s", "2048", "-w", "-w"}, "opcja -w podana wiecej niz raz"},
        {{"-u", "0", "d.bit", "-u", "0", "e.bit", "-p", "hex", "-s", "2048", "-w"}, "opcja -u podana wiecej"},
        {{"--sample"}, "--sample potrzebuje samej nazwy pliku"},
        {{"--sample", "-w"}, "--sample potrzebuje samej nazwy pliku"},
        {{"--sample", "a.bit", "b.bit"}, "--sample potrzebuje samej nazwy pliku"},
        {{"-u", "0", "d.bit", "--sample", "a.bit"}, "--sample potrzebuje samej nazwy pliku"},
    };
}

TEST(PromgenCommandLine, RefusesEverythingElseNamingTheFault) {
    for (const RefusedLine& c : refusedLines()) {
        const promgen::CommandLineResult r = promgen::parseCommandLine(c.args);
        EXPECT_FALSE(r.ok) << c.phrase;
        EXPECT_NE(r.error.find(c.phrase), std::string::npos) << "got: " << r.error;
    }
}

// ---- the built program end to end ----

struct RunResult {
    // Stays -1 unless the command ended normally, so it cannot be mistaken for an exit code.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string and no failure, so a test that needs the file
// to exist must show it by the content or by listing().
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE needs a function returning void. A failure leaves just this function, and the
    // calling test carries on.
    ASSERT_TRUE(out.good()) << p;
}

// Makes one shell word of any text. Within single quotes the shell treats nothing but the quote
// itself as special, so that one closes the quotes, adds an escaped quote and opens them again:
// it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Gives each test a folder of its own. The program works in "work" and its captured output goes to
// "io", so listing() shows what the program left behind and not the test's own files.
class PromgenRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Random names keep tests that run at the same time out of each other's folders.
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("vorn-promgen-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "io");
        work_ = root_ / "work";
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a leftover folder cannot fail a test
        // that passed.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs the program in the work folder with the given arguments.
    RunResult run(const std::vector<std::string>& args) {
        std::string cmd = "cd ";
        cmd += quote(work_.string());
        cmd += " && ";
        // The program starts after the cd, so a relative path here would be looked up from the
        // work folder.
        cmd += quote(VORN_PROMGEN_EXE);
        for (const std::string& a : args) {
            cmd += ' ';
            cmd += quote(a);
        }
        cmd += " >";
        cmd += quote((root_ / "io" / "out").string());
        cmd += " 2>";
        cmd += quote((root_ / "io" / "err").string());
        RunResult r;
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit code itself, so the code has to be
        // extracted.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The redirections truncate both files, so a test may call run() repeatedly and sees only
        // the output of the latest call.
        r.out = readFile(root_ / "io" / "out");
        r.err = readFile(root_ / "io" / "err");
        return r;
    }

    // The one complete conversion command; the tests vary just the file name.
    RunResult runOn(const std::string& bitName) { return run({"-u", "0", bitName, "-p", "hex", "-s", "2048", "-w"}); }

    // The names in the work folder, sorted.
    std::vector<std::string> listing(const fs::path& dir) const {
        std::vector<std::string> names;
        // Takes the names of one level, folders included, without descending into them.
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // The iterator gives no particular order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> listing() const { return listing(work_); }

    fs::path root_;
    fs::path work_;
};

struct Device {
    const char* name;
    const char* part;
    // Size of the configuration data in bytes, without the header and fields of the .bit file.
    uint32_t length;
};

TEST_F(PromgenRun, WritesHexAndReportForEachDevice) {
    const Device devices[] = {{"XCV300", "v300pq240", 218976}, {"XCV800", "v800hq240", 589452},
                              {"XC2S300E", "2s300epq208", 234456}};
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        const Bytes data = syntheticData(d.length);
        std::vector<Field> fields = standardFields();
        // Index 1 is the 'b' field, the part name that the report must show.
        fields[1].content = text0(d.part);
        const std::string base = std::string("cfg_") + d.name;
        writeFile(work_ / (base + ".bit"), buildBit(standardHeader(), fields, &data));

        const RunResult r = runOn(base + ".bit");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(base + ".hex"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(base + ".prm"), std::string::npos) << r.out;

        const std::string hex = readFile(work_ / (base + ".hex"));
        // Forty digits are the first 20 bytes: FF stays FF when reversed, and AA 99 55 66 becomes
        // 55 99 AA 66.
        EXPECT_EQ(hex.substr(0, 40), std::string(32, 'F') + "5599AA66");
        // Only digit pairs and CR LF: full lines of 32 bytes, the last one shorter.
        const uint32_t lines = (d.length + 31) / 32;
        // Two digits for each byte and two characters for each line end: 589452 bytes make 18421
        // lines, the last of 12 bytes, so 1178904 + 36842 = 1215746 characters. The 218976 bytes
        // of the XCV300 fill 6843 lines exactly.
        EXPECT_EQ(hex.size(), static_cast<size_t>(d.length) * 2 + lines * 2u);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF\r\n"), std::string::npos);
        EXPECT_EQ(hex.substr(64, 2), "\r\n");
        EXPECT_EQ(hex.substr(hex.size() - 2), "\r\n");
        EXPECT_EQ(readHexLikeVorn(hex), reversedAll(data));

        const std::string prm = readFile(work_ / (base + ".prm"));
        char length[64];
        // The report gives the length in hex as well, in capitals and without padding: 589452
        // appears as (0x8FE8C).
        std::snprintf(length, sizeof length, "(0x%X)", d.length);
        for (const std::string& item : {std::string(base + ".bit"), std::string(d.part),
                                        std::string("design.ncd;UserID=0xFFFFFFFF"), std::string("2003/01/15"),
                                        std::string("12:34:56"), promgen::countBytes(d.length), std::string(length), std::string("hex")}) {
            EXPECT_NE(prm.find(item), std::string::npos) << item << " missing in:\n" << prm;
        }
    }
    // Three devices with a .bit, a .hex and a .prm each.
    EXPECT_EQ(listing().size(), 9u) << "no temporaries may remain";
}

// The sample bitstream is a .bit file this program reads back: the XCV300's stream length, the
// leading FF bytes and the synchronisation word as the port receives them, then zeros.
TEST_F(PromgenRun, TheSampleBitstreamIsAnXcv300Design) {
    const RunResult made = run({"--sample", "demo.bit"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, "Zapisano demo.bit: przykladowy projekt XCV300, 218976 bajtow danych (0x35760)\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"demo.bit"}) << "no temporaries may remain";

    const RunResult r = runOn("demo.bit");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string hex = readFile(work_ / "demo.hex");
    // 32 bytes a line: the FF bytes fill the first, the synchronisation word starts the second.
    EXPECT_EQ(hex.substr(0, 74), std::string(64, 'F') + "\r\n5599AA66");
    EXPECT_EQ(hex.size(), 218976u * 2 + (218976u + 31) / 32 * 2);
    // The search starts right behind the sync word, so from there to the end nothing but zeros and
    // line ends may occur.
    EXPECT_EQ(hex.find_first_not_of("0\r\n", 74), std::string::npos);
    const std::string prm = readFile(work_ / "demo.prm");
    EXPECT_NE(prm.find("v300pq240"), std::string::npos) << prm;
}

TEST_F(PromgenRun, NameWithDotInFolderAndExistingOutputsReplaced) {
    fs::create_directories(work_ / "rev.2");
    const Bytes data = syntheticData(300);
    writeFile(work_ / "rev.2" / "design.bit", buildStandardBit(data));
    // The old content is valid hex, so if it survived it would read back as one byte and fail the
    // comparison below.
    writeFile(work_ / "rev.2" / "design.hex", Bytes{'0', '0'});
    writeFile(work_ / "rev.2" / "design.prm", Bytes{'o', 'l', 'd'});

    const RunResult r = runOn("rev.2/design.bit");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readHexLikeVorn(readFile(work_ / "rev.2" / "design.hex")), reversedAll(data));
    // A missing report would pass this check as well, because readFile returns an empty string for
    // it; the listing below proves that the file is there.
    EXPECT_NE(readFile(work_ / "rev.2" / "design.prm"), "old");
    EXPECT_EQ(listing(work_ / "rev.2"), (std::vector<std::string>{"design.bit", "design.hex", "design.prm"}));
}

TEST_F(PromgenRun, TrailingBytesGiveAWarningAndAreNotWritten) {
    const Bytes data = syntheticData(1000);
    // The parentheses matter: Bytes(5, 0x42) is five bytes of 0x42, whereas braces would make the
    // two bytes 05 42.
    writeFile(work_ / "t.bit", buildStandardBit(data, Bytes(5, 0x42)));
    const RunResult r = runOn("t.bit");
    // Surplus bytes are no failure: the exit code is 0 and the hex file is written, with the
    // warning on stderr.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Uwaga"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pominieto 5 bajtow"), std::string::npos) << r.err;
    EXPECT_EQ(readHexLikeVorn(readFile(work_ / "t.hex")), reversedAll(data));
}

TEST_F(PromgenRun, MalformedFilesLeaveNoOutputBehind) {
    // One byte more than the PROM holds, the smallest size that must be refused.
    Bytes tooBig = buildStandardBit(Bytes(promgen::promSizeBytes + 1u, 0x5A));
    std::vector<MalformedCase> cases = malformedCases();
    // This file is well formed, so the case belongs here and not in malformedCases(). Its None is
    // not compared in this test, which looks at the exit code and the phrase.
    cases.push_back({"data larger than the PROM", tooBig, promgen::BitError::None, "nie mieszcza sie"});
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(work_ / "bad.bit", c.file);
        // Outputs of an earlier run must not survive, or vorn would load them.
        writeFile(work_ / "bad.hex", Bytes{'A', 'B'});
        writeFile(work_ / "bad.prm", Bytes{'x'});
        const RunResult r = runOn("bad.bit");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("bad.bit"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.phrase), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // Both earlier outputs must be gone, and no temporary may have taken their place.
        EXPECT_EQ(listing(), (std::vector<std::string>{"bad.bit"}));
    }
}

TEST_F(PromgenRun, InputThatCannotBeReadIsRefused) {
    const struct {
        const char* name;
        const char* phrase;
    } cases[] = {{"missing.bit", "plik nie istnieje"}, {"folder.bit", "to jest katalog"}};
    fs::create_directories(work_ / "folder.bit");
    for (const auto& c : cases) {
        // Outputs of an earlier run go here too, or vorn would convert the old design.
        const std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
        writeFile(work_ / (base + ".hex"), Bytes{'A', 'B'});
        writeFile(work_ / (base + ".prm"), Bytes{'x'});
        const RunResult r = runOn(c.name);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.phrase), std::string::npos) << r.err;
    }
    // Checked once after both cases; the folder given as input must itself still be there.
    EXPECT_EQ(listing(), (std::vector<std::string>{"folder.bit"}));
}

TEST_F(PromgenRun, OutputThatCannotBeReplacedLeavesNoTemporary) {
    writeFile(work_ / "d.bit", buildStandardBit(syntheticData(100)));
    // A folder with something in it can be neither overwritten by a file nor removed by a plain
    // remove, so putting the new d.hex in place has to fail.
    fs::create_directories(work_ / "d.hex" / "inside");
    const RunResult r = runOn("d.bit");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("d.hex"), std::string::npos) << r.err;
    // No d.prm either: a report must not stand beside a hex file that was not written.
    EXPECT_EQ(listing(), (std::vector<std::string>{"d.bit", "d.hex"}));
    EXPECT_TRUE(fs::is_directory(work_ / "d.hex" / "inside"));
}

TEST_F(PromgenRun, BadCommandLinesAreRefusedAndWriteNothing) {
    // The input exists, so a refusal comes from the command line and not from a missing file.
    writeFile(work_ / "d.bit", buildStandardBit(syntheticData(100)));
    for (const RefusedLine& c : refusedLines()) {
        const RunResult r = run(c.args);
        // Exit code 2 means a wrong command line, while the tests above expect 1 for files that
        // cannot be read, converted or written.
        EXPECT_EQ(r.exitCode, 2) << c.phrase;
        EXPECT_NE(r.err.find(c.phrase), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Uzycie"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"d.bit"}));

    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 can match only at the very start, so this checks that the text begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: vorn-promgen", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, vorn::versionText("vorn-promgen"));
    EXPECT_EQ(version.err, "");
}

}  // namespace
