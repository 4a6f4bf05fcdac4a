// The script checker: reads a script with the interpreter's own reading rules (the script
// file's line reading, prepareLine, the split, the command table and its row checks) and
// reports what would end the run or is almost certainly not meant, without running anything:
// no board, no file written, no program started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

enum class Severity { Warning, Error };

struct Finding {
    std::uint32_t line;    // the file's line number, from 1
    std::uint32_t column;  // the byte of that line it points at, from 1; 0: the line as a whole
    Severity severity;
    std::string message;  // Polish, as the run's messages, one line
};

struct CheckResult {
    bool opened = false;
    std::vector<Finding> findings;  // in line order
};

// Checks one script. Data files are looked for as the run would, from the current directory.
CheckResult checkScript(const char* path);

// vorn --check: the findings of every script on stderr, one "SCRIPT:LINE:COLUMN: error: ..."
// or "SCRIPT:LINE:COLUMN: warning: ..." line each (without COLUMN: where none is known); returns the exit code, 1 when any script has an
// error (with werror also a warning) or cannot be opened, else 0.
int checkScripts(const std::vector<std::string>& scripts, bool werror);

}  // namespace vorn
