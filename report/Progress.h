// Progress of long work for a person at a terminal: one self-updating line on stderr (done and
// total, percent, rate, time left) while a configuration download, a block transfer or a file
// conversion of 64 KB or more runs. It is erased when the work ends and before any other output,
// so the console transcript and the diagnostics never mix with it. Nothing is shown when stderr
// is not a terminal or in batch mode; the console's own texts on stdout stay as they are.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr std::uint64_t kProgressThreshold = 64 * 1024;

class Progress {
public:
    // what: a short Polish name of the work ("config x.cfg"); total in bytes. Shown only for
    // a total of kProgressThreshold or more, and only the outermost work at a time.
    Progress(const char* what, std::uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Cheap when nothing is shown; redraws at most ten times a second.
    void update(std::uint64_t done) {
        if (owner_) draw(done);
    }

private:
    void draw(std::uint64_t done);
    bool owner_ = false;
};

// Before other output reaches the terminal: the progress line, if shown, goes away (it comes
// back with the next update). Async-signal-safe: it only writes.
void eraseProgressLine();

// For tests: whether stderr counts as a terminal (normally asked of the system once).
void setProgressTerminalForTest(bool terminal);

}  // namespace vorn
