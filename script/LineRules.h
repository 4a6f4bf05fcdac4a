// The interpreter's rules for a line once read: preparation (quotes, underscores, comments,
// labels) and the split into command word and rest. The script file's reading applies them;
// the checker and the tests apply them to lines of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace vorn
