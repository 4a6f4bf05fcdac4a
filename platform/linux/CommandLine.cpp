// The command line and the option variables on Linux: bytes as they are, also in names.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vorn::platform {

std::vector<std::string> commandLineWords(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

const char* optionVariable(const char* name) { return std::getenv(name); }

std::FILE* openNamedFile(const char* name, const char* mode) { return std::fopen(name, mode); }

std::string nameAsText(const char* name) { return name; }

}  // namespace vorn::platform
