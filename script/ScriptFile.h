// The open script: read as a text file (CR LF is one line break, Ctrl-Z ends it), one line at
// a time with the reading rule of the interpreter, and its label positions for jumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Platform.h"

namespace vorn {

inline constexpr std::size_t kLineCapacity = 1024;  // 1023 characters
inline constexpr std::size_t kWordCapacity = 260;   // 259 characters

class ScriptFile {
public:
    ~ScriptFile();
    bool open(const char* name);

    enum class Read { Line, TooLong, End };
    // The next line into line (NUL-terminated, at most 1023 characters); then the white space
    // after it is skipped. TooLong: the line did not fit (line holds its first 1023).
    Read readLine(char* line);

    // Moves to the line after the first label line whose name equals the label argument
    // (both ending at their first blank). False when there is none.
    bool jumpTo(const char* label);

    // A program run by the script may have changed the file in place: read it again.
    void refresh();

    std::size_t position() const { return pos_; }

private:
    bool load();
    void checkChanged();
    void buildIndex();
    // One line from offset at by the reading rule; returns the offset after the white space
    // that follows it. Fills line when given.
    std::size_t scanLine(std::size_t at, char* line, bool& tooLong, bool& empty) const;
    std::size_t logicalEnd() const { return end_; }

    std::FILE* file_ = nullptr;
    std::vector<char> text_;   // the file's bytes
    std::size_t end_ = 0;      // where the data end (the file's size or the first Ctrl-Z)
    std::size_t pos_ = 0;
    platform::FileStamp stamp_;
    bool indexed_ = false;
    std::unordered_map<std::string, std::size_t> labels_;
    bool emptyLabel_ = false;
    std::size_t emptyLabelAt_ = 0;
};

}  // namespace vorn
