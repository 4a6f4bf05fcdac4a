// The register accesses of every board operation in every port mode, against a recording
// backend: the exact order, port, direction, width and value of each access, the bounded
// polls and their counts, and the results. Notation in board_recording_port.h.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "report/Diagnostics.h"
#include "board_recording_port.h"
#include "tests/unit/CaseName.h"

namespace vorn::test {
namespace {

// Canonical form of an access list: tokens (block calls kept whole), equal neighbours folded.
std::string normalize(const std::string& text) {
    // Rebuilds the text through the same AccessLog type that records the run, so a case may write
    // "Lr1=00 Lr1=00" or "Lr1=00*2" and compare equal. An empty string passes through as the text
    // of an empty log.
    AccessLog log;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        std::size_t start = i;
        int depth = 0;
        // A space ends a token only outside brackets, because block calls such as "LR4:32[04030201
        // 08070605]" hold spaces of their own. Depth returns to 0 at the closing bracket, so a
        // star count written after it still belongs to the token.
        while (i < text.size() && (depth > 0 || text[i] != ' ')) {
            if (text[i] == '[') ++depth;
            if (text[i] == ']') --depth;
            ++i;
        }
        std::string token = text.substr(start, i - start);
        std::uint64_t count = 1;
        std::size_t star = token.rfind('*');
        // The star counts as a repeat only when no closing bracket follows it, so a star inside a
        // block's brackets stays part of the token. What follows must start with a number, or
        // stoull throws.
        if (star != std::string::npos && token.find(']', star) == std::string::npos) {
            count = std::stoull(token.substr(star + 1));
            token = token.substr(0, star);
        }
        // Adds the token one access at a time, so a written count also merges with equal tokens
        // beside it: "Lr1=80*2 Lr1=80" ends up the same as "Lr1=80*3".
        for (std::uint64_t k = 0; k < count; ++k) log.add(token);
    }
    return log.text();
}

// The address 0x100 (bytes 00 01 00 00, least significant first) in each form.
const std::string kEppAddr = "Lw3=00 Lw3=01 Lw3=00 Lw3=00 ";
// The trailing space in this and the other address strings matters: cases append the next token
// directly, and without the space the last address access and that token would become one.
const std::string kEppAddrDirect = "Dw3=00 Dw3=01 Dw3=00 Dw3=00 ";
// Each address byte takes four accesses: control 0D, the byte on the data port, control 05,
// control 04. The second group carries the 01 of 0x100. No status port read appears here, so
// status answers queued by a case go untouched to the operation after the address.
const std::string kEmuAddr =
    "Lw2=0D Lw0=00 Lw2=05 Lw2=04 Lw2=0D Lw0=01 Lw2=05 Lw2=04 "
    "Lw2=0D Lw0=00 Lw2=05 Lw2=04 Lw2=0D Lw0=00 Lw2=05 Lw2=04 ";
const std::string kEmuAddrDirect =
    "Dw2=0D Dw0=00 Dw2=05 Dw2=04 Dw2=0D Dw0=01 Dw2=05 Dw2=04 "
    "Dw2=0D Dw0=00 Dw2=05 Dw2=04 Dw2=0D Dw0=00 Dw2=05 Dw2=04 ";
// Command bytes 0B 01 13 01 03 01 03 01, each followed by a ready status read.
const std::string kXsbAddr =
    "Lw0=0B Lr1=00 Lw0=01 Lr1=00 Lw0=13 Lr1=00 Lw0=01 Lr1=00 "
    "Lw0=03 Lr1=00 Lw0=01 Lr1=00 Lw0=03 Lr1=00 Lw0=01 Lr1=00 ";

// Eight different values, so a swapped or skipped byte shows in the log. Taken as 32-bit words,
// least significant byte first, they read 04030201 and 08070605. A write case may ask for at most
// 8 bytes from here.
const std::uint8_t kBytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// Operations without a return value report this, and it is also the default of the result field,
// so a case for such an operation can leave the field out and still pass the comparison.
constexpr std::int64_t kNoResult = -1;

struct SequenceCase {
    const char* name;
    // As the cases show, bit 0 selects emulated writes and addresses, bit 1 emulated reads, bit 2
    // 32-bit words in unemulated blocks, bit 3 port instructions (D tokens in place of L), and bit
    // 4 the XSB protocol. Mode 6 therefore sends the address by hardware but reads by emulation.
    std::int32_t mode;
    std::function<void(PortAnswers&)> script;  // what the board answers
    std::function<std::int64_t(BoardLink&)> run;
    // Passed through normalize before the comparison, so spacing and the way repeats are written
    // do not matter.
    std::string expected;
    std::int64_t result = kNoResult;
    // Only detection cases set it, since in this table detection is the one operation that changes
    // the mode.
    std::int32_t modeAfter = -1;  // -1: unchanged
};

// For cases that need no scripted replies. The status port then reads 00, which has neither bit 7
// (emulated cycles waiting) nor bit 3 (XSB busy) set, so each poll ends at its first read.
void none(PortAnswers&) {}

std::int64_t writeAddress100(BoardLink& l) {
    l.writeAddress(0x100);
    return kNoResult;
}
std::int64_t writeByteA5(BoardLink& l) {
    l.writeByteAt(0x100, 0xA5);
    return kNoResult;
}
// Returns the byte as a number, so the result column checks the value assembled from the replies
// as well as the accesses that fetched it.
std::int64_t readByte(BoardLink& l) { return l.readByteAt(0x100); }
std::function<std::int64_t(BoardLink&)> readBlock(std::int32_t n) {
    return [n](BoardLink& l) {
        // Zeroed first, so a byte the read never stored counts as 0 in the packed result. The size
        // limits n to 16.
        std::uint8_t buffer[16] = {};
        l.readBlockAt(0x100, n, buffer);
        std::int64_t sum = 0;  // the bytes, so a case sees what was stored
        // Packs the low nibble of each byte, first byte highest: 01 02 03 gives 0x1, 0x12, 0x123.
        // Upper nibbles are dropped, so replies for these cases should stay below 0x10.
        for (std::int32_t i = 0; i < n; ++i) sum = sum * 16 + (buffer[i] & 0x0F);
        return sum;
    };
}
std::function<std::int64_t(BoardLink&)> writeBlock(std::int32_t n, const std::uint8_t* data = kBytes) {
    // The result is 0 on success, otherwise the 1-based position of the byte that failed: the XSB
    // cases give 1 when the first byte is refused and 2 when the second is. The data pointer is
    // captured as it is, so the array must outlive the case table.
    return [n, data](BoardLink& l) { return l.writeBlockAt(data, 0x100, n); };
}
// The emulated form differs from a data read in two ways: the control value in mid-cycle is 2C
// instead of 26, and the status port is not polled before the data port is read.
std::int64_t cpld(BoardLink& l) { return l.readCpldStatus(); }
// Calls detection directly, so these cases do not depend on whether the link still has one
// pending. The bool becomes 1 or 0 to fit the result column.
std::int64_t quietDetect(BoardLink& l) { return l.detectBoard(false) ? 1 : 0; }
std::int64_t statusPort(BoardLink& l) { return l.readStatusPort(); }
std::int64_t controlPort(BoardLink& l) {
    l.writeControlPort(0x2C);
    return kNoResult;
}
// On XSV the level is a single control write, 04 for high and 00 for low. On XSB it is bit 7 of
// each of seven data bytes, 1F against 9F for the first, followed by one status read.
std::function<std::int64_t(BoardLink&)> program(bool level) {
    return [level](BoardLink& l) {
        l.setProgramPin(level);
        return kNoResult;
    };
}

// Each byte goes out low nibble first, in the upper half of the written byte: A5 gives 5A then A0,
// 3C gives CA then 30. The board must answer with the nibble's top two bits in status bits 5-4: 5
// is 0101, so 10; A gives 20; C gives 30; 3 gives 00.
const std::uint8_t kXsbData[2] = {0xA5, 0x3C};

// The board's replies to the XSB status sequence that make up 0xB5 (signature 10.. 0...).
void xsbSignature(PortAnswers& a) { a.push(1, {0x10, 0x10, 0x30, 0x20}); }

// The table is built once, on the first call, and then stays in place, so references to its
// elements remain valid for the whole run. Queued answers are used up in order and the port's
// fallback value follows, so a script must queue exactly the replies that come before the steady
// state.
const std::vector<SequenceCase>& sequenceCases() {
    static const std::vector<SequenceCase> cases = {
        // writeAddress
        {"address, hardware EPP", 0, none, writeAddress100, kEppAddr},
        {"address, hardware EPP, bit 2 has no effect", 4, none, writeAddress100, kEppAddr},
        {"address, emulated reads only", 2, none, writeAddress100, kEppAddr},
        {"address, port instructions", 8, none, writeAddress100, kEppAddrDirect},
        {"address, emulated write", 1, none, writeAddress100, kEmuAddr},
        {"address, emulated write with port instructions", 9, none, writeAddress100, kEmuAddrDirect},
        {"address, XSB", 16, none, writeAddress100, kXsbAddr},
        {"address, XSB ignores bit 3", 24, none, writeAddress100, kXsbAddr},
        {"address, XSB polls busy", 16, [](PortAnswers& a) { a.push(1, {0x08, 0x08, 0x30}); }, writeAddress100,
         "Lw0=0B Lr1=08*2 Lr1=30 Lw0=01 Lr1=00 Lw0=13 Lr1=00 Lw0=01 Lr1=00 "
         "Lw0=03 Lr1=00 Lw0=01 Lr1=00 Lw0=03 Lr1=00 Lw0=01 Lr1=00"},
        {"address, all four bytes", 0, none,
         [](BoardLink& l) {
             // Four different bytes prove the order: 78 goes first and 12 last. The address 0x100
             // could not show this fully, as three of its bytes are equal.
             l.writeAddress(0x12345678);
             return kNoResult;
         },
         "Lw3=78 Lw3=56 Lw3=34 Lw3=12"},
        {"address, XSB nibbles of all four bytes", 16, none,
         [](BoardLink& l) {
             // The upper half of each command byte holds an address nibble, lowest first: 8, 7, 6
             // and so on down to 1. The lower half is B for the first command, then alternates
             // between 1 and 3, giving 8B 71 63 51 43 31 23 11.
             l.writeAddress(0x12345678);
             return kNoResult;
         },
         "Lw0=8B Lr1=00 Lw0=71 Lr1=00 Lw0=63 Lr1=00 Lw0=51 Lr1=00 "
         "Lw0=43 Lr1=00 Lw0=31 Lr1=00 Lw0=23 Lr1=00 Lw0=11 Lr1=00"},

        // writeByteAt
        {"byte write, hardware EPP", 0, none, writeByteA5, kEppAddr + "Lw4=A5"},
        {"byte write, emulated reads only", 2, none, writeByteA5, kEppAddr + "Lw4=A5"},
        {"byte write, port instructions", 8, none, writeByteA5, kEppAddrDirect + "Dw4=A5"},
        {"byte write, emulated through the library: value before the poll", 1,
         [](PortAnswers& a) { a.push(1, {0x80, 0x80}); }, writeByteA5,
         kEmuAddr + "Lw2=07 Lw0=A5 Lr1=80*2 Lr1=00 Lw2=05 Lw2=04"},
        {"byte write, emulated with port instructions: no poll", 9, none, writeByteA5,
         kEmuAddrDirect + "Dw2=07 Dw0=A5 Dw2=05 Dw2=04"},
        {"byte write, XSB", 16, [](PortAnswers& a) { a.pushRepeated(1, 0x00, 8), a.push(1, {0x10, 0x20}); },
         writeByteA5, kXsbAddr + "Lw0=5A Lr1=10 Lw0=A0 Lr1=20"},

        // readByteAt
        {"byte read, hardware EPP", 0, [](PortAnswers& a) { a.fallback[4] = 0x5C; }, readByte, kEppAddr + "Lr4=5C",
         0x5C},
        {"byte read, port instructions", 8, [](PortAnswers& a) { a.fallback[4] = 0x5C; }, readByte,
         kEppAddrDirect + "Dr4=5C", 0x5C},
        {"byte read, emulated through the library", 2,
         [](PortAnswers& a) {
             // The first data port read, made before control goes to 26, is discarded. Its 11
             // differs from the real value so that returning the wrong read would fail the case.
             a.push(0, {0x11, 0x5C});
             // 7F ends the poll although seven of its bits are set: only bit 7 means the board has
             // not answered yet.
             a.push(1, {0x80, 0x80, 0x80, 0x7F});
         },
         readByte, kEppAddr + "Lw2=24 Lr0=11 Lw2=26 Lr1=80*3 Lr1=7F Lr0=5C Lw2=24 Lw2=04", 0x5C},
        {"byte read, emulated both ways", 3, [](PortAnswers& a) { a.push(0, {0x11, 0x5C}); }, readByte,
         kEmuAddr + "Lw2=24 Lr0=11 Lw2=26 Lr1=00 Lr0=5C Lw2=24 Lw2=04", 0x5C},
        {"byte read, emulated with port instructions: no poll", 10, [](PortAnswers& a) { a.push(0, {0x11, 0x5C}); },
         readByte, kEppAddrDirect + "Dw2=24 Dr0=11 Dw2=26 Dr0=5C Dw2=24 Dw2=04", 0x5C},
        {"byte read, emulated: 11 polls, then the data register anyway", 2,
         [](PortAnswers& a) {
             // The fallback keeps bit 7 set for good, so the poll uses up its 11 reads. The single
             // read then takes the data port as it stands and closes the cycle; a block read in
             // the same state stops instead.
             a.fallback[1] = 0x80;
             a.push(0, {0x11, 0x5C});
         },
         readByte, kEppAddr + "Lw2=24 Lr0=11 Lw2=26 Lr1=80*11 Lr0=5C Lw2=24 Lw2=04", 0x5C},
        {"byte read, XSB: first reply in bits 1-0", 16,
         [](PortAnswers& a) {
             // The XSB address takes eight commands, each with one status read. These eight ready
             // replies feed them, so that the replies queued next reach the data phase.
             a.pushRepeated(1, 0x00, 8);
             // Status bits 5-4 give two data bits per reply, lowest pair first: 1, 2, 3, 0 makes 1
             // + 2*4 + 3*16 + 0*64 = 57, which is 0x39.
             a.push(1, {0x10, 0x20, 0x30, 0x00});
         },
         readByte, kXsbAddr + "Lw0=0E Lr1=10 Lw0=04 Lr1=20 Lw0=06 Lr1=30 Lw0=04 Lr1=00", 0x39},

        // readBlockAt
        {"block read of 6 in mode 4: bytes", 4, [](PortAnswers& a) { a.push(4, {1, 2, 3, 4, 5, 6}); }, readBlock(6),
         kEppAddr + "LR4:8[01 02 03 04 05 06]", 0x123456},
        {"block read of 8 in mode 4: two 32-bit words", 4, [](PortAnswers& a) { a.push(4, {1, 2, 3, 4, 5, 6, 7, 8}); },
         readBlock(8), kEppAddr + "LR4:32[04030201 08070605]", 0x12345678},
        {"block read of 8 in mode 0: bytes", 0, [](PortAnswers& a) { a.push(4, {1, 2, 3, 4, 5, 6, 7, 8}); },
         readBlock(8), kEppAddr + "LR4:8[01 02 03 04 05 06 07 08]", 0x12345678},
        {"block read of 8 in mode 12: words by port instructions", 12,
         [](PortAnswers& a) { a.push(4, {1, 2, 3, 4, 5, 6, 7, 8}); }, readBlock(8),
         kEppAddrDirect + "DR4:32[04030201 08070605]", 0x12345678},
        {"block read of 0 sends the address only", 4, none, readBlock(0), kEppAddr, 0},
        {"block read of 4 in mode 7: emulated, bit 2 has no effect", 7,
         [](PortAnswers& a) { a.push(0, {0x11, 1, 2, 3, 4}); }, readBlock(4),
         kEmuAddr + "Lw2=24 Lr0=11 Lw2=26 Lr1=00 Lr0=01 Lw2=24 Lw2=26 Lr1=00 Lr0=02 Lw2=24 "
                    "Lw2=26 Lr1=00 Lr0=03 Lw2=24 Lw2=26 Lr1=00 Lr0=04 Lw2=24 Lw2=04",
         0x1234},
        {"block read of 2 in mode 6: emulated reads, hardware address", 6,
         [](PortAnswers& a) { a.push(0, {0x11, 1, 2}); }, readBlock(2),
         kEppAddr + "Lw2=24 Lr0=11 Lw2=26 Lr1=00 Lr0=01 Lw2=24 Lw2=26 Lr1=00 Lr0=02 Lw2=24 Lw2=04", 0x12},
        {"block read of 2 in mode 15: emulated by port instructions, no poll", 15,
         [](PortAnswers& a) { a.push(0, {0x11, 1, 2}); }, readBlock(2),
         kEmuAddrDirect + "Dw2=24 Dr0=11 Dw2=26 Dr0=01 Dw2=24 Dw2=26 Dr0=02 Dw2=24 Dw2=04", 0x12},
        {"block read of 0, emulated: the cycle opens and closes", 2, [](PortAnswers& a) { a.push(0, {0x11}); },
         readBlock(0), kEppAddr + "Lw2=24 Lr0=11 Lw2=04", 0},
        {"block read of 2, XSB: data-read sequences", 16,
         [](PortAnswers& a) {
             a.pushRepeated(1, 0x00, 8);
             // Four replies make one byte, and each byte starts again with command 0E. The first
             // group has pair 1 in bits 1-0, giving 01, the second has 2, giving 02, packed as
             // 0x12.
             a.push(1, {0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00});
         },
         readBlock(2),
         kXsbAddr + "Lw0=0E Lr1=10 Lw0=04 Lr1=00 Lw0=06 Lr1=00 Lw0=04 Lr1=00 "
                    "Lw0=0E Lr1=20 Lw0=04 Lr1=00 Lw0=06 Lr1=00 Lw0=04 Lr1=00",
         0x12},

        // writeBlockAt and writeDataBlock
        {"block write of 6 in mode 4: bytes", 4, none, writeBlock(6), kEppAddr + "LW4:8[01 02 03 04 05 06]", 0},
        {"block write of 8 in mode 4: two 32-bit words", 4, none, writeBlock(8),
         kEppAddr + "LW4:32[04030201 08070605]", 0},
        {"block write of 8 in mode 0: bytes", 0, none, writeBlock(8), kEppAddr + "LW4:8[01 02 03 04 05 06 07 08]", 0},
        {"block write of 8 in mode 12: words by port instructions", 12, none, writeBlock(8),
         kEppAddrDirect + "DW4:32[04030201 08070605]", 0},
        {"block write of 8 in mode 6: 32-bit words, emulated reads do not matter", 6, none, writeBlock(8),
         kEppAddr + "LW4:32[04030201 08070605]", 0},
        {"block write of 0 sends the address only", 0, none, writeBlock(0), kEppAddr, 0},
        {"block write of 4 in mode 7: emulated, poll before the data", 7,
         [](PortAnswers& a) { a.push(1, {0x80, 0x00}); }, writeBlock(4),
         kEmuAddr + "Lw2=07 Lr1=80 Lr1=00 Lw0=01 Lw2=05 Lw2=07 Lr1=00 Lw0=02 Lw2=05 "
                    "Lw2=07 Lr1=00 Lw0=03 Lw2=05 Lw2=07 Lr1=00 Lw0=04 Lw2=05 Lw2=04",
         0},
        {"block write of 4 in mode 5: emulated, bit 2 has no effect", 5, none, writeBlock(4),
         kEmuAddr + "Lw2=07 Lr1=00 Lw0=01 Lw2=05 Lw2=07 Lr1=00 Lw0=02 Lw2=05 "
                    "Lw2=07 Lr1=00 Lw0=03 Lw2=05 Lw2=07 Lr1=00 Lw0=04 Lw2=05 Lw2=04",
         0},
        {"block write of 2 in mode 15: emulated by port instructions", 15, none, writeBlock(2),
         kEmuAddrDirect + "Dw2=07 Dw0=01 Dw2=05 Dw2=07 Dw0=02 Dw2=05 Dw2=04", 0},
        {"block write, XSB: replies echo the nibbles' top bits", 16,
         [](PortAnswers& a) {
             a.pushRepeated(1, 0x00, 8);
             a.push(1, {0x10, 0x20, 0x30, 0x00});
         },
         writeBlock(2, kXsbData), kXsbAddr + "Lw0=5A Lr1=10 Lw0=A0 Lr1=20 Lw0=CA Lr1=30 Lw0=30 Lr1=00", 0},
        {"block write, XSB: a wrong reply to the second nibble of byte 2", 16,
         [](PortAnswers& a) {
             a.pushRepeated(1, 0x00, 8);
             // The last nibble is 3, whose top two bits are 00, so the reply 10 is a mismatch. It
             // is found in the second byte, hence the result 2.
             a.push(1, {0x10, 0x20, 0x30, 0x10});
         },
         writeBlock(2, kXsbData), kXsbAddr + "Lw0=5A Lr1=10 Lw0=A0 Lr1=20 Lw0=CA Lr1=30 Lw0=30 Lr1=10", 2},
        {"block write, XSB: a wrong reply to the first nibble stops at once", 16,
         [](PortAnswers& a) {
             a.pushRepeated(1, 0x00, 8);
             // Nibble 5 calls for the reply 10. With 00 the write gives up before the second
             // nibble, so A0 must not appear in the log.
             a.push(1, {0x00});
         },
         writeBlock(2, kXsbData), kXsbAddr + "Lw0=5A Lr1=00", 1},

        // readCpldStatus
        {"CPLD status, hardware EPP address register", 0, [](PortAnswers& a) { a.fallback[3] = 0xA8; }, cpld, "Lr3=A8",
         0xA8},
        {"CPLD status, port instructions", 8, [](PortAnswers& a) { a.fallback[3] = 0xA8; }, cpld, "Dr3=A8", 0xA8},
        {"CPLD status, emulated address read", 2, [](PortAnswers& a) { a.push(0, {0x11, 0xA8}); }, cpld,
         "Lw2=24 Lr0=11 Lw2=2C Lr0=A8 Lw2=24 Lw2=04", 0xA8},
        {"CPLD status, emulated address read with port instructions", 10,
         [](PortAnswers& a) { a.push(0, {0x11, 0xA8}); }, cpld, "Dw2=24 Dr0=11 Dw2=2C Dr0=A8 Dw2=24 Dw2=04", 0xA8},
        {"CPLD status, XSB sequence without busy waits", 16, [](PortAnswers& a) { a.push(1, {0x18, 0x10, 0x30, 0x28}); },
         cpld, "Lw0=0F Lr1=18 Lw0=15 Lr1=10 Lw0=27 Lr1=30 Lw0=35 Lr1=28", 0xB5},
        {"CPLD status, XSB through the library in mode 24", 24, xsbSignature, cpld,
         "Lw0=0F Lr1=10 Lw0=15 Lr1=10 Lw0=27 Lr1=30 Lw0=35 Lr1=20", 0xB5},

        // readStatusPort, writeControlPort: bit 3 also in XSB modes
        {"status port, library", 16, [](PortAnswers& a) { a.fallback[1] = 0x5F; }, statusPort, "Lr1=5F", 0x5F},
        {"status port, port instructions in mode 24", 24, [](PortAnswers& a) { a.fallback[1] = 0x5F; }, statusPort,
         "Dr1=5F", 0x5F},
        {"control port, library", 0, none, controlPort, "Lw2=2C"},
        {"control port, port instructions in mode 24", 24, none, controlPort, "Dw2=2C"},

        // setProgramPin
        {"PROGRAM low, XSV", 0, none, program(false), "Lw2=00"},
        {"PROGRAM high, XSV", 3, none, program(true), "Lw2=04"},
        {"PROGRAM low, XSV by port instructions", 8, none, program(false), "Dw2=00"},
        {"PROGRAM low, XSB", 16, none, program(false),
         "Lw0=1F Lw0=1F Lw0=1D Lw0=1F Lw0=1D Lw0=17 Lw0=15 Lr1=00"},
        {"PROGRAM high, XSB", 16, [](PortAnswers& a) { a.fallback[1] = 0x10; }, program(true),
         "Lw0=9F Lw0=9F Lw0=9D Lw0=9F Lw0=9D Lw0=97 Lw0=95 Lr1=10"},
        {"PROGRAM high, XSB through the library in mode 24", 24, [](PortAnswers& a) { a.fallback[1] = 0x10; },
         program(true), "Lw0=9F Lw0=9F Lw0=9D Lw0=9F Lw0=9D Lw0=97 Lw0=95 Lr1=10"},

        // detectBoard
        {"detection, XSV answers hardware EPP", 0, [](PortAnswers& a) { a.fallback[3] = 0xA8; }, quietDetect,
         "Lw2=04 Lr3=A8 Lr1=00", 1, 0},
        {"detection, mode 0 and a board answering only emulated cycles switches to 3", 0,
         [](PortAnswers& a) {
             // FF in the hardware address register fails the first attempt. The retry reads
             // through the data port instead, where 11 is the discarded read and A8 the status, so
             // mode 3 is kept.
             a.fallback[3] = 0xFF;
             a.push(0, {0x11, 0xA8});
         },
         quietDetect, "Lw2=04 Lr3=FF Lr1=00 Lw2=04 Lw2=24 Lr0=11 Lw2=2C Lr0=A8 Lw2=24 Lw2=04 Lr1=00", 1, 3},
        {"detection, mode 1 without an XSV answer goes straight to the XSB attempt", 1,
         [](PortAnswers& a) {
             // Mode 1 has bit 1 clear, so the status still comes from register 3. Among these
             // cases only mode 0 leads to a second XSV attempt.
             a.fallback[3] = 0xFF;
             a.fallback[1] = 0xFF;
         },
         quietDetect, "Lw2=04 Lr3=FF Lr1=FF Lw0=0F Lr1=FF", 0, 1},
        {"detection, mode 3 without an XSV answer tries XSB without a second XSV attempt", 3,
         [](PortAnswers& a) {
             // Mode 3 reads the status through the data port, so that port has to give FF here,
             // and register 3 is never touched. FF on the status port has bit 3 set, which ends
             // the XSB attempt after its first command.
             a.fallback[0] = a.fallback[1] = 0xFF;
         },
         quietDetect, "Lw2=04 Lw2=24 Lr0=FF Lw2=2C Lr0=FF Lw2=24 Lw2=04 Lr1=FF Lw0=0F Lr1=FF", 0, 3},
        {"detection, no board in mode 0: emulated retry, then XSB, mode stays 3", 0,
         [](PortAnswers& a) {
             // The switch to mode 3 is not undone when detection fails, so later operations run
             // emulated.
             a.fallback[0] = a.fallback[1] = a.fallback[3] = 0xFF;
         },
         quietDetect, "Lw2=04 Lr3=FF Lr1=FF Lw2=04 Lw2=24 Lr0=FF Lw2=2C Lr0=FF Lw2=24 Lw2=04 Lr1=FF Lw0=0F Lr1=FF",
         0, 3},
        {"detection, XSB found with mode 5 sets 16", 5,
         [](PortAnswers& a) {
             a.fallback[3] = 0xFF;
             // This reply serves the status port read that closes the XSV attempt. Without it the
             // first signature reply would be spent there and the XSB pairs would shift by one.
             a.push(1, {0x00});
             xsbSignature(a);
         },
         quietDetect, "Lw2=04 Lr3=FF Lr1=00 Lw0=0F Lr1=10 Lw0=15 Lr1=10 Lw0=27 Lr1=30 Lw0=35 Lr1=20", 1, 16},
        {"detection, XSB found with mode 24 keeps 24; the XSV attempt uses bit 3 for its port reads", 24,
         [](PortAnswers& a) {
             // The signature is needed twice. With bit 4 set the XSV attempt itself reads the CPLD
             // status by the XSB sequence, gets 0xB5 and does not accept it as XSV. One plain
             // status read follows, then the XSB attempt asks again.
             xsbSignature(a);
             a.push(1, {0x00});
             xsbSignature(a);
         },
         quietDetect,
         "Dw2=04 Lw0=0F Lr1=10 Lw0=15 Lr1=10 Lw0=27 Lr1=30 Lw0=35 Lr1=20 Dr1=00 "
         "Lw0=0F Lr1=10 Lw0=15 Lr1=10 Lw0=27 Lr1=30 Lw0=35 Lr1=20",
         1, 24},
        {"detection, the XSB attempt goes through the library in mode 8", 8,
         [](PortAnswers& a) {
             // The D tokens stop where the XSB attempt begins: bit 3 has no influence on it, and
             // the successful result replaces mode 8 with 16.
             a.fallback[3] = 0xFF;
             a.push(1, {0x00});
             xsbSignature(a);
         },
         quietDetect, "Dw2=04 Dr3=FF Dr1=00 Lw0=0F Lr1=10 Lw0=15 Lr1=10 Lw0=27 Lr1=30 Lw0=35 Lr1=20", 1, 16},
        {"detection, the XSB attempt ends at the first busy status", 4,
         [](PortAnswers& a) {
             a.fallback[3] = 0xFF;
             // 18 has bit 3 set, so detection gives up after the second command. A plain CPLD
             // status read takes the same reply without stopping, as its XSB case above shows.
             a.push(1, {0x00, 0x10, 0x18});
         },
         quietDetect, "Lw2=04 Lr3=FF Lr1=00 Lw0=0F Lr1=10 Lw0=15 Lr1=18", 0, 4},
        {"detection, an XSB reply without the signature", 4,
         [](PortAnswers& a) {
             a.fallback[3] = 0xFF;
             // The pairs 1, 1, 3, 3 make 0xF5. Its top bits are 11 where the signature needs 10,
             // so all four replies arrive but the board is refused and the mode stays 4.
             a.push(1, {0x00, 0x10, 0x10, 0x30, 0x30});
         },
         quietDetect, "Lw2=04 Lr3=FF Lr1=00 Lw0=0F Lr1=10 Lw0=15 Lr1=10 Lw0=27 Lr1=30 Lw0=35 Lr1=30", 0, 4},
    };
    return cases;
}

// The parameter is an index into the table rather than the case itself, so the test body and the
// name generator look up the same entry.
class Sequences : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Sequences, AccessesAndResult) {
    const SequenceCase& c = sequenceCases()[GetParam()];
    SCOPED_TRACE(c.name);
    RecordedLink r(c.mode);
    // The answers must be in place before the run, because the operation reads the ports as it
    // goes.
    c.script(r.answers);
    std::int64_t result;
    std::string console;
    {
        ConsoleCapture capture;  // detection failures print; the sequences are what matters here
        result = c.run(r.link);
        console = capture.text();
    }
    EXPECT_EQ(normalize(c.expected), r.log.text());
    EXPECT_EQ(c.result, result);
    // A negative modeAfter means the operation must leave the mode as the case set it, which is
    // also checked for plain reads and writes.
    EXPECT_EQ(c.modeAfter < 0 ? c.mode : c.modeAfter, r.link.portMode);
}

INSTANTIATE_TEST_SUITE_P(BoardLink, Sequences, ::testing::Range<std::size_t>(0, sequenceCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores in test
                             // names and needs them unique, while the case names hold spaces and
                             // punctuation.
                             return test::caseName(info.param, sequenceCases()[info.param].name);
                         });

TEST(BoardLinkPorts, PortNumbersFollowTheBase) {
    // The log records offsets from the base, so moving the base to 0x278 must leave the expected
    // text the same as at the default base.
    RecordedLink r(3, true, 0x278);
    r.link.writeByteAt(0x100, 0xA5);
    EXPECT_EQ(normalize(kEmuAddr + "Lw2=07 Lw0=A5 Lr1=00 Lw2=05 Lw2=04"), r.log.text());
}

TEST(BoardLinkPorts, FirstAddressDetectsQuietlyOnce) {
    // With false as the second argument the link still has its detection pending, and the first
    // operation has to run it.
    RecordedLink r(0, false);
    r.answers.fallback[3] = 0xA8;
    {
        ConsoleCapture capture;
        r.link.writeAddress(0x100);
        r.link.writeAddress(0x100);
        EXPECT_EQ("", capture.text());
    }
    EXPECT_FALSE(r.link.detectPending);
    // The detection accesses come once, ahead of the first address. The second address follows
    // with nothing in between.
    EXPECT_EQ(normalize("Lw2=04 Lr3=A8 Lr1=00 " + kEppAddr + kEppAddr), r.log.text());
}

TEST(BoardLinkPorts, FailedQuietDetectionPrintsAndTheOperationGoesOn) {
    RecordedLink r(4, false);
    // Bit 7 is printed inverted, so FF gives "~Wait= 0" in the message, while 7F in the Ver test
    // below gives 1. FF also has the XSB busy bit set, so that attempt stops after one command.
    r.answers.fallback[1] = 0xFF;
    r.answers.fallback[3] = 0xFF;
    std::string console;
    {
        ConsoleCapture capture;
        r.link.writeByteAt(0x100, 0x42);
        console = capture.text();
    }
    EXPECT_EQ("Blad. Plyta nie jest podlaczona, uklad CPLD jest zle zaprogramowany,\n\tlub uklad FPGA nie ma "
              "interface'u EPP\n\tSygnal ~Wait= 0, Done= 1\n",
              console);
    // A failed detection is not repeated either: the flag is cleared, and the write goes on in the
    // unchanged mode 4.
    EXPECT_FALSE(r.link.detectPending);
    EXPECT_EQ(normalize("Lw2=04 Lr3=FF Lr1=FF Lw0=0F Lr1=FF " + kEppAddr + "Lw4=42"), r.log.text());
}

// Setting the pin sends no address, so this covers a separate way into the pending detection. It
// runs before the first level change and not again before the second.
TEST(BoardLinkPorts, ProgramPinDetectsFirst) {
    RecordedLink r(0, false);
    r.answers.fallback[3] = 0xA8;
    r.link.setProgramPin(false);
    r.link.setProgramPin(true);
    EXPECT_EQ("Lw2=04 Lr3=A8 Lr1=00 Lw2=00 Lw2=04", r.log.text());
}

// Bounded polls: the last read that may still succeed, and one read more.
struct BoundCase {
    const char* name;
    std::int32_t mode;
    std::uint8_t busy;        // the status value while the board has not answered
    // The value 1000001 + 1 doubles as a marker for the block cases in which the second byte runs
    // out; the test body turns it into one ready reply and 1000001 busy ones. Other values are
    // queued as they are.
    std::size_t busyReads;    // how many status reads see it
    std::function<std::int64_t(BoardLink&)> run;
    std::string expected;
    std::int64_t result;
    std::string console;
};

// Writes the block without sending an address first, so the expected logs start at the data cycle.
std::function<std::int64_t(BoardLink&)> dataBlock(std::int32_t n) {
    return [n](BoardLink& l) { return l.writeDataBlock(kBytes, n); };
}

// A poll makes one read and then up to the stated number more: 1000000 busy replies leave read
// 1000001 to succeed, and one more busy reply makes it fail. When a block runs out, the log ends
// at the last poll, with no closing control writes.
const std::vector<BoundCase>& boundCases() {
    static const std::vector<BoundCase> cases = {
        {"emulated block write: 1000000 more reads still succeed", 1, 0x80, 1000000, dataBlock(1),
         "Lw2=07 Lr1=80*1000000 Lr1=00 Lw0=01 Lw2=05 Lw2=04", 0, ""},
        {"emulated block write: the position of the byte whose poll ran out", 1, 0x80, 1000001 + 1, dataBlock(3),
         "Lw2=07 Lr1=00 Lw0=01 Lw2=05 Lw2=07 Lr1=80*1000001", 2, ""},
        {"emulated block read: 1000000 more reads still succeed", 2, 0x80, 1000000, readBlock(1),
         kEppAddr + "Lw2=24 Lr0=00 Lw2=26 Lr1=80*1000000 Lr1=00 Lr0=00 Lw2=24 Lw2=04", 0, ""},
        {"emulated block read: the message names the 0-based index, control stays at 26", 2, 0x80, 1000001 + 1,
         readBlock(3), kEppAddr + "Lw2=24 Lr0=00 Lw2=26 Lr1=00 Lr0=00 Lw2=24 Lw2=26 Lr1=80*1000001", 0,
         "Zbyt dlugi czas odczytu przez port komunikacyjny podczas odczytu 1 danej\n"},
        {"emulated byte write: 1000000 more reads still succeed", 1, 0x80, 1000000, writeByteA5,
         kEmuAddr + "Lw2=07 Lw0=A5 Lr1=80*1000000 Lr1=00 Lw2=05 Lw2=04", kNoResult, ""},
        {"XSB busy: 10000 more reads still succeed", 16, 0x08, 10000, writeAddress100,
         "Lw0=0B Lr1=08*10000 Lr1=00 Lw0=01 Lr1=00 Lw0=13 Lr1=00 Lw0=01 Lr1=00 "
         "Lw0=03 Lr1=00 Lw0=01 Lr1=00 Lw0=03 Lr1=00 Lw0=01 Lr1=00",
         kNoResult, ""},
    };
    return cases;
}

class Bounds : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Bounds, LastChanceAndOneMore) {
    const BoundCase& c = boundCases()[GetParam()];
    SCOPED_TRACE(c.name);
    RecordedLink r(c.mode);
    // In the "ran out" cases of the blocks, the first byte is answered at once.
    std::size_t busyReads = c.busyReads;
    // Must be the same expression as in the table. If the limit changes, the table entries, this
    // test and the value set below have to change together, or the first byte would meet the busy
    // replies instead of the second.
    if (busyReads == 1000001 + 1) {
        r.answers.push(1, {0x00});
        busyReads = 1000001;
    }
    // The emulated modes send their address without reading status, so these replies all reach the
    // data poll. In the XSB case they meet the first address command.
    r.answers.pushRepeated(1, c.busy, busyReads);
    std::int64_t result;
    std::string console;
    {
        ConsoleCapture capture;
        result = c.run(r.link);
        // The text has to be taken inside the block, since the capture object is gone after the
        // closing brace.
        console = capture.text();
    }
    EXPECT_EQ(normalize(c.expected), r.log.text());
    EXPECT_EQ(c.result, result);
    // The console is what tells a failed block read apart here: the data port answers 00, so the
    // packed result is 0 on success and on failure alike.
    EXPECT_EQ(c.console, console);
}

INSTANTIATE_TEST_SUITE_P(BoardLink, Bounds, ::testing::Range<std::size_t>(0, boundCases().size()));

// The unanswered emulated read pauses 5 ms after each of its 11 polls; a pause never ends early.
TEST(BoardLinkBounds, UnansweredEmulatedReadPausesAfterEachPoll) {
    RecordedLink r(2);
    // Status stays at 80, so the read goes through its 11 polls. With 5 ms after each, the lower
    // limit is 11 * 5 = 55 ms; no upper limit is checked, as a sleep may last longer.
    r.answers.fallback[1] = 0x80;
    auto t0 = std::chrono::steady_clock::now();
    (void)r.link.readData();
    auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 55);
}

TEST(BoardLinkBounds, EmulatedBlockReadKeepsTheRestOfTheBuffer) {
    RecordedLink r(2);
    // 00 is the discarded opening read and 61 the first data byte. One ready status lets that byte
    // through, then the fallback makes the poll for the second run out.
    r.answers.push(0, {0x00, 0x61});
    r.answers.push(1, {0x00});
    r.answers.fallback[1] = 0x80;
    // The fill value differs from the replies and from zero, so a byte that was overwritten or
    // cleared after the failure would show.
    std::uint8_t buffer[3] = {0xEE, 0xEE, 0xEE};
    {
        ConsoleCapture capture;
        r.link.readBlockAt(0x100, 3, buffer);
    }
    EXPECT_EQ(0x61, buffer[0]);
    EXPECT_EQ(0xEE, buffer[1]);
    EXPECT_EQ(0xEE, buffer[2]);
}

// The death tests write the console to standard error, where the regex looks, and read no key.
void prepareDeath() {
    // Comes before the descriptor is redirected, so output still waiting in the buffer does not
    // land on standard error, where the patterns anchored with ^ would reject it.
    outFlush();
    ::dup2(2, 1);
    vorn::diag::setStreamForTest(-1);  // the console alone on stderr
    // A wait for a key at the closing prompt meets end of file at once instead of blocking the
    // child process.
    std::FILE* nothing = std::freopen("/dev/null", "r", stdin);
    (void)nothing;
}

std::uint64_t statusReads = 0;
// An atexit handler takes no arguments, so the count lives in a global. It is printed only when
// the run ends through exit, which makes the line a check of the ending as well as of the number.
void reportStatusReads() { std::fprintf(stderr, "status reads=%llu\n", static_cast<unsigned long long>(statusReads)); }

TEST(BoardLinkDeathTest, XsbBusyThatNeverClearsEndsTheRunAfter10001Reads) {
    EXPECT_EXIT(
        {
            prepareDeath();
            RecordedLink r(16);
            r.log.enabled = false;
            r.answers.hook = [](std::uint32_t offset) -> std::uint8_t {
                // Only status port reads count. The answer 08 sets the XSB busy bit forever, so
                // the poll makes its first read and 10000 more, 10001 in total.
                if (offset == 1) ++statusReads;
                return 0x08;
            };
            std::atexit(reportStatusReads);
            r.link.writeAddress(0x100);
        },
        ::testing::ExitedWithCode(255),
        "^Urzadzenie niegotowe przez zbyt dlugi czas lub brak urzadzenia pod wskazanym adresem\n"
        "Blad podczas wykonywania skryptu\nNacisnij dowolny klawisz\nstatus reads=10001\n$");
}

// The run's last port accesses, for a death test to show after the end.
const RecordedLink* dyingLink = nullptr;
// Reads a link that is local to the death test. This works because exit does not unwind the stack,
// so the object still exists when the handler runs. The pointer must be set before the handler can
// be called.
void reportDyingLog() { std::fprintf(stderr, "log=%s\n", dyingLink->log.text().c_str()); }

// Unlike a block, a single byte write that runs out still sends the closing 05 and 04 before it
// ends the run. The star is escaped for the regular expression, and normalize keeps the escape:
// the token becomes "Lr1=80\", repeated 1000001 times, and folds back to the same text.
TEST(BoardLinkDeathTest, EmulatedByteWriteThatRunsOutClosesTheCycleAndEndsTheRun) {
    EXPECT_EXIT(
        {
            prepareDeath();
            RecordedLink r(1);
            r.answers.pushRepeated(1, 0x80, 1000001);
            dyingLink = &r;
            std::atexit(reportDyingLog);
            r.link.writeByteAt(0x100, 0xA5);
        },
        ::testing::ExitedWithCode(255),
        "^Zbyt dlugi czas zapisu przez port komunikacyjny pod adresem 100\n"
        "Urzadzenie niegotowe przez zbyt dlugi czas lub brak urzadzenia pod wskazanym adresem\n"
        "Blad podczas wykonywania skryptu\nNacisnij dowolny klawisz\n"
        "log=" + normalize(kEmuAddr + "Lw2=07 Lw0=A5 Lr1=80\\*1000001 Lw2=05 Lw2=04") + "\n$");
}

TEST(BoardLinkBounds, AnAnsweredEmulatedReadStartsTheCountOfUnansweredOnesAgain) {
    RecordedLink r(2);
    r.log.enabled = false;
    // 19 unanswered reads (11 polls each), one answered, one more unanswered: without the new
    // start that last one would be the twentieth and end the run.
    r.answers.pushRepeated(1, 0x80, 19 * 11);
    r.answers.push(1, {0x00});
    r.answers.pushRepeated(1, 0x80, 11);
    // There is no assertion: the test passes if the process is still running after 21 reads. The
    // 20 unanswered ones pause 55 ms each, so it takes over a second.
    for (int i = 0; i < 21; ++i) (void)r.link.readData();
}

// The "19 went on" line fixes the limit from both sides: the nineteenth read has to return, and
// the twentieth has to end the run.
TEST(BoardLinkDeathTest, TwentyUnansweredEmulatedReadsInARowEndTheRun) {
    EXPECT_EXIT(
        {
            prepareDeath();
            RecordedLink r(2);
            r.log.enabled = false;
            r.answers.fallback[1] = 0x80;
            for (int i = 0; i < 19; ++i) (void)r.link.readData();
            std::fprintf(stderr, "19 went on\n");
            (void)r.link.readData();
        },
        ::testing::ExitedWithCode(255),
        "^19 went on\nZbyt dlugi czas odczytu przez port komunikacyjny: plyta nie odpowiedziala na 20 kolejnych "
        "odczytow\nUrzadzenie niegotowe przez zbyt dlugi czas lub brak urzadzenia pod wskazanym adresem\n"
        "Blad podczas wykonywania skryptu\nNacisnij dowolny klawisz\n$");
}

// Here a failed detection ends the run with code 255, while the pending detection before a byte
// write only prints and goes on. Mode 4 gets no emulated retry, so the message follows the first
// attempts directly.
TEST(BoardLinkDeathTest, VerFailsWithKindZeroAfterTheDetectionMessage) {
    EXPECT_EXIT(
        {
            prepareDeath();
            RecordedLink r(4);
            r.answers.fallback[1] = 0x7F;
            r.answers.fallback[3] = 0xFF;
            r.link.verCommand();
        },
        ::testing::ExitedWithCode(255),
        "^\tVer\nBlad. Plyta nie jest podlaczona, uklad CPLD jest zle zaprogramowany,\n\tlub uklad FPGA nie ma "
        "interface'u EPP\n\tSygnal ~Wait= 1, Done= 1\nBlad podczas wykonywania skryptu\nNacisnij dowolny klawisz\n$");
}

}  // namespace
}  // namespace vorn::test
