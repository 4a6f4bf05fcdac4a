// The system's reasons in Polish, shared by vorn and vorn-promgen.
#include <gtest/gtest.h>

#include <cerrno>

#include "common/SystemError.h"

namespace vorn {
namespace {

// Pins systemErrorText's exact wording for four errno values and the numbered fallback, then
// sweeps 1 to 149 for non-ASCII bytes and English fragments.
TEST(SystemErrorTest, KnownReasonsArePolishAndOthersAreNamedByNumber) {
    EXPECT_EQ(systemErrorText(ENOENT), "plik nie istnieje");
    EXPECT_EQ(systemErrorText(EACCES), "brak uprawnien");
    EXPECT_EQ(systemErrorText(EBUSY), "urzadzenie zajete");
    EXPECT_EQ(systemErrorText(ENOSPC), "brak miejsca na dysku");
    // 0x7FFF is 32767, above Linux's errno values, so the text carries the number in decimal.
    EXPECT_EQ(systemErrorText(0x7FFF), "kod bledu systemu 32767");
}

TEST(SystemErrorTest, EveryTextIsPlainAsciiWithoutTheLibrarysEnglish) {
    for (int e = 1; e < 150; ++e) {
        const std::string text = systemErrorText(e);
        // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass.
        for (unsigned char c : text) EXPECT_LT(c, 0x80u) << e << ": " << text;
        EXPECT_EQ(text.find("No such"), std::string::npos) << e;
        EXPECT_EQ(text.find("denied"), std::string::npos) << e;
    }
}

}  // namespace
}  // namespace vorn
