// The command-table rows of the on-board cores: the argument checks of i2cwrite and i2cread
// (sub-addresses 0 to 0x80 inclusive, data up to 0xFF), the missing base address warning, and
// the la_ prefix handing its sub-command to laCommand.
#include "script/CommandTable.h"

#include "cores/LogicAnalyzer.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

constexpr std::uint32_t kMaxSubAddress = 0x80;
constexpr std::uint32_t kMaxData = 0xFF;

void warnWithoutBase(const CommandContext& c) {
    if (c.runner.baseAddress == 0) diag::warning("\tUwaga nie ustawiono adresu bazowego instrukcja baseadr\n");
}

}  // namespace

ArgProblem checkI2cwrite(const ParsedCommand& c) {
    if (c.args.hex[0] > kMaxSubAddress) return ArgProblem::SubAddressRange;
    return c.args.hex[1] > kMaxData ? ArgProblem::DataRange : ArgProblem::None;
}

ArgProblem checkI2cread(const ParsedCommand& c) {
    return c.args.hex[0] > kMaxSubAddress ? ArgProblem::SubAddressRange : ArgProblem::None;
}

ArgProblem checkLa(const ParsedCommand& c) { return laLineProblem(c.suffix, c.rest); }

void commandI2cwrite(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    warnWithoutBase(c);
    c.runner.i2cWrite(c.runner.baseAddress, static_cast<std::uint8_t>(c.args.hex[0]),
                      static_cast<std::uint8_t>(c.args.hex[1]));
}

void commandI2cread(CommandContext& c) {
    warnWithoutBase(c);
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    c.runner.stat = c.runner.i2cRead(c.runner.baseAddress, static_cast<std::uint8_t>(c.args.hex[0]));
}

void commandLa(CommandContext& c) { c.runner.laCommand(c.suffix, c.rest); }

}  // namespace vorn
