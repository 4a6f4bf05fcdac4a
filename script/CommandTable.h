// The command table: one row per script command, in dispatch order, with its word, how the
// word matches, the format its arguments are parsed with, and its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "script/ScriptFile.h"

namespace vorn {

class ScriptRunner;

enum class Match { Whole, Prefix };

// The fields a row's format filled, in the order of its conversions by kind.
struct ParsedArgs {
    ParsedArgs() { text[0][0] = text[1][0] = '\0'; }
    int filled = 0;
    char text[2][kWordCapacity];  // only what a %s filled is set, past its end undefined
    std::uint32_t hex[3] = {};
    std::int32_t dec = 0;
};

struct CommandContext {
    ScriptRunner& runner;
    ScriptFile& script;
    const char* line;    // the whole prepared line
    const char* word;    // the command word
    const char* suffix;  // the characters of the word after a prefix row's prefix
    const char* rest;    // the rest of the line after the word
    ParsedArgs args;
};

using CommandHandler = void (*)(CommandContext&);

struct CommandRow {
    const char* word;
    Match match;
    const char* format;          // nullptr: the handler takes the rest of the line as it is
    CommandHandler handler;
    std::uint32_t hexDefault;    // preset of the first hexadecimal field
    std::int32_t decDefault;     // preset of the decimal field
};

std::span<const CommandRow> commandTable();

// The row a command word selects, or nullptr; suffix receives the characters after a prefix.
const CommandRow* findCommand(const char* word, const char** suffix);

// Parses rest with the row's format by the scanf rules (a blank matches any white space, a
// field that is not filled keeps its preset); returns the fields.
ParsedArgs parseArguments(const CommandRow& row, const char* rest);

// Reads rest with a format of %s, %x, %X and %d conversions and blanks, field by field as
// sscanf would; the values go to args in conversion order by kind.
void scanFields(const char* format, const char* rest, ParsedArgs& args);

// Runs one prepared line (word and rest already split).
void dispatchLine(ScriptRunner& runner, ScriptFile& script, const char* line, const char* word, const char* rest);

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
