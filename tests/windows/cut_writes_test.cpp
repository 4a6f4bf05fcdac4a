// A console write to a file or pipe cut part way: of the bytes that went out with each LF as
// CR LF, which of the console's bytes are wholly out, and whether an LF's CR went out alone,
// so the end writes on without a byte twice or one missing.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/windows/CutWrites.h"

namespace vorn::platform {
namespace {

struct Cut {
    const char* text;
    bool firstWithoutCarriage;
    std::size_t wrote;
    std::size_t out;
    bool carriageLeft;
};

class CutWriteTest : public testing::TestWithParam<Cut> {};

TEST_P(CutWriteTest, CountsTheBytesWhollyOut) {
    const Cut& c = GetParam();
    bool carriageLeft = !c.carriageLeft;
    EXPECT_EQ(textBytesOut(c.text, std::strlen(c.text), c.wrote, c.firstWithoutCarriage, carriageLeft), c.out);
    EXPECT_EQ(carriageLeft, c.carriageLeft);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutWriteTest,
                         testing::Values(Cut{"ab\ncd", false, 0, 0, false},   // nothing out
                                         Cut{"ab\ncd", false, 2, 2, false},   // before the CR
                                         Cut{"ab\ncd", false, 3, 2, true},    // the CR alone
                                         Cut{"ab\ncd", false, 4, 3, false},   // CR LF whole
                                         Cut{"ab\ncd", false, 6, 5, false},   // all
                                         Cut{"\n\n", false, 1, 0, true},      // the first CR
                                         Cut{"\n\n", false, 3, 1, true},      // the second CR
                                         Cut{"\nab", true, 1, 1, false},      // the owed LF alone
                                         Cut{"\n\nb", true, 2, 1, true},      // then the next CR
                                         Cut{"\n\nb", true, 0, 0, false},     // the owed LF not yet
                                         Cut{"", false, 0, 0, false}));

}  // namespace
}  // namespace vorn::platform
