// The seams and helpers of FuzzRun.h.
#include "FuzzRun.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "../VectorFileCheck.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "script/Labels.h"
#include "script/ScriptFile.h"
#include "runner/ScriptRunner.h"

namespace {
// True while a RunScope lives. Only then do the wrappers below turn an exit into an exception and
// count lines; otherwise they pass the call on.
bool armed = false;
// Shared by the three readLine wrappers, so a run has one budget whichever overload it reads
// through.
std::uint64_t linesLeft = 0;
}  // namespace

extern "C" {
[[noreturn]] void __real_exit(int code);
// With the linker's --wrap option, calls to exit arrive here and __real_exit is the original.
// Throwing unwinds to the harness, so one process can go through many inputs.
[[noreturn]] void __wrap_exit(int code) {
    if (armed) throw fuzz::RunEnded{code};
    __real_exit(code);
}

// The serving side of a remote port ends its run with _Exit (it has nothing to shut down).
[[noreturn]] void __real__Exit(int code);
[[noreturn]] void __wrap__Exit(int code) {
    if (armed) throw fuzz::RunEnded{code};
    __real__Exit(code);
}

// Fails whether armed or not, so the code under test cannot start a child process and takes its
// path for a failed fork.
pid_t __wrap_fork() {
    errno = EAGAIN;
    return -1;
}

// Reports a wait that finished at once with nothing left, so waits in a script cost no time.
int __wrap_nanosleep(const struct timespec*, struct timespec* left) {
    if (left != nullptr) {
        left->tv_sec = 0;
        left->tv_nsec = 0;
    }
    return 0;
}

vorn::ScriptFile::Read __real__ZN4vorn10ScriptFile8readLineEPc(vorn::ScriptFile* self, char* line);
// The wrapper must carry the mangled name of the member, with the object as an explicit first
// parameter. A changed signature of readLine changes that name, and this one must follow.
vorn::ScriptFile::Read __wrap__ZN4vorn10ScriptFile8readLineEPc(vorn::ScriptFile* self, char* line) {
    if (armed) {
        // Tested before counting down: a budget of 3 lets three reads through and the fourth
        // throws.
        if (linesLeft == 0) throw fuzz::BudgetSpent{};
        --linesLeft;
    }
    return __real__ZN4vorn10ScriptFile8readLineEPc(self, line);
}

// The run loop reads through the overload that also gives the length: it counts the same.
vorn::ScriptFile::Read __real__ZN4vorn10ScriptFile8readLineEPcRm(vorn::ScriptFile* self, char* line,
                                                                 std::size_t& length);
vorn::ScriptFile::Read __wrap__ZN4vorn10ScriptFile8readLineEPcRm(vorn::ScriptFile* self, char* line,
                                                                 std::size_t& length) {
    if (armed) {
        if (linesLeft == 0) throw fuzz::BudgetSpent{};
        --linesLeft;
    }
    return __real__ZN4vorn10ScriptFile8readLineEPcRm(self, line, length);
}

// The step of the run and the checker reads through the overload that also says what it saw.
vorn::ScriptFile::Read __real__ZN4vorn10ScriptFile8readLineEPcRmRNS0_9LineShapeE(vorn::ScriptFile* self, char* line,
                                                                                std::size_t& length,
                                                                                vorn::ScriptFile::LineShape& shape);
vorn::ScriptFile::Read __wrap__ZN4vorn10ScriptFile8readLineEPcRmRNS0_9LineShapeE(vorn::ScriptFile* self, char* line,
                                                                                std::size_t& length,
                                                                                vorn::ScriptFile::LineShape& shape) {
    if (armed) {
        if (linesLeft == 0) throw fuzz::BudgetSpent{};
        --linesLeft;
    }
    return __real__ZN4vorn10ScriptFile8readLineEPcRmRNS0_9LineShapeE(self, line, length, shape);
}
}

namespace fuzz {

void quietConsole() {
    static bool done = false;
    if (done) return;
    done = true;
    // Standard input and output go to /dev/null, but descriptor 2 is left alone because finding()
    // reports there.
    int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 0);
    ::dup2(nothing, 1);
    ::close(nothing);
    vorn::consoleInit();
    vorn::setBatch(true);
    vorn::diag::setStreamForTest(-1);
}

RunScope::RunScope(std::uint64_t lineBudget) {
    armed = true;
    linesLeft = lineBudget;
}

// Also runs while an exception unwinds, so an exit after the scope is real again. Scopes do not
// nest: the end of an inner one would disarm the outer.
RunScope::~RunScope() { armed = false; }

FreshFolder::FreshFolder() {
    previous_ = std::filesystem::current_path().string();
    // mkdtemp replaces the XXXXXX in place, so the path is read from the same string afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) finding("no temporary folder");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

FreshFolder::~FreshFolder() {
    std::error_code ignored;
    // Leaves the folder before deleting it; the error codes keep the destructor from throwing.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    while (struct dirent* entry = ::readdir(dir)) {
        // Skips "." and "..", the entries that are not descriptors.
        if (entry->d_name[0] != '.') ++n;
    }
    ::closedir(dir);
    return n - 1;  // the listing's own
}

void resetRunner() {
    try {
        RunScope scope(0);
        vorn::runner.shutDown();
    } catch (const RunEnded&) {
        // A shutdown that reports (a vector file that could not be completed) ends like exit.
    }
    vorn::outFlush();
    // Destroys and rebuilds the global in its own storage, so references to it stay usable. The
    // shutdown and the flush come first, while the old object still exists.
    vorn::runner.~ScriptRunner();
    new (&vorn::runner) vorn::ScriptRunner();
    // This global lies outside the runner, so rebuilding the runner does not reset it.
    vorn::loopCounter = -1;
    vorn::diag::resetForTest();
    vorn::diag::setStreamForTest(-1);
}

std::string vectorFileProblem(const std::string& bytes) { return vorn::check::vectorFileProblem(bytes); }

std::string readWholeFile(const std::string& name, bool& exists) {
    std::ifstream in(name, std::ios::binary);
    // Tells whether the file could be opened, which separates an empty file from a missing one;
    // both return an empty string.
    exists = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWholeFile(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void finding(const std::string& what) {
    // libFuzzer's own exit after the abort is not the end of an input.
    armed = false;
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
