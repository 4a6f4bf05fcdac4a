// The command table in dispatch order, argument parsing by a row's format, and dispatch.
#include "script/CommandTable.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "report/Format.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

// These zeros are still stored before a line is scanned, so a row without a default of its own
// starts from 0, not from leftover data.
constexpr std::uint32_t kNoHex = 0;
constexpr std::int32_t kNoDec = 0;

// Dispatch order matters: goto is matched whole before the go prefix, gobit before go.
constexpr auto kTable = std::to_array<CommandRow>({
    {"config", Match::Whole, "%s %d", 1, nullptr, commandConfig, kNoHex, 256, true},
    {"readblock", Match::Whole, "%s %x %x", 3, checkReadblock, commandReadblock, kNoHex, kNoDec, false},
    {"writebyte", Match::Whole, "%x %s", 2, nullptr, commandWritebyte, kNoHex, kNoDec, false},
    {"writeblock", Match::Whole, "%s %x %x", 0, checkWriteblock, commandWriteblock, kNoHex, kNoDec, false},
    {"readbyte", Match::Whole, "%x %x", 1, checkReadbyte, commandReadbyte, kNoHex, kNoDec, false},
    {"baseadr", Match::Whole, "%x", 1, nullptr, commandBaseadr, kNoHex, kNoDec, false},
    {"run", Match::Whole, nullptr, 0, checkRun, commandRun, kNoHex, kNoDec, false},
    {"ver", Match::Whole, nullptr, 0, nullptr, commandVer, kNoHex, kNoDec, false},
    {"eppmode", Match::Whole, "%x", 0, nullptr, commandEppmode, 0xFFFFFFFFu, kNoDec, false},
    {"sleep", Match::Whole, "%d", 1, nullptr, commandSleep, kNoHex, kNoDec, false},
    {"exit", Match::Whole, nullptr, 0, nullptr, commandExit, kNoHex, kNoDec, false},
    {"waitforkey", Match::Whole, nullptr, 0, nullptr, commandWaitforkey, kNoHex, kNoDec, false},
    {"print", Match::Whole, nullptr, 0, nullptr, commandPrint, kNoHex, kNoDec, false},
    {"stat", Match::Prefix, nullptr, 0, checkStat, commandStat, kNoHex, kNoDec, false},
    {"goto", Match::Whole, nullptr, 0, nullptr, commandGoto, kNoHex, kNoDec, false},
    {"loop", Match::Whole, "%x %s", 2, nullptr, commandLoop, kNoHex, kNoDec, false},
    {"fileconv", Match::Whole, "%s %s", 2, nullptr, commandFileconv, kNoHex, kNoDec, false},
    {"filecomp", Match::Whole, "%s %s", 2, nullptr, commandFilecomp, kNoHex, kNoDec, true},
    {"fileappend", Match::Whole, "%d", 1, nullptr, commandFileappend, kNoHex, kNoDec, false},
    {"waitbit", Match::Prefix, nullptr, 0, checkWaitbit, commandWaitbit, kNoHex, kNoDec, true},
    {"gobit", Match::Prefix, "%x %s", 2, nullptr, commandGobit, kNoHex, kNoDec, false},
    {"go", Match::Prefix, "%x %s", 2, checkGoCompare, commandGoCompare, kNoHex, kNoDec, false},
    {"vhdlsim", Match::Whole, nullptr, 0, nullptr, commandVhdlsim, kNoHex, kNoDec, false},
    {"i2cwrite", Match::Whole, "%x %x", 2, checkI2cwrite, commandI2cwrite, kNoHex, kNoDec, true},
    {"i2cread", Match::Whole, "%x", 1, checkI2cread, commandI2cread, kNoHex, kNoDec, true},
    {"la", Match::Prefix, nullptr, 0, checkLa, commandLa, kNoHex, kNoDec, false},
});

}  // namespace

std::span<const CommandRow> commandTable() { return kTable; }

namespace {

// The rows whose word starts with a given character, in table order, so a look-up compares
// the word with two or three rows instead of walking the table; the order within a list is
// the table's, which keeps goto before go and gobit before go.
struct RowsByFirstCharacter {
    // Each list has room for the whole table, so no first character can overflow its list. Row
    // numbers are kept in a byte, which holds for a table of up to 256 rows.
    std::array<std::array<std::uint8_t, kTable.size()>, 256> rows{};
    std::array<std::uint8_t, 256> count{};
    std::array<std::uint8_t, kTable.size()> length{};
    constexpr RowsByFirstCharacter() {
        // Walking the table upwards is what keeps its order inside each list: for 'g' the list
        // becomes 14, 20, 21, that is goto, gobit, go.
        for (std::size_t i = 0; i < kTable.size(); ++i) {
            std::size_t n = 0;
            while (kTable[i].word[n] != '\0') ++n;
            length[i] = static_cast<std::uint8_t>(n);
            unsigned char first = static_cast<unsigned char>(kTable[i].word[0]);
            rows[first][count[first]++] = static_cast<std::uint8_t>(i);
        }
    }
};
// Built at compile time, so it is ready before any static constructor runs and a look-up never has
// to check for it.
constexpr RowsByFirstCharacter kRowsByFirst{};

// word starts with the row's word of length n (and ends there, for a whole-word row).
bool rowMatches(const char* word, const CommandRow& row, std::size_t n) {
    // Starts at 1 because the caller's list already matched the first character. A word shorter
    // than the row's differs at its own null, so nothing past its end is read.
    for (std::size_t k = 1; k < n; ++k) {
        if (word[k] != row.word[k]) return false;
    }
    return row.match == Match::Prefix || word[n] == '\0';
}

}  // namespace

// The first matching row wins. "gobit3" gives the gobit row with suffix "3"; "gotox" is not goto
// as a whole word, fails gobit and ends at go with suffix "tox". The suffix points into word and
// is set only on a match. An empty word finds nothing, since no row starts with a null.
const CommandRow* findCommand(const char* word, const char** suffix) {
    // A plain char may be signed, and a byte of 0x80 or more would then give a negative index.
    const unsigned char first = static_cast<unsigned char>(word[0]);
    for (std::size_t j = 0; j < kRowsByFirst.count[first]; ++j) {
        const std::size_t i = kRowsByFirst.rows[first][j];
        const std::size_t n = kRowsByFirst.length[i];
        if (rowMatches(word, kTable[i], n)) {
            *suffix = word + n;
            return &kTable[i];
        }
    }
    return nullptr;
}

ParsedArgs parseArguments(const CommandRow& row, const char* rest) {
    ParsedArgs args;
    parseArgumentsInto(row, rest, args);
    return args;
}

// The defaults go in before the scan, so that fields read from the line replace them. Only hex[0]
// and dec have defaults. A row with no format scans nothing and leaves the rest of the line to its
// check and handler.
void parseArgumentsInto(const CommandRow& row, const char* rest, ParsedArgs& args) {
    args.hex[0] = row.hexDefault;
    args.dec = row.decDefault;
    if (row.format != nullptr) scanFields(row.format, rest, args);
}

// The word and rest must already be set. For an unknown word row becomes null and the arguments
// are left alone, so callers test row before they use anything else.
void parseCommandInto(ParsedCommand& command) {
    command.row = findCommand(command.word, &command.suffix);
    if (command.row != nullptr) parseArgumentsInto(*command.row, command.rest, command.args);
}

ParsedCommand parseCommand(const char* word, const char* rest) {
    ParsedCommand command(word, rest);
    parseCommandInto(command);
    return command;
}

// Needs a command whose row was found. The row's own check runs only once the required fields are
// there, so it can rely on them. Nothing is reported here: each handler decides how a problem ends
// the run.
ArgProblem checkArguments(const ParsedCommand& command) {
    if (!hasRequiredFields(command)) return ArgProblem::MissingFields;
    return command.row->check != nullptr ? command.row->check(command) : ArgProblem::None;
}

// Does not return, because reportFatal never does; a handler can go on after the call as if the
// arguments were good.
void failWithLine(const CommandContext& c) { reportFatal(FatalBadInstruction, c.line); }

// Runs one script line: parse, then the row's handler between the two diagnostics marks. An
// unknown word ends the run before commandStarts, so it is never marked as a command. A handler
// that ends in reportFatal does not come back, and commandEnds is then not reached.
void dispatchLine(ScriptRunner& r, ScriptFile& script, const char* line, const char* word, const char* rest) {
    // Read in place: the fields (two words of 260 bytes) are never copied.
    CommandContext context(r, script, line, word, rest);
    parseCommandInto(context);
    if (context.row == nullptr) {
        // The detail already carries the line, so reportFatal gets no text.
        diag::errorDetail("%s - Komenda nieznana!\n", line);
        reportFatal(FatalBadInstruction, nullptr);
    }
    diag::commandStarts(context.row->isCheck);
    context.row->handler(context);
    diag::commandEnds();
}

// The label is printed before the check, so it also stands on the console when a bad line ends the
// run. The base address changes only after the check has passed.
void commandBaseadr(CommandContext& c) {
    outText("\tbaseadr= ");
    if (checkArguments(c) != ArgProblem::None) reportFatal(FatalBadInstruction, nullptr);
    c.runner.baseAddress = c.args.hex[0];
    printAddress(c.runner.baseAddress);
    outText("\n");
}

void commandFileappend(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    // Any value but 0 turns appending on, negative ones too. The echo shows the number as given,
    // not the flag: 5 prints as 5.
    c.runner.appendOutput = c.args.dec != 0;
    out("\tfileappend= %d\n", c.args.dec);
}

void commandEppmode(CommandContext& c) {
    // The row's default of 0xFFFFFFFF becomes -1 in the inner cast. The result lands in stat,
    // where later script commands can use it.
    c.runner.stat = static_cast<std::uint32_t>(c.runner.eppmodeCommand(static_cast<std::int32_t>(c.args.hex[0])));
}

// The row has neither format nor check, so text after the word is ignored.
void commandVhdlsim(CommandContext& c) {
    outText("vhdlsim. Przejscie w tryb symulacji\n");
    c.runner.startSimulation();
}

}  // namespace vorn
