// The open script: read as a text file (CR LF is one line break, Ctrl-Z ends it), one line at
// a time with the reading rule of the interpreter, and its label positions for jumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"
#include "script/LineRules.h"
#include "script/LabelIndex.h"
#include "text/LineLimits.h"

namespace vorn {

enum class ScriptLine {
    End,          // no more lines
    LineTooLong,  // over 1023 characters; line holds the first 1023 as read
    Skipped,      // a label, a line too short, a comment or blanks only
    WordTooLong,  // the command word or the rest over 259 characters; line holds it prepared
    Command,      // line prepared, word and rest split from it
};

class ScriptFile {
public:
    ~ScriptFile();
    // "-" reads the script from standard input, to its end, once.
    bool open(const char* name);
    // Lines given as text (vorn -e): held like standard input's, never read again.
    bool openText(const std::string& text);
    static bool isStandardInput(const char* name) { return name[0] == '-' && name[1] == '\0'; }
    // The name diagnostics give a script.
    static const char* shownName(const char* name) { return isStandardInput(name) ? "<stdin>" : name; }

    enum class Read { Line, TooLong, End };
    // The next line into line (NUL-terminated, at most 1023 characters); then the white space
    // after it is skipped. TooLong: the line did not fit (line holds its first 1023).
    Read readLine(char* line);
    // The same, and length receives the line's length (strlen of line) for a Line.
    Read readLine(char* line, std::size_t& length);

    // What reading saw of a line on its way into the buffer, so that preparation and the split
    // need not look at its characters again.
    struct LineShape {
        bool plain = false;          // none of '"', '_' and '/' in it: preparation leaves it alone
        std::size_t firstBlank = 0;  // with plain: where its first blank stands (its length: none)
    };
    // The same, and shape receives what was seen (plain false: nothing known).
    Read readLine(char* line, std::size_t& length, LineShape& shape);

    // The next line as the interpreter takes it: read, prepared and split into word (a buffer
    // of kWordCapacity) and rest (in line). A line that reading saw needs no preparation is
    // split where its first blank was seen; any other is prepared and split by the rules.
    // raw, when given (kLineCapacity bytes), receives the line as read, before preparation.
    ScriptLine readCommandLine(char* line, char* word, const char** rest, char* raw = nullptr);

    // Moves to the line after the first label line whose name equals the label argument
    // (both ending at their first blank). False when there is none. A change of the file by
    // another process is noticed at the first jump kChangeCheckMs or more after the last
    // look at the file; a program the script runs is looked for at once (refresh).
    bool jumpTo(const char* label);

    // How often jumps look whether the file changed: a look costs a system call, and a tight
    // loop of jumps makes millions of jumps a second.
    static constexpr std::uint64_t kChangeCheckMs = 20;

    // A program run by the script may have changed the file in place: read it again.
    void refresh();

    std::size_t position() const { return pos_; }

    // The file is UTF-16 text: it holds no lines (a UTF-8 byte-order mark is simply skipped).
    bool isUtf16() const { return utf16_; }
    // The most a script may hold: more (an endless device such as /dev/zero too) is not read.
    static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
    // Whether the last reading stopped at kMaxBytes (open or a reload then fails, errno EFBIG).
    bool isTooLarge() const { return tooLarge_; }

    // The 1-based number of the line readLine returned last (0 before the first), counted in
    // the file as it was when that line was read, also after a rewrite made it read again.
    std::uint32_t currentLine() const;
    // Where the line readLine returned last starts, and the 1-based number of the line at an
    // offset of the text as it is now: counted from the nearest place before it whose number
    // is known (the last one asked for, where the last jump went), so it costs what lies between.
    std::size_t lineStart() const { return lineStart_; }
    std::uint32_t lineAt(std::size_t offset) const;
    // The 1-based column of an offset of the text as it is now, in bytes from its line's start.
    std::uint32_t columnAt(std::size_t offset) const;

    // A label's name as jumps compare it: the text up to its first blank (a tab belongs to it).
    static std::string labelKey(const char* name);
    // The same name as a view of the text, for look-ups that need no copy.
    static std::string_view labelName(const char* name);

    // Every label line in file order, found as jumps find them.
    struct LabelLine {
        std::string key;        // the name as jumps compare it
        std::string text;       // everything after the ':'
        std::size_t lineStart;  // where the label line begins
        std::size_t after;      // where the line after it begins (a jump goes there)
    };
    std::vector<LabelLine> labelLines() const;

private:
    bool load();
    bool loadBytes(std::unique_ptr<char[]> text, std::size_t got);
    void checkChanged();
    void buildIndex();
    // Every label line by the reading rule, in file order, with the number of the line after it.
    struct LabelSpan {
        std::size_t lineStart;   // where the label line begins
        std::size_t name;        // where its name begins (after the ':')
        std::size_t nameLength;  // up to the first blank of what reading takes of the line
        std::size_t textLength;  // all that reading takes of the line after the ':'
        std::size_t after;       // where the line after it begins
        std::uint32_t lineAfter;
    };
    template <typename Visit>
    void eachLabelLine(Visit visit) const;
    // One line from offset at by the reading rule; returns the offset after the white space
    // that follows it. Fills line when given.
    std::size_t scanLine(std::size_t at, char* line, bool& tooLong, bool& empty) const;
    std::size_t scanLine(std::size_t at, char* line, bool& tooLong, bool& empty, std::size_t& length) const;
    std::size_t logicalEnd() const { return end_; }
    // A line with nothing for preparation to do, read a vector at a time; false (line
    // undefined) when the line is not one or is too long for that.
    bool readPlainLine(std::size_t at, char* line, std::size_t& length, LineShape& shape, std::size_t& next) const;
    static constexpr std::size_t kNoBlank = static_cast<std::size_t>(-1);
    static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

    std::FILE* file_ = nullptr;
    bool fromInput_ = false;  // standard input: not closed here, never read again
    // Short plain lines as read, once the script has jumped: a loop reads the same lines again
    // and again. Found by the position they start at; forgotten when the text is read again.
    struct KeptLine {
        std::size_t at = kNowhere;  // where the line starts; kNowhere: none kept here
        std::size_t next = 0;       // where the line after it starts
        std::uint32_t length = 0;
        std::uint32_t firstBlank = 0;
        char text[48];              // the line and its terminating zero
    };
    static constexpr std::size_t kKeptLines = 16;
    KeptLine& keptLineAt(std::size_t at) { return kept_[(at * 0x9E3779B97F4A7C15ull) >> 60]; }
    KeptLine kept_[kKeptLines];
    bool keeping_ = false;

    std::unique_ptr<char[]> text_;  // the text (end_ bytes), then zero bytes that vector reads may touch
    std::size_t end_ = 0;      // where the data end (the file's size or the first Ctrl-Z)
    bool holdsNul_ = false;
    bool utf16_ = false;    // a NUL byte in the text ends a line as read where it stands
    bool tooLarge_ = false;
    bool refuseTooLarge();
    std::size_t pos_ = 0;
    // Where the line readLine returned last starts; its number is counted only when asked
    // for (diagnostics are rare, reading lines is the hot path).
    std::size_t lineStart_ = 0;
    bool lineRead_ = false;
    std::uint32_t frozenLine_ = 0;  // the current line's number once the text it was counted in is gone
    // Places of the text whose line number is known, to count from.
    struct LineMark {
        std::size_t at = 0;
        std::uint32_t line = 1;
    };
    mutable LineMark counted_;  // the last one counted
    LineMark jumped_;           // where the last jump went
    bool jumpedValid_ = false;
    platform::FileStamp stamp_;
    std::uint64_t stampTakenMs_ = 0;  // the coarse clock when stamp_ was last compared
    bool indexed_ = false;
    LabelIndex labels_;
    // The label the last jump found, valid until the text is read again.
    std::string lastJumpName_;
    LineMark lastJump_;
    bool lastJumpValid_ = false;
};

inline ScriptLine ScriptFile::readCommandLine(char* line, char* word, const char** rest, char* raw) {
    std::size_t readLength = 0;
    LineShape shape;
    const Read read = readLine(line, readLength, shape);
    if (read == Read::End) return ScriptLine::End;
    if (read == Read::TooLong) return ScriptLine::LineTooLong;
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
