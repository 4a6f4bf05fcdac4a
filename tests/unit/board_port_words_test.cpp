// The 32-bit words that port instructions and the Windows port library move (eppmode bit 2):
// the byte at the lowest address is the word's low byte, both ways.
#include <gtest/gtest.h>

#include <cstdint>

#include "board/ports/PortWords.h"

namespace vorn {
namespace {

TEST(PortWords, TheFirstByteIsTheLowByte) {
    struct Row {
        std::uint8_t bytes[4];
        std::uint32_t word;
    };
    const Row rows[] = {
        {{0x00, 0x01, 0x02, 0x03}, 0x03020100u},
        {{0xFF, 0x00, 0x00, 0x80}, 0x800000FFu},
        {{0x12, 0x34, 0x56, 0x78}, 0x78563412u},
        {{0x00, 0x00, 0x00, 0x00}, 0x00000000u},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(packPortWord(row.bytes), row.word);
        std::uint8_t back[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        unpackPortWord(row.word, back + 1);
        EXPECT_EQ(back[0], 0xEE) << "nothing before the word";
        for (int b = 0; b < 4; ++b) EXPECT_EQ(back[1 + b], row.bytes[b]) << std::hex << row.word << " byte " << b;
        EXPECT_EQ(back[5], 0xEE) << "nothing after the word";
    }
}

}  // namespace
}  // namespace vorn
