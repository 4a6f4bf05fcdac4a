// The script loop's line handling: preparation (quotes, underscores, comments, labels), the
// split into command word and rest, and the step that reads the next line with both, which
// the run and the checker share.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/ScriptFile.h"

namespace vorn {

// Edits the line in place; -1 when the line is skipped, else its new length.
std::int32_t prepareLine(char* line);

enum class SplitResult { Ok, Empty, TooLong };
// word and rest receive at most 259 characters each (buffers of 260).
SplitResult splitLine(const char* line, char* word, char* rest);

enum class ScriptLine {
    End,          // no more lines
    LineTooLong,  // over 1023 characters; line holds the first 1023 as read
    Skipped,      // a label, a line too short, a comment or blanks only
    WordTooLong,  // the command word or the rest over 259 characters; line holds it prepared
    Command,      // line prepared, word and rest split from it
};

// The next line of the script, read, prepared and split as the run does it. raw, when given
// (kLineCapacity bytes), receives the line as read, before preparation.
inline ScriptLine readScriptLine(ScriptFile& file, char* line, char* word, char* rest, char* raw = nullptr) {
    const ScriptFile::Read read = file.readLine(line);
    if (read == ScriptFile::Read::End) return ScriptLine::End;
    if (read == ScriptFile::Read::TooLong) return ScriptLine::LineTooLong;
    if (raw != nullptr) std::memcpy(raw, line, std::strlen(line) + 1);
    if (prepareLine(line) < 0) return ScriptLine::Skipped;
    const SplitResult split = splitLine(line, word, rest);
    if (split == SplitResult::Empty) return ScriptLine::Skipped;
    return split == SplitResult::TooLong ? ScriptLine::WordTooLong : ScriptLine::Command;
}

}  // namespace vorn
