// The echo line put together piece by piece prints what printf prints from the same values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "report/Console.h"
#include "script/EchoText.h"

namespace vorn {
namespace {

TEST(EchoText, PrintsWhatPrintfPrints) {
    std::mt19937 generator(31337);
    std::vector<std::uint32_t> values = {0, 1, 9, 0xA, 0xF, 0x10, 0xFF, 0x100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (int i = 0; i < 2000; ++i) values.push_back(generator() >> (generator() % 32));
    std::string want;
    outFlush();  // nothing an earlier test left may reach the capture
    testing::internal::CaptureStdout();
    for (std::uint32_t v : values) {
        const std::int32_t d = static_cast<std::int32_t>(v);
        EchoText().literal("\tstat").text("+=").ch(' ').hex(v).ch(' ').hex(v, false).ch(' ').dec(d).ch('\n');
        char line[64];
        std::snprintf(line, sizeof line, "\tstat%s %X %x %d\n", "+=", v, v, d);
        want += line;
    }
    // Longer than the echo's own buffer, in one text and in many pieces.
    const std::string label(700, 'L');
    EchoText().text(label.c_str()).ch('\n');
    {
        EchoText echo;
        for (int i = 0; i < 300; ++i) echo.text("ab").hex(static_cast<std::uint32_t>(i));
        echo.ch('\n');
    }
    want += label + "\n";
    for (int i = 0; i < 300; ++i) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "ab%X", i);
        want += piece;
    }
    want += "\n";
    outFlush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

// The echo is written in place at the console buffer's free end: printed output standing
// before it, nearly filling the buffer or not, stays in front of it and whole.
TEST(EchoText, FollowsWhatTheConsoleHoldsWhateverItsFill) {
    for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{65000}, std::size_t{65535},
                               std::size_t{65536}, std::size_t{70000}}) {
        const std::string held(before, 'h');
        outFlush();
        testing::internal::CaptureStdout();
        outText(held.data(), held.size());
        EchoText().literal("\tstat").text("+=").ch(' ').hex(0xABCu).ch('\n');
        outText("after\n");
        outFlush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), held + "\tstat+= ABC\nafter\n") << before;
    }
}

}  // namespace
}  // namespace vorn
