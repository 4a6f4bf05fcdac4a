// A script is read up to its documented size: a device that never ends (/dev/zero,
// /dev/urandom) ends the run with the limit named, never an abort; --check says the same.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/TempDir.h"
#include "tests/unit/VornProcess.h"

namespace vorn::test {
namespace {

#ifdef VORN_BINARY

TEST(ScriptFileLimits, AnEndlessScriptEndsTheRunWithTheLimit) {
    TempDir dir("vorn-endless");
    ASSERT_TRUE(dir.made());
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        const std::string message = std::string("Skrypt ") + device + " jest za duzy: wiecej niz 256 MB (dec); tyle najwiecej czyta vorn";
        VornProcess run({dir.dir().string(), {"--batch", device}});
        const VornEnd ran = run.wait();
        EXPECT_TRUE(ran.exited(255)) << ran.status;
        EXPECT_NE(std::string::npos, ran.out.find(message + "\n")) << ran.out;
        VornProcess check({dir.dir().string(), {"--check", device}});
        const VornEnd checked = check.wait();
        EXPECT_TRUE(checked.exited(1)) << checked.status;
        EXPECT_NE(std::string::npos, checked.err.find(message)) << checked.err;
    }
}

#endif

}  // namespace
}  // namespace vorn::test
