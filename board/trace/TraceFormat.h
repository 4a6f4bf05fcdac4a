// The port recording as text: one access a line, with the compact forms that keep a long
// session small, and the reader that turns the text back into the accesses in order. Used by
// the trace writer, the replay port and vorn-trace; it knows nothing of ports or scripts.
//
//   # vorn-trace 1                      header lines: the form, then the run's setting
//   @ script.txt:12 readbyte 10         the script line of the accesses that follow, as it was run
//   lib W 37A 04                        a write; "dir" is the port-instruction slot
//   lib R 379 -> 78 x5                  a read, five times the same
//   lib loop n=3 { W 37A 01 ; R 379 -> 00 ; W 378 * ; W 37A 00 } 5A 3C 7E
//                                       a group of accesses repeated n times, the value marked *
//                                       taking the listed values in turn
//   lib WB8 37C n=3 01 02 03            blocks: RB8/WB8 bytes, RB32/WB32 32-bit words
//   lib RB8 37C n=2 -> 00 01
//   lib release
// Blank lines and lines starting with # are comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::trace {

inline constexpr const char* kFormatLine = "# vorn-trace 1";

enum class Slot : std::uint8_t { Library = 0, Direct = 1 };
enum class Kind : std::uint8_t { Read, Write, ReadBlock8, WriteBlock8, ReadBlock32, WriteBlock32 };

const char* slotName(Slot slot);
const char* kindName(Kind kind);
inline bool isBlock(Kind kind) { return kind != Kind::Read && kind != Kind::Write; }
inline bool isRead(Kind kind) { return kind == Kind::Read || kind == Kind::ReadBlock8 || kind == Kind::ReadBlock32; }

// One register access of the port (a block is one access).
struct Access {
    Slot slot = Slot::Library;
    Kind kind = Kind::Read;
    std::uint8_t value = 0;   // read or written (single accesses)
    std::uint32_t port = 0;
    std::uint32_t count = 0;  // blocks: bytes or words
};

// Appends an access as the line form shows it (without the line break); block data is
// data, count bytes or words (4 bytes each, little-endian as the port moves them).
void appendAccess(std::string& line, const Access& access, const std::uint8_t* data);
// The same without allocating, into a buffer of at least 64 bytes (single accesses only).
std::size_t formatSingle(char* buffer, const Access& access);

// The lines of a run of single accesses, with repeats and groups folded (each line ends in '\n').
void appendFolded(std::string& text, const Access* accesses, std::size_t count);

// A recording read back: every line's accesses in order, with where they came from. A loop
// line stays folded (its group once, one value a round), so a long recording takes about the
// memory of its text, not of its accesses.
struct Recording {
    struct Entry {
        Access access;                 // loops: the group's first access in the first round
        std::uint32_t repeat = 1;      // singles: this many times in a row; loops: the rounds
        std::uint32_t dataOffset = 0;  // blocks: into data; loops with a *: the rounds' values
        std::uint32_t line = 0;        // the line of the recording
        std::uint32_t where = 0;       // index into places (0: none)
        std::uint32_t group = 0;       // loops: 1 + index into groups (0: no loop)
    };
    // A loop's accesses, and which of them takes a listed value each round (-1: none).
    struct Group {
        std::uint32_t first = 0;  // into grouped
        std::uint32_t size = 0;
        std::int32_t star = -1;
    };
    std::vector<std::string> header;  // the # lines before the first access, without "# "
    std::vector<Entry> entries;
    std::vector<Group> groups;        // each distinct group once
    std::vector<Access> grouped;      // the groups' accesses
    std::vector<std::uint8_t> data;
    std::vector<std::string> places{std::string()};  // the @ lines' script locations
    std::uint64_t accesses = 0;                       // with repeats and rounds counted
    std::uint32_t releases = 0;

    const Group& groupOf(const Entry& e) const { return groups[e.group - 1]; }
    // Access member of a loop entry's group in the given round.
    Access loopAccess(const Entry& e, std::uint32_t round, std::uint32_t member) const {
        const Group& g = groupOf(e);
        Access a = grouped[g.first + member];
        if (static_cast<int>(member) == g.star) a.value = data[e.dataOffset + round];
        return a;
    }
};

// Reads a recording's text piece by piece, so that a file need not be held whole. A piece may
// end anywhere in a line. false with error "LINE: reason" (Polish) at the first line that is
// not one of the forms above; what follows is then ignored.
class RecordingParser {
public:
    explicit RecordingParser(Recording& recording);
    ~RecordingParser();
    RecordingParser(const RecordingParser&) = delete;
    RecordingParser& operator=(const RecordingParser&) = delete;
    bool feed(const char* text, std::size_t size);
    // The last line if the text ends without a line break; false as feed.
    bool finish();
    const std::string& error() const { return error_; }

private:
    bool line(std::string_view text);
    void dropPartial();
    struct Groups;

    Recording& rec_;
    std::string partial_;  // a line cut by the end of a piece
    std::string error_;
    std::vector<std::string_view> fields_;  // a line's first fields
    std::unique_ptr<Groups> groups_;
    std::uint32_t lineNumber_ = 0;
    std::uint32_t where_ = 0;
    bool failed_ = false;
};

// Reads a recording's whole text. false with error "LINE: reason" (Polish) when a line is not one
// of the forms above.
bool parseRecording(const std::string& text, Recording& recording, std::string& error);

// Walks a recording access by access, repeats and loop rounds unfolded.
class Cursor {
public:
    explicit Cursor(const Recording& recording) : rec_(&recording) { enter(); }
    bool atEnd() const { return entry_ >= rec_->entries.size(); }
    // Inside a loop: the access of this round, with the loop's line and place.
    const Recording::Entry& entry() const { return group_ != nullptr ? current_ : rec_->entries[entry_]; }
    const std::uint8_t* data() const { return rec_->data.data() + entry().dataOffset; }
    std::uint64_t index() const { return index_; }  // 0-based number of the access
    void next() {
        ++index_;
        if (group_ != nullptr) {
            if (++member_ < group_->size) return load();
            member_ = 0;
            if (++used_ < current_.repeat) return load();
        } else if (++used_ < rec_->entries[entry_].repeat) {
            return;
        }
        used_ = 0;
        ++entry_;
        enter();
    }

private:
    void enter() {
        group_ = nullptr;
        if (atEnd() || rec_->entries[entry_].group == 0) return;
        current_ = rec_->entries[entry_];
        group_ = &rec_->groupOf(current_);
        load();
    }
    void load() {
        current_.access = rec_->loopAccess(current_, used_, member_);
    }

    const Recording* rec_;
    std::size_t entry_ = 0;
    std::uint32_t used_ = 0;    // repeats or rounds of the entry done
    std::uint32_t member_ = 0;  // loops: the access within the group
    std::uint64_t index_ = 0;
    Recording::Entry current_;  // loops: the access now, its round's value in place
    const Recording::Group* group_ = nullptr;
};

// Bytes a block moves.
inline std::uint32_t blockBytes(const Access& a) {
    return a.kind == Kind::ReadBlock32 || a.kind == Kind::WriteBlock32 ? a.count * 4u : a.count;
}

// The access and its data as one line, for messages; long blocks cut after a few values.
std::string describe(const Access& access, const std::uint8_t* data);

}  // namespace vorn::trace
