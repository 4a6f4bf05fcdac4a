// The command-table handlers of the memory and file commands: which fields a line must give,
// the five forms of writeblock, the base address added to every board address, and the
// results stored in stat.
#include <cstring>

#include "script/CommandTable.h"
#include "script/Fatal.h"
#include "script/ScriptRunner.h"

namespace vorn {

void commandReadblock(CommandContext& c) {
    if (c.args.filled < 3) failWithLine(c);
    std::uint32_t base = c.runner.baseAddress;
    c.runner.stat = static_cast<std::uint32_t>(
        c.runner.readBlockToFile(c.args.text[0], c.args.hex[0] + base, c.args.hex[1] + base, true));
}

void commandWritebyte(CommandContext& c) {
    if (c.args.filled < 2) failWithLine(c);
    c.runner.writebyteCommand(c.args.hex[0] + c.runner.baseAddress, c.args.text[0]);
}

void commandWriteblock(CommandContext& c) {
    ScriptRunner& r = c.runner;
    const char* name = "";
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    switch (c.args.filled) {
        case 3:
            name = c.args.text[0];
            start = c.args.hex[0];
            end = c.args.hex[1];
            break;
        case 2:
            if (std::strchr(c.args.text[0], '.') != nullptr) {
                name = c.args.text[0];
                start = c.args.hex[0];
            } else {
                // Two numbers: read again as such. What the second reading leaves unfilled
                // keeps the value of the first one (start from the second word, end 0).
                ParsedArgs again;
                again.hex[0] = c.args.hex[0];
                again.hex[1] = 0;
                scanFields("%x %x", c.rest, again);
                start = again.hex[0];
                end = again.hex[1];
            }
            break;
        case 1:
            name = c.args.text[0];
            start = r.statusMemory[0];
            end = r.statusMemory[1];
            break;
        default:
            start = r.statusMemory[0];
            end = r.statusMemory[1];
            break;
    }
    r.writeblockCommand(name, start + r.baseAddress, end + r.baseAddress);
}

void commandReadbyte(CommandContext& c) {
    if (c.args.filled < 1) reportFatal(FatalBadInstruction, nullptr);
    std::uint32_t start = c.args.hex[0];
    std::uint32_t end = c.args.filled >= 2 ? c.args.hex[1] : start;
    std::uint32_t base = c.runner.baseAddress;
    c.runner.stat = c.runner.readbyteCommand(start + base, end + base);
}

void commandFileconv(CommandContext& c) {
    if (c.args.filled < 2) failWithLine(c);
    c.runner.convertDataFile(c.args.text[0], c.args.text[1]);
}

void commandFilecomp(CommandContext& c) {
    if (c.args.filled < 2) failWithLine(c);
    c.runner.stat = static_cast<std::uint32_t>(c.runner.compareDataFiles(c.args.text[0], c.args.text[1]));
}

}  // namespace vorn
