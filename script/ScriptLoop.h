// The script loop's line handling: preparation (quotes, underscores, comments, labels), the
// split into command word and rest, and the step that reads the next line with both, which
// the run and the checker share.
#pragma once

#include <cstdint>
#include <cstring>

#include "script/ScriptFile.h"

namespace vorn {

// Edits the line in place; -1 when the line is skipped, else its new length.
// length is line's (strlen).
std::int32_t prepareLine(char* line, std::size_t length);
inline std::int32_t prepareLine(char* line) { return prepareLine(line, std::strlen(line)); }
// The same, and origins (kLineCapacity entries) receives for each character of the prepared
// line where it stood in the line as read: diagnostics name columns of the line as written.
std::int32_t prepareLineMapped(char* line, std::size_t length, std::uint16_t* origins);

enum class SplitResult { Ok, Empty, TooLong };
// word receives the command word (a buffer of 260), rest points at the rest in line; each is
// at most 259 characters, else TooLong.
// length is line's (strlen).
SplitResult splitLine(const char* line, std::size_t length, char* word, const char** rest);
inline SplitResult splitLine(const char* line, char* word, const char** rest) {
    return splitLine(line, std::strlen(line), word, rest);
}
// The same for a line that starts with its word and whose first blank (or its end) stands at
// wordEnd, more than 0.
SplitResult splitLineAt(const char* line, std::size_t length, std::size_t wordEnd, char* word, const char** rest);

enum class ScriptLine {
    End,          // no more lines
    LineTooLong,  // over 1023 characters; line holds the first 1023 as read
    Skipped,      // a label, a line too short, a comment or blanks only
    WordTooLong,  // the command word or the rest over 259 characters; line holds it prepared
    Command,      // line prepared, word and rest split from it
};

// The next line of the script, read, prepared and split as the run does it. raw, when given
// (kLineCapacity bytes), receives the line as read, before preparation.
inline ScriptLine readScriptLine(ScriptFile& file, char* line, char* word, const char** rest, char* raw = nullptr) {
    std::size_t readLength = 0;
    ScriptFile::LineShape shape;
    const ScriptFile::Read read = file.readLine(line, readLength, shape);
    if (read == ScriptFile::Read::End) return ScriptLine::End;
    if (read == ScriptFile::Read::TooLong) return ScriptLine::LineTooLong;
    if (raw != nullptr) std::memcpy(raw, line, readLength + 1);
    SplitResult split;
    if (shape.plain && shape.firstBlank > 0) {
        // What preparation does to a line without quotes, underscores or slashes.
        if (readLength < 2 || line[0] == ':') return ScriptLine::Skipped;
        split = splitLineAt(line, readLength, shape.firstBlank, word, rest);
    } else {
        const std::int32_t length = prepareLine(line, readLength);
        if (length < 0) return ScriptLine::Skipped;
        split = splitLine(line, static_cast<std::size_t>(length), word, rest);
    }
    if (split == SplitResult::Empty) return ScriptLine::Skipped;
    return split == SplitResult::TooLong ? ScriptLine::WordTooLong : ScriptLine::Command;
}

}  // namespace vorn
