#include "common/About.h"

// Both come from the build's configuration, for this file alone, so that changing the address
// rebuilds nothing else.
#ifndef VORN_ABOUT_VERSION
#error "VORN_ABOUT_VERSION is set by the build"
#endif
#ifndef VORN_BUG_REPORT
#error "VORN_BUG_REPORT is set by the build"
#endif

namespace vorn {

std::string versionText(const char* program) {
    return std::string(program) + " " VORN_ABOUT_VERSION "\n"
           "Copyright (C) 2027 the vorn developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string versionNumber() { return VORN_ABOUT_VERSION; }

std::string bugReportLine() { return "Report bugs to: " VORN_BUG_REPORT "\n"; }

}  // namespace vorn
