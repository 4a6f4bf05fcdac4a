// The command-table handlers of the memory and file commands: which fields a line must give,
// the five forms of writeblock, the base address added to every board address, and the
// results stored in stat. The checks judge a line's ranges by the limits the commands apply.
#include <cstring>

#include "datafiles/DataFileReader.h"
#include "memory/MemoryLimits.h"
#include "script/CommandTable.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"

namespace vorn {

WriteblockForm writeblockForm(const ParsedCommand& c) {
    switch (c.args.filled) {
        case 3:
            return {c.args.text[0], false, c.args.hex[0], c.args.hex[1]};
        case 2:
            if (std::strchr(c.args.text[0], '.') != nullptr) return {c.args.text[0], false, c.args.hex[0], 0};
            {
                // Two numbers: read again as such. What the second reading leaves unfilled
                // keeps the value of the first one (start from the second word, end 0).
                ParsedArgs again;
                again.hex[0] = c.args.hex[0];
                again.hex[1] = 0;
                scanFields("%x %x", c.rest, again);
                return {"", false, again.hex[0], again.hex[1]};
            }
        case 1:
            return {c.args.text[0], true, 0, 0};
        default:
            return {"", true, 0, 0};
    }
}

ArgProblem checkReadblock(const ParsedCommand& c) {
    const std::int32_t count = rangeLength(c.args.hex[0], c.args.hex[1]);
    if (count <= 0) return ArgProblem::ReversedRange;
    return count > kReadblockLimit ? ArgProblem::RangeTooLong : ArgProblem::None;
}

ArgProblem checkWriteblock(const ParsedCommand& c) {
    const WriteblockForm form = writeblockForm(c);
    if (form.fromMemory) return ArgProblem::None;
    const std::int32_t length = rangeLength(form.start, form.end);
    if (form.name[0] != '\0') {
        // A length of 0 or less asks for the whole file.
        return length > kMaxRequestedLength ? ArgProblem::RangeTooLong : ArgProblem::None;
    }
    if (length < 1) return ArgProblem::ReversedRange;
    return length > kPatternLimit ? ArgProblem::RangeTooLong : ArgProblem::None;
}

ArgProblem checkReadbyte(const ParsedCommand& c) {
    const std::uint32_t start = c.args.hex[0];
    const std::uint32_t end = c.args.filled >= 2 ? c.args.hex[1] : start;
    return rangeLength(start, end) < 0 ? ArgProblem::ReversedRange : ArgProblem::None;
}

void commandReadblock(CommandContext& c) {
    if (!hasRequiredFields(c)) failWithLine(c);
    std::uint32_t base = c.runner.baseAddress;
    c.runner.stat = static_cast<std::uint32_t>(
        c.runner.readBlockToFile(c.args.text[0], c.args.hex[0] + base, c.args.hex[1] + base, true));
}

void commandWritebyte(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    c.runner.writebyteCommand(c.args.hex[0] + c.runner.baseAddress, c.args.text[0]);
}

void commandWriteblock(CommandContext& c) {
    ScriptRunner& r = c.runner;
    WriteblockForm form = writeblockForm(c);
    if (form.fromMemory) {
        form.start = r.statusMemory[0];
        form.end = r.statusMemory[1];
    }
    r.writeblockCommand(form.name, form.start + r.baseAddress, form.end + r.baseAddress);
}

void commandReadbyte(CommandContext& c) {
    if (!hasRequiredFields(c)) reportFatal(FatalBadInstruction, nullptr);
    std::uint32_t start = c.args.hex[0];
    std::uint32_t end = c.args.filled >= 2 ? c.args.hex[1] : start;
    std::uint32_t base = c.runner.baseAddress;
    c.runner.stat = c.runner.readbyteCommand(start + base, end + base);
}

void commandFileconv(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    c.runner.convertDataFile(c.args.text[0], c.args.text[1]);
}

void commandFilecomp(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    c.runner.stat = static_cast<std::uint32_t>(c.runner.compareDataFiles(c.args.text[0], c.args.text[1]));
}

}  // namespace vorn
