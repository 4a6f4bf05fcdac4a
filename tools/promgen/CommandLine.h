// The command line of vorn-promgen: exactly the one that vorn's config command gives,
// promgen -u 0 FILE.bit -p hex -s 2048 -w, with the options in any order.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace promgen {

// The PROM size that "-s 2048" names, in bytes: the configuration data must fit in it.
inline constexpr uint32_t promSizeBytes = 2048u * 1024u;

struct Options {
    bool help = false;
    bool version = false;
    bool sample = false;  // --sample FILE.bit: write the sample bitstream to bitFile
    std::string bitFile;
};

struct CommandLineResult {
    bool ok = false;
    Options options;
    std::string error;  // Polish, naming the option or value at fault
};

// args: the arguments after the program name.
CommandLineResult parseCommandLine(std::span<const std::string> args);

// The English --help text.
std::string usageText();

}  // namespace promgen
