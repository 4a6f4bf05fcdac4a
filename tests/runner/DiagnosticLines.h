// What vorn may write to stderr besides a case's exact expectation: located diagnostics only.
#pragma once

#include <string>

namespace vorn::test {

// The lines of a stderr text that are not "WHERE: error: ..." or "WHERE: warning: ...".
inline std::string nonDiagnosticLines(const std::string& err) {
    std::string stray;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t nl = err.find('\n', at);
        std::size_t end = nl == std::string::npos ? err.size() : nl + 1;
        std::string line = err.substr(at, end - at);
        std::size_t e = line.find(": error: ");
        std::size_t w = line.find(": warning: ");
        bool diagnostic = line.back() == '\n' && ((e != std::string::npos && e > 0) || (w != std::string::npos && w > 0));
        if (!diagnostic) stray += line;
        at = end;
    }
    return stray;
}

}  // namespace vorn::test
