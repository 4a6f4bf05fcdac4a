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

#include <cstdint>
#include <string>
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

// A recording read back: every access in order, with where it came from.
struct Recording {
    struct Entry {
        Access access;
        std::uint32_t repeat = 1;    // singles: this many times in a row
        std::uint32_t dataOffset = 0;  // blocks: into data
        std::uint32_t line = 0;      // the line of the recording
        std::uint32_t where = 0;     // index into places (0: none)
    };
    std::vector<std::string> header;  // the # lines before the first access, without "# "
    std::vector<Entry> entries;
    std::vector<std::uint8_t> data;
    std::vector<std::string> places{std::string()};  // the @ lines' script locations
    std::uint64_t accesses = 0;                       // with repeats counted
    std::uint32_t releases = 0;
};

// Reads a recording's text. false with error "LINE: reason" (Polish) when a line is not one
// of the forms above.
bool parseRecording(const std::string& text, Recording& recording, std::string& error);

// Walks a recording access by access, repeats unfolded.
class Cursor {
public:
    explicit Cursor(const Recording& recording) : rec_(&recording) {}
    bool atEnd() const { return entry_ >= rec_->entries.size(); }
    const Recording::Entry& entry() const { return rec_->entries[entry_]; }
    const std::uint8_t* data() const { return rec_->data.data() + entry().dataOffset; }
    std::uint64_t index() const { return index_; }  // 0-based number of the access
    void next() {
        ++index_;
        if (++used_ >= rec_->entries[entry_].repeat) {
            used_ = 0;
            ++entry_;
        }
    }

private:
    const Recording* rec_;
    std::size_t entry_ = 0;
    std::uint32_t used_ = 0;
    std::uint64_t index_ = 0;
};

// Bytes a block moves.
inline std::uint32_t blockBytes(const Access& a) {
    return a.kind == Kind::ReadBlock32 || a.kind == Kind::WriteBlock32 ? a.count * 4u : a.count;
}

// The access and its data as one line, for messages; long blocks cut after a few values.
std::string describe(const Access& access, const std::uint8_t* data);

}  // namespace vorn::trace
