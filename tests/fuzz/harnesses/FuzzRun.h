// What the harnesses that run vorn's own operations share: the seams that bring the end of a
// run back to the harness, a fresh temporary folder per input, the count of open descriptors,
// and the check of a vector file's form.
//
// The seams are link-time wraps (see CMakeLists.txt): exit and _Exit throw RunEnded while an input
// runs (so a fatal error or `exit` ends the input, not the fuzzer), fork fails (no program is
// started), nanosleep returns at once, and every script line read counts against a budget,
// past which BudgetSpent is thrown. Nothing of vorn is changed for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

struct RunEnded {
    int code;
};
struct BudgetSpent {};

// Sends the console to /dev/null, standard input from /dev/null (key waits return at once)
// and silences the stderr diagnostics. Once per process.
void quietConsole();

// While alive: exit throws RunEnded, and the script may read at most lineBudget lines.
class RunScope {
public:
    explicit RunScope(std::uint64_t lineBudget);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// A new empty folder that is the current directory while the object lives; removed after.
class FreshFolder {
public:
    FreshFolder();
    ~FreshFolder();
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// The descriptors this process has open.
std::size_t openDescriptors();

// Puts the global runner back as a new one (after its shutdown), with the diagnostics reset.
void resetRunner();

// Why bytes are not a well-formed vector file (records of known codes, whole, then the end
// marker FF FF FF FF exactly once, last); empty when they are.
std::string vectorFileProblem(const std::string& bytes);

std::string readWholeFile(const std::string& name, bool& exists);
void writeWholeFile(const std::string& name, const std::string& content);

// Ends the process as a finding, with the message on stderr (libFuzzer saves the input).
[[noreturn]] void finding(const std::string& what);

}  // namespace fuzz
