// The config row's handler: a file name is required; a chunk size not given is passed on as 0,
// for which configureFpga takes its default.
#include <string>

#include "script/CommandTable.h"
#include "runner/ScriptRunner.h"

namespace vorn {

void commandConfig(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    const std::int32_t chunkSize = c.args.filled >= 2 ? c.args.dec : 0;
    std::string name = c.args.text[0];
    c.runner.configureFpga(name, chunkSize);
}

}  // namespace vorn
