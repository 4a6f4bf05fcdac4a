// The command line in the GNU manner (short and long options, --opt=value, "--" ends them;
// the first argument that is not an option is the script), and the environment variables
// the options default to. Every option is one row of the table in Options.cpp.
#pragma once

#include <string>
#include <vector>

#include "board/PortFactory.h"
#include "cores/LaVcdWriter.h"

namespace vorn {

// What the console and diagnostics call the script of -e lines ("-e:3" is its third line).
inline constexpr char kLinesScript[] = "-e";

// The script a run without one runs (and then waits for a key at its end).
inline constexpr char kDefaultScript[] = "vorn.txt";

struct Options {
    bool help = false;
    bool version = false;
    bool listPorts = false;  // --list-ports: the ports the system knows, nothing run
    bool defaultScript = true;
    std::string script = kDefaultScript;
    PortSettings port;
    VcdSettings laVcd;  // --la-clock, --la-vcd: how la_read writes NAME.vcd
    bool batch = false;   // --batch, VORN_BATCH: never wait for a key
    bool strict = false;  // --strict, VORN_STRICT: failed checks make a normal end exit 1
    enum class Colour { Auto, Always, Never };
    Colour colour = Colour::Auto;  // --color: the severity words on stderr
    std::string junit;    // --junit, VORN_JUNIT: the JUnit report's file (empty: none)
    bool check = false;   // --check: read the scripts for mistakes, run nothing
    bool werror = false;  // --werror: with --check, warnings count as errors
    std::vector<std::string> lines;  // -e: script lines instead of a script file
    bool servePort = false;   // --serve-port: serve servedSpec to a vorn on another machine
    std::string servedSpec;
    std::vector<std::string> checkScripts;  // with --check: every argument after the options
    std::vector<std::string> ignored;  // arguments after the script name
    std::string error;  // set when the command line cannot be used (exit code 2)
};

// env: a lookup of environment variables (getenv in the program, a table in tests).
Options parseOptions(int argc, const char* const* argv, const char* (*env)(const char*));

// Whether stderr's lines are coloured: --color=always or never, else a terminal and no
// NO_COLOR in env.
bool colourWanted(const Options& options, bool stderrTakesColour, const char* (*env)(const char*));

// The --help text, made from the option table.
std::string helpText();

// What follows a usage error on stderr.
const char* usageHint();

}  // namespace vorn
