// Cross-checks of the hex-text form against xxd, a tool written without our code: what
// fileconv writes, xxd -r -p reads back to the same bytes, and what xxd -p writes (in its
// column widths and in upper case) fileconv reads to the same bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/TempDir.h"
#include "report/Console.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Each case round-trips bytes through both converters inside its own temporary folder, so the
// original input is the only reference and no expected hex text is written down.
class XxdCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing xxd fails instead of skipping, and a fatal failure here keeps the test body
        // from running.
        if (std::system("xxd -v >/dev/null 2>&1") != 0) FAIL() << "xxd is not installed (tools/install-deps test)";
        ASSERT_TRUE(tmp_.made());
    }

    std::string path(const std::string& name) const { return tmp_.path(name); }
    void put(const std::string& name, const std::string& content) const { tmp_.put(name, content); }
    std::string get(const std::string& name) const { return tmp_.get(name); }
    void xxd(const std::string& arguments) const {
        std::string command = "cd '" + tmp_.dir().string() + "' && xxd " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void convert(const std::string& from, const std::string& to) {
        // Text still buffered from before must go out ahead of the capture, and the conversion's
        // own before it ends, or the exact comparison below breaks.
        outFlush();
        ::testing::internal::CaptureStdout();
        runner_.convertDataFile(path(from).c_str(), path(to).c_str());
        outFlush();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "\tfileconv " + path(from) + " -> " + path(to) + "\n");
    }

    test::TempDir tmp_{"vorn-xxd"};
    ScriptRunner runner_;
};

std::string randomBytes(std::size_t n, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(generator() & 0xFF);
    return s;
}

TEST_F(XxdCrossCheck, WhatFileconvWritesXxdReadsBack) {
    // Keep the sizes ascending: xxd -r does not truncate an existing output file, so 17 bytes
    // after 4099 would leave back.bin 4099 long.
    for (std::size_t n : {0u, 1u, 16u, 17u, 4099u, 100000u}) {
        std::string data = randomBytes(n, static_cast<unsigned>(n));
        put("in.bin", data);
        convert("in.bin", "out.hex");
        xxd("-r -p out.hex back.bin");
        EXPECT_EQ(get("back.bin"), data) << n << " bytes";
    }
}

TEST_F(XxdCrossCheck, WhatXxdWritesFileconvReads) {
    std::string data = randomBytes(70001, 7);
    put("in.bin", data);
    // 70001 bytes leave a short last line at each width: 11 bytes at the default 30, 1 at 7, 113
    // at 256.
    for (const char* options : {"-p", "-p -u", "-p -c 7", "-p -c 256"}) {
        xxd(std::string(options) + " in.bin x.hex");
        convert("x.hex", "back.bin");
        EXPECT_EQ(get("back.bin"), data) << "xxd " << options;
    }
}

}  // namespace
}  // namespace vorn
