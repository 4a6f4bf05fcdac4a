// The command table: one row per script command, in dispatch order, with its word, how the
// word matches, the format its arguments are parsed with, how many fields it needs, the rule
// that judges the rest of its arguments, and its handler. Reading a line (parseCommand and
// checkArguments) is apart from running it, so the script checker reads lines exactly as the
// run does without running anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "script/ScriptFile.h"
#include "text/ArgProblem.h"
#include "text/Fields.h"

namespace vorn {

class ScriptRunner;

enum class Match { Whole, Prefix };


struct CommandRow;

// A command line as the table reads it: the row its word selects and the parsed fields.
struct ParsedCommand {
    // Not an aggregate: its brace initialization would clear the whole struct, fields and all.
    ParsedCommand(const char* word, const char* rest) : row(nullptr), word(word), suffix(""), rest(rest) {}
    const CommandRow* row;  // nullptr: no row matches the word
    const char* word;       // the command word
    const char* suffix;     // the characters of the word after a prefix row's prefix
    const char* rest;       // the rest of the line after the word
    ParsedArgs args;
};

struct CommandContext : ParsedCommand {
    CommandContext(ScriptRunner& runner, ScriptFile& script, const char* line, const char* word, const char* rest)
        : ParsedCommand(word, rest), runner(runner), script(script), line(line) {}
    ScriptRunner& runner;
    ScriptFile& script;
    const char* line;  // the whole prepared line
};

using CommandHandler = void (*)(CommandContext&);
// The rules of a row beyond its count of fields; checks the line only, never the run's state.
using ArgumentCheck = ArgProblem (*)(const ParsedCommand&);

struct CommandRow {
    const char* word;
    Match match;
    const char* format;          // nullptr: the handler takes the rest of the line as it is
    std::int32_t required;       // fields the format must fill
    ArgumentCheck check;         // nullptr: the count of fields is the only rule
    CommandHandler handler;
    std::uint32_t hexDefault;    // preset of the first hexadecimal field
    std::int32_t decDefault;     // preset of the decimal field
    bool isCheck;                // a check of the board or the files: always a case of the JUnit report
};

std::span<const CommandRow> commandTable();

// The row a command word selects, or nullptr; suffix receives the characters after a prefix.
const CommandRow* findCommand(const char* word, const char** suffix);

// The row of word and rest parsed by its format (row nullptr when no row matches).
ParsedCommand parseCommand(const char* word, const char* rest);
// The same into a command whose word and rest are set and whose fields are fresh.
void parseCommandInto(ParsedCommand& command);

// True when the format filled the fields the row needs.
inline bool hasRequiredFields(const ParsedCommand& command) { return command.args.filled >= command.row->required; }

// The first problem of a parsed line by its row's rules (the count of fields, then the check).
ArgProblem checkArguments(const ParsedCommand& command);

// Parses rest with the row's format by the scanf rules (a blank matches any white space, a
// field that is not filled keeps its preset); returns the fields.
ParsedArgs parseArguments(const CommandRow& row, const char* rest);
void parseArgumentsInto(const CommandRow& row, const char* rest, ParsedArgs& args);

// Runs one prepared line (word and rest already split).
void dispatchLine(ScriptRunner& runner, ScriptFile& script, const char* line, const char* word, const char* rest);

// The five forms of writeblock, as what a line names before the base address: a file (empty
// name: the stat pattern) and the range, or m0 to m1 when fromMemory.
struct WriteblockForm {
    const char* name;
    bool fromMemory;
    std::uint32_t start;
    std::uint32_t end;
};
WriteblockForm writeblockForm(const ParsedCommand& c);

// Row checks, each beside the handler that acts on its verdict.
ArgProblem checkRun(const ParsedCommand& c);
ArgProblem checkStat(const ParsedCommand& c);
ArgProblem checkGoCompare(const ParsedCommand& c);
ArgProblem checkReadblock(const ParsedCommand& c);
ArgProblem checkWriteblock(const ParsedCommand& c);
ArgProblem checkReadbyte(const ParsedCommand& c);
ArgProblem checkWaitbit(const ParsedCommand& c);
ArgProblem checkI2cwrite(const ParsedCommand& c);
ArgProblem checkI2cread(const ParsedCommand& c);
ArgProblem checkLa(const ParsedCommand& c);

// Handlers of the rows, by family.
void commandBaseadr(CommandContext& c);
void commandFileappend(CommandContext& c);
void commandEppmode(CommandContext& c);
void commandVhdlsim(CommandContext& c);
void commandRun(CommandContext& c);
void commandSleep(CommandContext& c);
void commandExit(CommandContext& c);
void commandWaitforkey(CommandContext& c);
void commandPrint(CommandContext& c);
void commandStat(CommandContext& c);
void commandGoto(CommandContext& c);
void commandLoop(CommandContext& c);
void commandGobit(CommandContext& c);
void commandGoCompare(CommandContext& c);
void commandReadblock(CommandContext& c);
void commandWritebyte(CommandContext& c);
void commandWriteblock(CommandContext& c);
void commandReadbyte(CommandContext& c);
void commandFileconv(CommandContext& c);
void commandFilecomp(CommandContext& c);
void commandVer(CommandContext& c);
void commandWaitbit(CommandContext& c);
void commandI2cwrite(CommandContext& c);
void commandI2cread(CommandContext& c);
void commandLa(CommandContext& c);
void commandConfig(CommandContext& c);

// Kind 3 with the whole prepared line.
[[noreturn]] void failWithLine(const CommandContext& c);

}  // namespace vorn
