// The script loop's line handling: preparation (quotes, underscores, comments, labels) and
// the split into command word and rest.
#pragma once

#include <cstdint>

namespace vorn {

// Edits the line in place; -1 when the line is skipped, else its new length.
std::int32_t prepareLine(char* line);

enum class SplitResult { Ok, Empty, TooLong };
// word and rest receive at most 259 characters each (buffers of 260).
SplitResult splitLine(const char* line, char* word, char* rest);

}  // namespace vorn
