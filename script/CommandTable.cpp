// The command table in dispatch order, argument parsing by a row's format, and dispatch.
#include "script/CommandTable.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "script/Console.h"
#include "script/Diagnostics.h"
#include "script/Fatal.h"
#include "script/Format.h"
#include "script/ScriptRunner.h"

namespace vorn {
namespace {

constexpr std::uint32_t kNoHex = 0;
constexpr std::int32_t kNoDec = 0;

// Dispatch order matters: goto is matched whole before the go prefix, gobit before go.
const auto kTable = std::to_array<CommandRow>({
    {"config", Match::Whole, "%s %d", 1, nullptr, commandConfig, kNoHex, 256},
    {"readblock", Match::Whole, "%s %x %x", 3, checkReadblock, commandReadblock, kNoHex, kNoDec},
    {"writebyte", Match::Whole, "%x %s", 2, nullptr, commandWritebyte, kNoHex, kNoDec},
    {"writeblock", Match::Whole, "%s %x %x", 0, checkWriteblock, commandWriteblock, kNoHex, kNoDec},
    {"readbyte", Match::Whole, "%x %x", 1, checkReadbyte, commandReadbyte, kNoHex, kNoDec},
    {"baseadr", Match::Whole, "%x", 1, nullptr, commandBaseadr, kNoHex, kNoDec},
    {"run", Match::Whole, nullptr, 0, checkRun, commandRun, kNoHex, kNoDec},
    {"ver", Match::Whole, nullptr, 0, nullptr, commandVer, kNoHex, kNoDec},
    {"eppmode", Match::Whole, "%x", 0, nullptr, commandEppmode, 0xFFFFFFFFu, kNoDec},
    {"sleep", Match::Whole, "%d", 1, nullptr, commandSleep, kNoHex, kNoDec},
    {"exit", Match::Whole, nullptr, 0, nullptr, commandExit, kNoHex, kNoDec},
    {"waitforkey", Match::Whole, nullptr, 0, nullptr, commandWaitforkey, kNoHex, kNoDec},
    {"print", Match::Whole, nullptr, 0, nullptr, commandPrint, kNoHex, kNoDec},
    {"stat", Match::Prefix, nullptr, 0, checkStat, commandStat, kNoHex, kNoDec},
    {"goto", Match::Whole, nullptr, 0, nullptr, commandGoto, kNoHex, kNoDec},
    {"loop", Match::Whole, "%x %s", 2, nullptr, commandLoop, kNoHex, kNoDec},
    {"fileconv", Match::Whole, "%s %s", 2, nullptr, commandFileconv, kNoHex, kNoDec},
    {"filecomp", Match::Whole, "%s %s", 2, nullptr, commandFilecomp, kNoHex, kNoDec},
    {"fileappend", Match::Whole, "%d", 1, nullptr, commandFileappend, kNoHex, kNoDec},
    {"waitbit", Match::Prefix, nullptr, 0, checkWaitbit, commandWaitbit, kNoHex, kNoDec},
    {"gobit", Match::Prefix, "%x %s", 2, nullptr, commandGobit, kNoHex, kNoDec},
    {"go", Match::Prefix, "%x %s", 2, checkGoCompare, commandGoCompare, kNoHex, kNoDec},
    {"vhdlsim", Match::Whole, nullptr, 0, nullptr, commandVhdlsim, kNoHex, kNoDec},
    {"i2cwrite", Match::Whole, "%x %x", 2, checkI2cwrite, commandI2cwrite, kNoHex, kNoDec},
    {"i2cread", Match::Whole, "%x", 1, checkI2cread, commandI2cread, kNoHex, kNoDec},
    {"la", Match::Prefix, nullptr, 0, checkLa, commandLa, kNoHex, kNoDec},
});

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::span<const CommandRow> commandTable() { return kTable; }

const CommandRow* findCommand(const char* word, const char** suffix) {
    for (const CommandRow& row : kTable) {
        std::size_t n = std::strlen(row.word);
        if (row.match == Match::Whole) {
            if (std::strcmp(word, row.word) == 0) {
                *suffix = word + n;
                return &row;
            }
        } else if (std::strncmp(word, row.word, n) == 0) {
            *suffix = word + n;
            return &row;
        }
    }
    return nullptr;
}

void scanFields(const char* format, const char* rest, ParsedArgs& args) {
    int texts = 0;
    int hexes = 0;
    const char* p = rest;
    for (const char* f = format; *f != '\0';) {
        if (isBlank(*f)) {
            while (isBlank(*p)) ++p;
            ++f;
            continue;
        }
        if (f[0] != '%' || f[1] == '\0') break;
        char conversion = f[1];
        f += 2;
        int used = 0;
        int got = 0;
        if (conversion == 's') {
            if (texts >= 2) break;
            // A rest holds at most 259 characters, so a word always fits its buffer.
            got = std::sscanf(p, "%259s%n", args.text[texts], &used);
            if (got == 1) ++texts;
        } else if (conversion == 'x' || conversion == 'X') {
            if (hexes >= 3) break;
            unsigned int value = 0;
            got = std::sscanf(p, "%x%n", &value, &used);
            if (got == 1) args.hex[hexes++] = value;
        } else if (conversion == 'd') {
            int value = 0;
            got = std::sscanf(p, "%d%n", &value, &used);
            if (got == 1) args.dec = value;
        } else {
            break;
        }
        if (got != 1) break;
        ++args.filled;
        p += used;
    }
}

ParsedArgs parseArguments(const CommandRow& row, const char* rest) {
    ParsedArgs args;
    args.hex[0] = row.hexDefault;
    args.dec = row.decDefault;
    if (row.format != nullptr) scanFields(row.format, rest, args);
    return args;
}

ParsedCommand parseCommand(const char* word, const char* rest) {
    ParsedCommand command{nullptr, word, "", rest, ParsedArgs()};
    command.row = findCommand(word, &command.suffix);
    if (command.row != nullptr) command.args = parseArguments(*command.row, rest);
    return command;
}

ArgProblem checkArguments(const ParsedCommand& command) {
    if (!hasRequiredFields(command)) return ArgProblem::MissingFields;
    return command.row->check != nullptr ? command.row->check(command) : ArgProblem::None;
}

void failWithLine(const CommandContext& c) { reportFatal(FatalBadInstruction, c.line); }

void dispatchLine(ScriptRunner& r, ScriptFile& script, const char* line, const char* word, const char* rest) {
    CommandContext context{parseCommand(word, rest), r, script, line};
    if (context.row == nullptr) {
        diag::errorDetail("%s - Komenda nieznana!\n", line);
        reportFatal(FatalBadInstruction, nullptr);
    }
    context.row->handler(context);
}

void commandBaseadr(CommandContext& c) {
    outText("\tbaseadr= ");
    if (checkArguments(c) != ArgProblem::None) reportFatal(FatalBadInstruction, nullptr);
    c.runner.baseAddress = c.args.hex[0];
    printAddress(c.runner.baseAddress);
    outText("\n");
}

void commandFileappend(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    c.runner.appendOutput = c.args.dec != 0;
    out("\tfileappend= %d\n", c.args.dec);
}

void commandEppmode(CommandContext& c) {
    c.runner.stat = static_cast<std::uint32_t>(c.runner.eppmodeCommand(static_cast<std::int32_t>(c.args.hex[0])));
}

void commandVhdlsim(CommandContext& c) {
    outText("vhdlsim. Przejscie w tryb symulacji\n");
    c.runner.startSimulation();
}

}  // namespace vorn
