// A write the system refuses ends the run with its reason instead of a signal killing vorn:
// a standard output whose reader has gone (vorn s.txt | head) and a file-size limit (ulimit
// -f). Either way vorn.tst gets its end marker, no temporary of a replacement is left, and
// the programs that run starts get the two signals back at their defaults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/SystemError.h"
#include "tests/fuzz/VectorFileCheck.h"
#include "tests/unit/TempDir.h"
#include "tests/unit/VornProcess.h"

namespace vorn::test {
namespace {

#ifdef VORN_BINARY

namespace fs = std::filesystem;

std::vector<std::string> temporariesIn(const fs::path& folder) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".vorn-") != std::string::npos) left.push_back(entry.path().filename());
    }
    return left;
}

TEST(WriteErrors, AStandardOutputWhoseReaderHasGoneEndsTheRunWithItsReason) {
    TempDir dir("vorn-epipe");
    ASSERT_TRUE(dir.made());
    dir.put("s.txt", "vhdlsim\nwritebyte 0 55\nreadblock d.bin 0 FF\nwritebyte 1 66\n");
    VornProcess vorn({dir.dir().string(), {"--batch", "s.txt"}, true});
    const VornEnd end = vorn.wait();
    EXPECT_TRUE(end.exited(255)) << end.status << "\n" << end.err;
    EXPECT_NE(std::string::npos, end.err.find("Blad zapisu na standardowe wyjscie: " + systemErrorText(EPIPE)))
        << end.err;
    const std::string vectors = dir.get("vorn.tst");
    EXPECT_EQ("", check::vectorFileProblem(vectors));
    EXPECT_GT(vectors.size(), 4u);
    EXPECT_TRUE(temporariesIn(dir.dir()).empty());
}

TEST(WriteErrors, AFileSizeLimitIsAWriteErrorOfTheFileItStops) {
    TempDir dir("vorn-efbig");
    ASSERT_TRUE(dir.made());
    std::string hex;
    for (int i = 0; i < 8000; ++i) hex += "00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\r\n";
    dir.put("in.hex", hex);  // 128000 bytes of binary once converted
    dir.put("big.bin", "from before the run");
    dir.put("s.txt", "vhdlsim\nwritebyte 0 55\nfileconv in.hex big.bin\nwritebyte 1 66\n");
    VornProcess vorn({dir.dir().string(), {"--batch", "s.txt"}, false, 100000});
    const VornEnd end = vorn.wait();
    EXPECT_TRUE(end.exited(255)) << end.status << "\n" << end.out;
    const std::string target = "big.bin";
    EXPECT_NE(std::string::npos, end.out.find("Blad zapisu pliku " + target + ": " + systemErrorText(EFBIG))) << end.out;
    EXPECT_EQ("from before the run", dir.get("big.bin"));
    const std::string vectors = dir.get("vorn.tst");
    EXPECT_EQ("", check::vectorFileProblem(vectors));
    EXPECT_EQ(std::string("\x01\x00\x01\x00\x01\x00\x01\x00\x02\x55\xFF\xFF\xFF\xFF", 14), vectors);
    EXPECT_TRUE(temporariesIn(dir.dir()).empty());
}

TEST(WriteErrors, ProgramsThatRunStartsGetTheWriteSignalsAtTheirDefaults) {
    TempDir dir("vorn-sigdfl");
    ASSERT_TRUE(dir.made());
    dir.put("s.txt", "run grep SigIgn /proc/self/status\n");
    VornProcess vorn({dir.dir().string(), {"--batch", "s.txt"}});
    const VornEnd end = vorn.wait();
    EXPECT_TRUE(end.exited(0)) << end.status << "\n" << end.err;
    const std::size_t at = end.out.find("SigIgn:\t");
    ASSERT_NE(std::string::npos, at) << end.out;
    const unsigned long long ignored = std::stoull(end.out.substr(at + 8, 16), nullptr, 16);
    EXPECT_EQ(0u, ignored & (1ull << (SIGPIPE - 1))) << end.out;
    EXPECT_EQ(0u, ignored & (1ull << (SIGXFSZ - 1))) << end.out;
}

#endif

}  // namespace
}  // namespace vorn::test
