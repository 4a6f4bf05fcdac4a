// Labels, jumps and the one counted loop. A jump goes to the first label line of its name in
// the file, through the script file's label index.
#include <cstring>

#include "script/CommandTable.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "script/EchoText.h"
#include "report/Fatal.h"
#include "script/Labels.h"
#include "runner/ScriptRunner.h"

namespace vorn {

std::int32_t loopCounter = -1;

void jumpToLabel(ScriptFile& script, const char* label) {
    if (!script.jumpTo(label)) {
        diag::errorDetail("Nie moze znalezc podanej etykiety: %s\n", label);
        reportFatal(FatalBadInstruction, nullptr);
    }
}

std::int32_t loopCommand(ScriptFile& script, const char* label, std::int32_t count) {
    if (loopCounter < 0) loopCounter = count;
    // Wraps like the 32-bit counter it is: a count of INT32_MIN steps to INT32_MAX.
    loopCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(loopCounter) - 1u);
    std::int32_t result = loopCounter;
    EchoText echo;
    echo.literal("\tloop ").text(label).ch(' ').hex(static_cast<std::uint32_t>(count));
    if (loopCounter > 0) {
        echo.literal(". Licznik petli= ").hex(static_cast<std::uint32_t>(loopCounter)).literal(" [hex]\n").flush();
        jumpToLabel(script, label);
    } else {
        echo.literal(". Zakonczenie petli\n").flush();
        loopCounter = -1;
    }
    return result;
}

void commandGoto(CommandContext& c) { jumpToLabel(c.script, c.rest); }

void commandLoop(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    c.runner.stat = static_cast<std::uint32_t>(
        loopCommand(c.script, c.args.text[0], static_cast<std::int32_t>(c.args.hex[0])));
}

void commandGobit(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    int bit = c.suffix[0] == '0' ? 0 : 1;
    std::uint32_t mask = c.args.hex[0];
    const char* label = c.args.text[0];
    EchoText().literal("gobit").dec(bit).literal(" mask= ").hex(mask).literal(", label= ").text(label).ch('\n');
    bool masked = (c.runner.stat & mask) != 0;
    bool jump = bit == 0 ? masked : !masked;
    if (jump) jumpToLabel(c.script, label);
}

// The word's third character is the comparison ('\0' for the bare word go).
ArgProblem checkGoCompare(const ParsedCommand& c) {
    const char comparison = c.word[2];
    return comparison == '<' || comparison == '=' || comparison == '>' ? ArgProblem::None : ArgProblem::BadComparison;
}

void commandGoCompare(CommandContext& c) {
    if (!hasRequiredFields(c)) failWithLine(c);
    char comparison = c.word[2];
    std::uint32_t value = c.args.hex[0];
    const char* label = c.args.text[0];
    EchoText().literal("\tgo").ch(comparison).ch(' ').hex(value, false).ch(' ').text(label).ch('\n');
    // The echo stays on the console above a bad comparison character.
    if (checkGoCompare(c) != ArgProblem::None) failWithLine(c);
    bool jump = false;
    switch (comparison) {
        case '<': jump = c.runner.stat < value; break;
        case '=': jump = c.runner.stat == value; break;
        default: jump = c.runner.stat > value; break;
    }
    if (jump) jumpToLabel(c.script, label);
}

}  // namespace vorn
