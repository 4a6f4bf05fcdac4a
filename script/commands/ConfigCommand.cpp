// The config row's handler: a file name is required, the chunk size defaults to 256 bytes,
// also in place of 0 or a negative count.
#include <string>

#include "script/CommandTable.h"
#include "runner/ScriptRunner.h"

namespace vorn {

void commandConfig(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    const std::int32_t chunkSize = c.args.filled >= 2 && c.args.dec > 0 ? c.args.dec : 256;
    std::string name = c.args.text[0];
    c.runner.configureFpga(name, chunkSize);
}

}  // namespace vorn
