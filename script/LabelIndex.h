// The labels of a script held in memory, for jumps: one small entry per label line, pointing
// into the script text for its name (no copy of it), found through an open-addressed table of
// entry numbers. About 30 bytes a label, whatever the names' lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorn {

class LabelIndex {
public:
    struct Entry {
        std::uint64_t name;    // where the name starts in the text
        std::uint64_t after;   // where the line after the label line starts (a jump goes there)
        std::uint32_t length;  // of the name
        std::uint32_t line;    // the 1-based number of the line at after
    };

    void clear();
    // Room for at most count entries; untouched room costs no memory.
    void reserve(std::size_t count);
    // Label lines are added in file order; seal makes them findable, the first of a name winning.
    void add(const Entry& entry) { entries_.push_back(entry); }
    void seal(const char* text);
    // The entry of the label named name in text; null when there is none.
    const Entry* find(const char* text, std::string_view name) const;

private:
    static std::size_t hashOf(std::string_view name);

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // entry number + 1; 0: empty
    std::size_t mask_ = 0;
};

}  // namespace vorn
