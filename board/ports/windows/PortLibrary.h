// What --list-ports says of the port libraries on Windows: the ones vorn knows by name, each
// found or not and of which kind.
#pragma once

#include <string>

namespace vorn::ports {

// Appends one line per library (found, of which kind, or why not) to text; the name of the
// first that can be used, or empty when none can.
std::string portLibraryReport(std::string& text);

}  // namespace vorn::ports
