// printAddress and printBytes, through the formatting they print.
#include <gtest/gtest.h>

#include <vector>

#include "report/Format.h"
#include "tests/unit/CaseName.h"

namespace vorn {
namespace {

// Checks two hexadecimal formatters against tables of inputs and exact texts. Addresses lose their
// leading zeros and get an underscore before the low four digits once the value passes FFFF. Byte
// runs are written in pairs, either in memory order or as one number whose last byte is the
// highest. Each table row becomes a test of its own, named from its index and expected text.
struct AddressCase {
    std::uint32_t value;
    const char* text;
};

class FormatAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(FormatAddressTest, GroupsTheHalves) {
    char buffer[16];
    formatAddress(buffer, GetParam().value);
    EXPECT_STREQ(buffer, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatAddressTest,
                         ::testing::Values(AddressCase{0, "0"}, AddressCase{0xFFFF, "FFFF"},
                                           AddressCase{0x10000, "1_0000"}, AddressCase{0x20000, "2_0000"},
                                           AddressCase{0x1000F, "1_000F"}, AddressCase{0xABCDEF, "AB_CDEF"},
                                           AddressCase{0xFFFFFFFF, "FFFF_FFFF"}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return test::caseName(info.index, info.param.text); });

// The bytes count up from 0, so a swapped or dropped byte shows in the text.
std::vector<std::uint8_t> sequence(int n) {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(i));
    return v;
}

struct BytesCase {
    std::vector<std::uint8_t> bytes;
    bool inMemoryOrder;
    const char* text;
};

class FormatBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(FormatBytesTest, PairsAndSeparators) {
    const BytesCase& c = GetParam();
    // Two digits a byte, room for separators and the terminator: 20 bytes get 62 characters, and
    // their text takes 50 with its terminator.
    std::vector<char> buffer(c.bytes.size() * 3 + 2);
    formatBytes(buffer.data(), c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), c.inMemoryOrder);
    EXPECT_STREQ(buffer.data(), c.text);
}

// In memory order pairs are counted from the front, so three bytes give 0001_02, and a double
// underscore follows the eighth byte but not the sixteenth. In number order pairs are counted from
// the low end, so the odd byte stands alone in front, as in 03_0201, and nine bytes get no double
// underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatBytesTest,
    ::testing::Values(BytesCase{{0x0A}, true, "0A"}, BytesCase{{0x0A}, false, "0A"},
                      BytesCase{sequence(10), true, "0001_0203_0405_0607__0809"},
                      BytesCase{sequence(16), true, "0001_0203_0405_0607__0809_0A0B_0C0D_0E0F"},
                      BytesCase{sequence(20), true, "0001_0203_0405_0607__0809_0A0B_0C0D_0E0F_1011_1213"},
                      BytesCase{sequence(3), true, "0001_02"},
                      BytesCase{{0x78, 0x56, 0x34, 0x12}, false, "1234_5678"},
                      BytesCase{{0x01, 0x02, 0x03}, false, "03_0201"},
                      BytesCase{{0x01, 0x02, 0x03, 0x04, 0x05}, false, "05_0403_0201"},
                      BytesCase{sequence(9), false, "08_0706_0504_0302_0100"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) {
        return test::caseName(info.index, std::string(info.param.inMemoryOrder ? "memory " : "number ") + info.param.text);
    });

TEST(FormatBytesTest, NothingForZeroOrLess) {
    // The buffer starts as "x" so that an empty result proves the terminator was written.
    char buffer[4] = "x";
    std::uint8_t b = 1;
    EXPECT_EQ(formatBytes(buffer, &b, 0, true), 0);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace vorn
