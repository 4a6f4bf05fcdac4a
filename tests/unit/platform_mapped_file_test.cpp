// Files mapped for reading: the content as it is on disk, nothing mapped where there is
// nothing to map, and a page lost to a file cut shorter during a scan ends the scan, not the
// process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/Platform.h"
#include "tests/unit/TempDir.h"

namespace vorn {
namespace {

// Files made in a temporary directory are mapped, compared or scanned, then unmapped before their
// stream is closed. A scan is a plain function with a context pointer run by scanMapping, whose
// result says whether it got to its end. What the scan learned comes back through the context
// object. The handling of SIGBUS is shared by the whole process, so the tests also look at what a
// scan does with an earlier handler.
class MappedFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.made()); }
    // The caller owns the stream and closes it; a failed open comes back as null, which the tests
    // assert on.
    std::FILE* open(const std::string& name, const std::string& content) {
        tmp_.put(name, content);
        return std::fopen(tmp_.path(name).c_str(), "rb");
    }
    test::TempDir tmp_{"vorn-mapped"};
};

TEST_F(MappedFileTest, TheContentAsOnDisk) {
    // 12305 bytes: three blocks of 4096 and 17 bytes more, so the end falls inside a page.
    std::string content(3 * 4096 + 17, 'x');
    // 13 is odd, so the values repeat only after 256 bytes (byte 20 holds 260 - 256 = 4) and a
    // shifted mapping would show.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
    std::FILE* file = open("a.hex", content);
    ASSERT_NE(file, nullptr);
    platform::MappedFile map;
    ASSERT_TRUE(platform::mapForReading(file, content.size(), map));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data), map.size), content);
    platform::unmapFile(map);
    EXPECT_EQ(map.data, nullptr);
    std::fclose(file);
}

TEST_F(MappedFileTest, NothingToMapIsNotMapped) {
    std::FILE* empty = open("empty.hex", "");
    ASSERT_NE(empty, nullptr);
    platform::MappedFile map;
    EXPECT_FALSE(platform::mapForReading(empty, 0, map));
    std::fclose(empty);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The stream takes over the read end, so fclose closes it and only the write end is closed by
    // hand.
    std::FILE* pipe = ::fdopen(ends[0], "rb");
    EXPECT_FALSE(platform::mapForReading(pipe, 4096, map));
    std::fclose(pipe);
    ::close(ends[1]);
}

struct CutScan {
    std::FILE* file;
    const std::uint8_t* data;
    int reached = 0;  // the last step the scan came to
};

void cutWhileScanning(void* context) {
    CutScan& s = *static_cast<CutScan*>(context);
    s.reached = 1;
    EXPECT_EQ(s.data[0], 'a');
    // A failed assertion only returns from this function; reached then stays 1 and the test's
    // check for 2 fails too.
    ASSERT_EQ(::ftruncate(fileno(s.file), 4096), 0);
    s.reached = 2;
    // Offset 8192 lies wholly past the new end at 4096. Without volatile the compiler could drop
    // the unused read, and nothing would fault.
    volatile std::uint8_t beyond = s.data[2 * 4096];  // the page the cut took away
    (void)beyond;
    s.reached = 3;
}

TEST_F(MappedFileTest, AFileCutShorterEndsTheScanNotTheProcess) {
    struct sigaction before {};
    ::sigaction(SIGBUS, nullptr, &before);
    // The second pass needs a recovery that can be repeated: were SIGBUS left blocked after the
    // first, the next fault would kill the process.
    for (int pass = 0; pass < 2; ++pass) {
        std::FILE* file = std::fopen(tmp_.path("cut.hex").c_str(), "wb+");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(std::string(4 * 4096, 'a').data(), 1, 4 * 4096, file), 4u * 4096);
        // Bytes still in the stream's buffer are not in the file, and the mapping shows only the
        // file.
        ASSERT_EQ(std::fflush(file), 0);
        platform::MappedFile map;
        ASSERT_TRUE(platform::mapForReading(file, 4 * 4096, map));
        CutScan scan{file, map.data};
        EXPECT_FALSE(platform::scanMapping(map, cutWhileScanning, &scan)) << "pass " << pass;
        EXPECT_EQ(scan.reached, 2) << "what the scan stored before the lost page is kept";
        platform::unmapFile(map);
        std::fclose(file);
    }
    // A whole scan is whole; the handler of SIGBUS is the earlier one again.
    std::FILE* file = open("whole.hex", std::string(4096, 'a'));
    platform::MappedFile map;
    ASSERT_TRUE(platform::mapForReading(file, 4096, map));
    CutScan scan{file, map.data};
    EXPECT_TRUE(platform::scanMapping(map, [](void* c) { static_cast<CutScan*>(c)->reached = 3; }, &scan));
    EXPECT_EQ(scan.reached, 3);
    platform::unmapFile(map);
    std::fclose(file);
    struct sigaction after {};
    ::sigaction(SIGBUS, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(MappedFileTest, ABusErrorNotOfTheMappingGoesToTheHandlerThereWasBefore) {
    // The block runs in a child process, so its handler and exit don't touch the other tests. Exit
    // code 42 means the earlier handler ran, 1 that mapping failed, 0 that the raised signal went
    // no further than the scan.
    EXPECT_EXIT(
        {
            struct sigaction earlier {};
            earlier.sa_handler = [](int) { std::_Exit(42); };
            sigemptyset(&earlier.sa_mask);
            ::sigaction(SIGBUS, &earlier, nullptr);
            std::FILE* file = open("a.hex", std::string(4096, 'a'));
            platform::MappedFile map;
            if (!platform::mapForReading(file, 4096, map)) std::_Exit(1);
            platform::scanMapping(map, [](void*) { ::raise(SIGBUS); }, nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace vorn
