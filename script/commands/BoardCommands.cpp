// Handlers of the board link's script commands: `ver` and `waitbit0`/`waitbit1`.
#include "script/CommandTable.h"
#include "runner/ScriptRunner.h"

namespace vorn {

void commandVer(CommandContext& c) { c.runner.verCommand(); }

ArgProblem checkWaitbit(const ParsedCommand& c) {
    return parseWaitbitOperands(c.rest).filled < kWaitbitRequired ? ArgProblem::MissingFields : ArgProblem::None;
}

// The character after the prefix chooses the level: '1' waits for 1, anything else for 0.
void commandWaitbit(CommandContext& c) {
    const int value = c.suffix[0] == '1' ? 1 : 0;
    c.runner.waitbitCommand(value, c.rest, c.runner.baseAddress);
}

}  // namespace vorn
