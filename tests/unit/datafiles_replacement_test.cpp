// Replacing a data file checks what a plain write checks: the target is opened by its name
// first, so a read-only file or a link that the system would not follow for this user is
// refused, and the file that was opened is the one that gets the content. Another user's file
// is written in place (it keeps its owner; in a sticky folder a rename would be refused), as
// is a target whose path names another file by the end. Long names still get a temporary
// beside them, and the first replacement of a target removes the temporaries a killed run left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "report/Console.h"
#include "runner/ScriptRunner.h"
#include "tests/unit/OtherUser.h"
#include "tests/unit/TempDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// The ways a data file gets written: a block (readblock, the logic analyzer), and fileconv in
// both directions (config's .cfg is made the same way).
struct Writer {
    const char* what;
    const char* target;  // the name written in the folder
    std::function<void(ScriptRunner&, const std::string& folder)> write;
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"block, binary", "out.bin",
         [](ScriptRunner& r, const std::string& folder) {
             const std::uint8_t data[3] = {1, 2, 3};
             r.writeDataFile((folder + "/out.bin").c_str(), data, 3);
         }},
        {"block, hex text", "out.hex",
         [](ScriptRunner& r, const std::string& folder) {
             const std::uint8_t data[3] = {1, 2, 3};
             r.writeDataFile((folder + "/out.hex").c_str(), data, 3);
         }},
        {"fileconv into binary", "out.bin",
         [](ScriptRunner& r, const std::string& folder) {
             r.convertDataFile((folder + "/in.hex").c_str(), (folder + "/out.bin").c_str());
         }},
        {"fileconv into hex text", "out.hex",
         [](ScriptRunner& r, const std::string& folder) {
             r.convertDataFile((folder + "/in.bin").c_str(), (folder + "/out.hex").c_str());
         }},
    };
    return all;
}

// What each writer puts into its target.
std::string written(const Writer& w) {
    return std::string(w.target).find(".hex") != std::string::npos ? "01 02 03\r\n" : std::string("\x01\x02\x03", 3);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(0, ::lstat(p.c_str(), &st)) << p;
    return st;
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(folder)) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

class ReplacementTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.made()); }

    // A folder of the writers' sources, owned by uid (0: the runner).
    fs::path folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
        fs::path dir = tmp_.dir() / name;
        fs::create_directory(dir);
        put(dir / "in.hex", "01 02 03\r\n");
        put(dir / "in.bin", std::string("\x01\x02\x03", 3));
        if (uid != 0) {
            EXPECT_EQ(0, ::chown(dir.c_str(), uid, gid));
        }
        EXPECT_EQ(0, ::chmod(dir.c_str(), mode));
        return dir;
    }

    // Runs the writer in a child, as uid (0: as the runner is).
    test::ChildOutcome run(const Writer& w, const fs::path& dir, uid_t uid = 0, gid_t gid = 0) {
        outFlush();
        return test::runInChild(uid, gid, [&] {
            ScriptRunner runner;
            w.write(runner, dir.string());
            outFlush();
        });
    }

    test::TempDir tmp_{"vorn-replace"};
};

TEST_F(ReplacementTest, AReadOnlyFileIsRefusedAsAPlainWriteRefusesIt) {
    // Root may write any file: the refusal is checked as another user, where there is one.
    test::OtherUser other;
    const bool asOther = ::geteuid() == 0;
    if (asOther && !other.usable()) GTEST_SKIP() << other.reason;
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const fs::path dir = folder(std::string("ro-") + std::to_string(&w - writers().data()), asOther ? other.uid : 0,
                                    other.gid, 0755);
        const fs::path target = dir / w.target;
        put(target, "golden");
        if (asOther) {
            ASSERT_EQ(0, ::chown(target.c_str(), other.uid, other.gid));
        }
        ASSERT_EQ(0, ::chmod(target.c_str(), 0444));
        const struct stat before = statOf(target);
        const std::vector<std::string> left = names(dir);
        const test::ChildOutcome outcome = run(w, dir, asOther ? other.uid : 0, other.gid);
        EXPECT_EQ(255, outcome.exitCode());
        EXPECT_NE(std::string::npos, outcome.printed.find("Nie moze otworzyc pliku: " + target.string() + "\n"))
            << outcome.printed;
        EXPECT_EQ("golden", slurp(target));
        const struct stat after = statOf(target);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(left, names(dir));
    }
}

TEST_F(ReplacementTest, ALinkToAFileTheUserMayNotWriteIsRefused) {
    // The link and its folder are the user's; the file it names is not: a rename in the
    // user's folder would replace it, a plain write is refused.
    test::OtherUser other;
    if (!other.usable()) GTEST_SKIP() << other.reason;
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const fs::path dir = folder(std::string("link-") + std::to_string(&w - writers().data()), other.uid, other.gid, 0755);
        const fs::path theirs = dir / "root-owned";
        put(theirs, "not yours");
        ASSERT_EQ(0, ::chmod(theirs.c_str(), 0644));
        fs::create_symlink("root-owned", dir / w.target);
        ASSERT_EQ(0, ::lchown((dir / w.target).c_str(), other.uid, other.gid));
        const test::ChildOutcome outcome = run(w, dir, other.uid, other.gid);
        EXPECT_EQ(255, outcome.exitCode());
        EXPECT_NE(std::string::npos, outcome.printed.find("Nie moze otworzyc pliku: " + (dir / w.target).string()))
            << outcome.printed;
        EXPECT_EQ("not yours", slurp(theirs));
        EXPECT_EQ(0u, statOf(theirs).st_uid);
    }
}

TEST_F(ReplacementTest, ALinkAnotherUserLeftInAStickyFolderIsNotFollowed) {
    test::OtherUser other;
    if (!other.usable()) GTEST_SKIP() << other.reason;
    if (slurp("/proc/sys/fs/protected_symlinks").substr(0, 1) != "1") {
        GTEST_SKIP() << "fs.protected_symlinks is off on this system: the kernel follows such links for every open";
    }
    const fs::path secret = tmp_.dir() / "secret";
    put(secret, "the runner's secret");
    ASSERT_EQ(0, ::chmod(secret.c_str(), 0600));
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const fs::path dir = folder(std::string("sticky-") + std::to_string(&w - writers().data()), 0, 0, 01777);
        fs::create_symlink(secret, dir / w.target);
        ASSERT_EQ(0, ::lchown((dir / w.target).c_str(), other.uid, other.gid));
        const test::ChildOutcome outcome = run(w, dir);
        EXPECT_EQ(255, outcome.exitCode());
        EXPECT_NE(std::string::npos, outcome.printed.find("Nie moze otworzyc pliku: " + (dir / w.target).string()))
            << outcome.printed;
        EXPECT_EQ("the runner's secret", slurp(secret));
    }
}

TEST_F(ReplacementTest, AnotherUsersFileIsWrittenInPlaceAndKeepsItsOwner) {
    // In a sticky folder another user's file cannot be renamed over; a world-writable one is
    // written as a plain write would write it. Root writing a user's file keeps its owner too.
    test::OtherUser other;
    if (!other.usable()) GTEST_SKIP() << other.reason;
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t fileOwner;
        uid_t writer;
    };
    const Case cases[] = {
        {"a world-writable file of root's in a sticky folder, by another user", 01777, 0, other.uid},
        {"a user's file, by root", 0755, other.uid, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const Writer& w : writers()) {
            SCOPED_TRACE(std::string(c.what) + ", " + w.what);
            const fs::path dir = folder("other-" + std::to_string(n++), 0, 0, c.folderMode);
            const fs::path target = dir / w.target;
            put(target, "their earlier content, longer than the new");
            ASSERT_EQ(0, ::chown(target.c_str(), c.fileOwner, c.fileOwner));
            ASSERT_EQ(0, ::chmod(target.c_str(), 0666));
            const struct stat before = statOf(target);
            const test::ChildOutcome outcome = run(w, dir, c.writer, c.writer);
            EXPECT_EQ(0, outcome.exitCode()) << outcome.printed;
            EXPECT_EQ(written(w), slurp(target));
            const struct stat after = statOf(target);
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_EQ(c.fileOwner, after.st_uid);
            EXPECT_EQ(c.fileOwner, after.st_gid);
            EXPECT_EQ(0666u, after.st_mode & 07777);
            EXPECT_EQ((std::vector<std::string>{"in.bin", "in.hex", w.target}), names(dir));
        }
    }
}

TEST_F(ReplacementTest, ANameTooLongForTheTemporaryIsStillReplacedBeside) {
    // A name takes at most 255 bytes; the temporary's adds 13 to it, so from 243 on it is cut.
    for (std::size_t length : {242u, 243u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const fs::path dir = folder("long-" + std::to_string(length), 0, 0, 0755);
        const std::string name = std::string(length - 4, 'n') + ".bin";
        put(dir / name, "old content");
        const ino_t before = statOf(dir / name).st_ino;
        // A second name for the old file shows whether it was replaced or written in place.
        fs::create_hard_link(dir / name, dir / "old");
        fs::remove(dir / "old");
        const test::ChildOutcome outcome = run({"block", "", [&](ScriptRunner& r, const std::string& d) {
                                                    const std::uint8_t data[2] = {9, 8};
                                                    r.writeDataFile((d + "/" + name).c_str(), data, 2);
                                                }},
                                               dir);
        EXPECT_EQ(0, outcome.exitCode()) << outcome.printed;
        EXPECT_EQ(std::string("\x09\x08", 2), slurp(dir / name));
        EXPECT_NE(before, statOf(dir / name).st_ino);
        EXPECT_EQ((std::vector<std::string>{"in.bin", "in.hex", name}), names(dir));
    }
}

fs::path hookTarget;
void swapTargetAway() {
    fs::rename(hookTarget, hookTarget.string() + ".moved");
    put(hookTarget, "put there meanwhile");
}

TEST_F(ReplacementTest, APathThatNamesAnotherFileByTheEndIsNotRenamedOver) {
    // Between the write and the rename the target is moved away and another file takes its
    // name: the content goes into the file that was opened and checked, the other is untouched.
    const fs::path dir = folder("swap", 0, 0, 0755);
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        hookTarget = dir / w.target;
        put(hookTarget, "the file that was opened");
        platform::setReplacementCommitHookForTest(swapTargetAway);
        ScriptRunner runner;
        w.write(runner, dir.string());
        platform::setReplacementCommitHookForTest(nullptr);
        EXPECT_EQ("put there meanwhile", slurp(hookTarget));
        EXPECT_EQ(written(w), slurp(hookTarget.string() + ".moved"));
        fs::remove(hookTarget);
        fs::remove(hookTarget.string() + ".moved");
        EXPECT_EQ((std::vector<std::string>{"in.bin", "in.hex"}), names(dir));
    }
}

TEST_F(ReplacementTest, StaleTemporariesOfTheTargetAreRemovedByItsNextReplacement) {
    // Only vorn's own kind beside this target, not written to for over an hour, and the user's.
    test::OtherUser other;
    const fs::path dir = folder("stale", 0, 0, 0755);
    struct Entry {
        const char* name;
        bool old;
        bool others;  // owned by another user (made only where there is one)
        bool removed;
    };
    const Entry entries[] = {
        {".out.bin.vorn-Ab3xZ9", true, false, true},
        {".out.bin.vorn-Qw9Er7", false, false, false},  // a run writing it now
        {".out.bin.vorn-Ab3xZ", true, false, false},    // not vorn's naming
        {".out.bin.vorn-Ab3x.9", true, false, false},
        {".other.bin.vorn-Ab3xZ9", true, false, false},  // another target's
        {".out.bin.vorn-Zz0Yy1", true, true, false},
    };
    for (const Entry& e : entries) {
        if (e.others && !other.usable()) continue;
        put(dir / e.name, "left by a killed run");
        if (e.others) {
            ASSERT_EQ(0, ::chown((dir / e.name).c_str(), other.uid, other.gid));
        }
        if (e.old) {
            struct timespec times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
            ASSERT_EQ(0, ::utimensat(AT_FDCWD, (dir / e.name).c_str(), times, 0));
        }
    }
    ScriptRunner runner;
    writers()[0].write(runner, dir.string());
    for (const Entry& e : entries) {
        if (e.others && !other.usable()) continue;
        EXPECT_EQ(!e.removed, fs::exists(dir / e.name)) << e.name;
    }
    EXPECT_EQ(std::string("\x01\x02\x03", 3), slurp(dir / "out.bin"));
}

}  // namespace
}  // namespace vorn
