// The names one config argument stands for (download file, bitstream, the PROM generator's
// two outputs) and the generator's command line. prepareBitstream uses them; they are kept
// apart from it so that they can be checked without running anything.
#pragma once

#include <cstddef>
#include <string>

namespace vorn {

// The longest argument a script line carries; with ".cfg" added it fills a 264-byte buffer.
inline constexpr std::size_t kConfigNameLimit = 259;

struct BitstreamNames {
    std::string base;       // the argument up to its first '.'
    std::string download;   // base.cfg, what the download sends
    std::string bitstream;  // base.bit, the generator's input
    std::string hexOutput;  // base.hex, written by the generator
    std::string report;     // base.prm, the generator's side file
};

BitstreamNames bitstreamNames(const std::string& argument);

// The generator that comes with vorn.
inline constexpr char kOwnGenerator[] = "vorn-promgen";

// The generator program: VORN_PROMGEN when set and not empty; else promgen when it is on PATH,
// else vorn-promgen beside vorn's own executable, else vorn-promgen on PATH, else promgen.
std::string generatorProgram();

// What to do when program (generatorProgram's) cannot be found; "" when it can.
std::string generatorMissing(const std::string& program);

// "<program> -u 0 <bitstream> -p hex -s 2048 -w".
std::string generatorCommandLine(const std::string& program, const std::string& bitstream);

}  // namespace vorn
