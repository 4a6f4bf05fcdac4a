// Writing behind the caller: blocks reach the file whole and in order while the caller fills
// the next one, and the first failed write is told, with its reason, at the end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Platform.h"
#include "tests/unit/TempDir.h"

namespace vorn {
namespace {

TEST(WriteBehind, BlocksInOrderFromTwoBuffersInTurn) {
    test::TempDir tmp("vorn-behind");
    ASSERT_TRUE(tmp.made());
    std::FILE* file = std::fopen(tmp.path("out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    platform::WriteBehind behind;
    ASSERT_TRUE(platform::startWriteBehind(file, behind));
    std::string buffers[2] = {std::string(70000, '\0'), std::string(70000, '\0')};
    std::string want;
    for (int block = 0; block < 200; ++block) {
        std::string& b = buffers[block % 2];
        // Filled only once the hand-over of the block before returned, as the caller does.
        const std::size_t count = 1 + static_cast<std::size_t>(block * 7919) % b.size();
        for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<char>(block + i);
        want.append(b, 0, count);
        ASSERT_TRUE(platform::writeBehind(behind, b.data(), count));
    }
    EXPECT_TRUE(platform::endWriteBehind(behind));
    std::fclose(file);
    EXPECT_EQ(tmp.get("out.bin"), want);
}

TEST(WriteBehind, TheFirstFailureIsToldAtTheEnd) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::FILE* file = std::fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    platform::WriteBehind behind;
    ASSERT_TRUE(platform::startWriteBehind(file, behind));
    const std::string block(4096, 'x');
    bool refused = false;
    for (int i = 0; i < 3 && !refused; ++i) refused = !platform::writeBehind(behind, block.data(), block.size());
    EXPECT_TRUE(refused) << "a block after the failed one is not taken";
    errno = 0;
    EXPECT_FALSE(platform::endWriteBehind(behind));
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(file);
}

}  // namespace
}  // namespace vorn
