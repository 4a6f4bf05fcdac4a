// What every program of vorn says about itself: the --version text in the GNU form (name and
// version, copyright, licence, no warranty) and the line that ends --help with where bugs go.
#pragma once

#include <string>

namespace vorn {

std::string versionText(const char* program);

// The version alone, e.g. "1.1.0".
std::string versionNumber();

// "Report bugs to: ADDRESS\n"; the address is set when the build is configured.
std::string bugReportLine();

}  // namespace vorn
