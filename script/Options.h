// The command line: options before the script name, and the environment they default to.
#pragma once

#include <string>

#include "board/PortBackend.h"

namespace vorn {

struct Options {
    bool help = false;
    bool version = false;
    bool defaultScript = true;
    std::string script = "vorn.txt";
    PortSettings port;
    std::string error;  // set when the command line cannot be used
};

// env: a lookup of environment variables (getenv in the program, a table in tests).
Options parseOptions(int argc, const char* const* argv, const char* (*env)(const char*));

const char* helpText();

}  // namespace vorn
