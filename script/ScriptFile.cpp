// Reading the script: the whole file is held in memory in its text-mode form, so sequential
// reading and jumps cost no system calls; a change of the file's size or time (a program the
// script ran may rewrite it) makes it read again, as a rescan of the open file would see it.
// Jumps look at the file at most every kChangeCheckMs, by a clock read without a system call.
#include "script/ScriptFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "text/CharClasses.h"
#include "text/Vector16.h"

namespace vorn {
namespace {
// Lines are looked at 16 bytes at a time; the text ends in as many zero bytes, so a look never
// reads past it.
constexpr std::size_t kPadding = 16;

// UTF-16 text (PowerShell 5.1's > and Out-File write it): a byte-order mark, or else zero bytes
// in every other place of the start, where the upper halves of ASCII letters stand. A script
// of bytes holds no zero bytes at all.
bool looksUtf16(const unsigned char* p, std::size_t size) {
    if (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) return true;
    const std::size_t n = (size < 64 ? size : 64) & ~std::size_t{1};
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < n; ++i) zeros[i & 1] += p[i] == 0 ? 1 : 0;
    return n >= 2 && (zeros[0] == 0) != (zeros[1] == 0) && (zeros[0] + zeros[1]) * 4 >= n;
}

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
}  // namespace

ScriptFile::~ScriptFile() {
    if (file_ != nullptr && !fromInput_) std::fclose(file_);
}

bool ScriptFile::open(const char* name) {
    if (isStandardInput(name)) {
        // Read once, to its end, and kept: jumps work in the text held, and nothing rewrites it.
        fromInput_ = true;
        file_ = platform::standardInput();
        return file_ != nullptr && load();
    }
    // The script is named on the command line, in its form.
    file_ = platform::openNamedFile(name, "rb");
    if (file_ == nullptr) return false;
    return load();
}

bool ScriptFile::openText(const std::string& text) {
    fromInput_ = true;
    if (text.size() > kMaxBytes) return refuseTooLarge();
    auto bytes = std::make_unique_for_overwrite<char[]>(text.size() + kPadding);
    std::memcpy(bytes.get(), text.data(), text.size());
    return loadBytes(std::move(bytes), text.size());
}

bool ScriptFile::load() {
    // A reload replaces the text the current line was counted in: keep its number.
    if (lineRead_ && frozenLine_ == 0 && end_ != 0) frozenLine_ = lineAt(lineStart_);
    counted_ = LineMark{};
    jumpedValid_ = false;
    platform::fileStamp(file_, stamp_);
    stampTakenMs_ = platform::coarseClockMs();
    // The bytes are read straight into the buffer the text keeps, and made text-mode in place.
    const std::int64_t size = platform::fileSize(file_);
    if (size > static_cast<std::int64_t>(kMaxBytes)) return refuseTooLarge();
    std::size_t capacity = size > 0 ? static_cast<std::size_t>(size) : 0;
    auto text = std::make_unique_for_overwrite<char[]>(capacity + kPadding);
    std::size_t got = 0;
    std::rewind(file_);
    for (;;) {
        std::size_t n = std::fread(text.get() + got, 1, capacity - got, file_);
        got += n;
        if (got < capacity) {
            if (n == 0) break;
            continue;
        }
        // Full: the file may have grown since its size was taken, or it has no size (a device,
        // a pipe); it is taken up to the limit, never further.
        char probe[4096];
        n = std::fread(probe, 1, sizeof probe, file_);
        if (n == 0) break;
        if (got + n > kMaxBytes) return refuseTooLarge();
        capacity = std::min(capacity * 2 + sizeof probe, kMaxBytes);
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity + kPadding);
        std::memcpy(bigger.get(), text.get(), got);
        std::memcpy(bigger.get() + got, probe, n);
        got += n;
        text = std::move(bigger);
    }
    if (std::ferror(file_)) return false;
    return loadBytes(std::move(text), got);
}

bool ScriptFile::loadBytes(std::unique_ptr<char[]> text, std::size_t got) {
    char* data = text.get();
    // Not read at all: its bytes would run as nonsense commands from line 1 on.
    utf16_ = looksUtf16(reinterpret_cast<const unsigned char*>(data), got);
    if (utf16_) got = 0;
    // A UTF-8 byte-order mark (Notepad's "UTF-8 with BOM") can never begin a command: skipped.
    const std::size_t mark = got >= 3 && std::memcmp(data, kUtf8Mark, 3) == 0 ? 3 : 0;
    // Text mode: CR LF reads as one line break, Ctrl-Z ends the file.
    const void* ctrlZ = got == 0 ? nullptr : std::memchr(data, '\x1A', got);
    const std::size_t length = ctrlZ != nullptr ? static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - data) : got;
    std::size_t used = 0;
    for (std::size_t i = mark; i < length;) {
        const void* cr = std::memchr(data + i, '\r', length - i);
        std::size_t stop = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : length;
        if (used != i) std::memmove(data + used, data + i, stop - i);
        used += stop - i;
        i = stop;
        if (i < length) {
            if (i + 1 < length && data[i + 1] == '\n') {
                ++i;  // the LF that follows is moved with the next run
            } else {
                data[used++] = '\r';
                ++i;
            }
        }
    }
    std::memset(data + used, 0, kPadding);
    text_ = std::move(text);
    end_ = used;
    holdsNul_ = used > 0 && std::memchr(data, '\0', used) != nullptr;
    if (pos_ > end_) pos_ = end_;
    for (KeptLine& kept : kept_) kept.at = kNowhere;
    indexed_ = false;
    lastJumpValid_ = false;
    return true;
}

bool ScriptFile::refuseTooLarge() {
    tooLarge_ = true;
    errno = EFBIG;
    return false;
}

void ScriptFile::checkChanged() {
    stampTakenMs_ = platform::coarseClockMs();
    if (fromInput_) return;
    platform::FileStamp now;
    if (platform::fileStamp(file_, now) && !(now == stamp_)) load();
}

void ScriptFile::refresh() { checkChanged(); }

std::size_t ScriptFile::scanLine(std::size_t at, char* line, bool& tooLong, bool& empty) const {
    std::size_t length = 0;
    return scanLine(at, line, tooLong, empty, length);
}

std::size_t ScriptFile::scanLine(std::size_t at, char* line, bool& tooLong, bool& empty, std::size_t& length) const {
    length = 0;
    tooLong = false;
    empty = false;
    const char* data = text_.get();
    if (at == 0 && end_ > 0 && data[0] == '\n') {
        // The file begins with a line break: nothing to read, the blank lines are skipped.
        empty = true;
    } else {
        const char* start = data + at;
        const void* nl = std::memchr(start, '\n', end_ - at);
        length = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : end_ - at;
        if (length > kLineCapacity - 1) {
            tooLong = true;
            length = kLineCapacity - 1;
        }
        if (line != nullptr) {
            std::memcpy(line, start, length);
            line[length] = '\0';
        }
        at = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : end_;
    }
    while (at < end_ && isCBlank(data[at])) ++at;
    return at;
}

ScriptFile::Read ScriptFile::readLine(char* line) {
    std::size_t length = 0;
    return readLine(line, length);
}

bool ScriptFile::readPlainLine(std::size_t at, char* line, std::size_t& length, LineShape& shape, std::size_t& next) const {
    const char* start = text_.get() + at;
    std::size_t firstBlank = kNoBlank;
    for (std::size_t n = 0; n + 16 <= kLineCapacity; n += 16) {
        Bytes16 x;
        std::memcpy(&x, start + n, 16);
        std::memcpy(line + n, &x, 16);
        // A zero byte is the end of the text: the text holds none of its own here.
        const Bytes16 stop = (x == '\n') | (x == 0) | (x == '"') | (x == '_') | (x == '/');
        const unsigned s = firstSetLane(reinterpret_cast<Bytes16>(stop));
        if (firstBlank == kNoBlank) {
            const unsigned b = firstSetLane(reinterpret_cast<Bytes16>((x == ' ') | ((x - '\t') < 5)));
            if (b < s) firstBlank = n + b;
        }
        if (s == 16) continue;
        const char c = start[n + s];
        if (c != '\n' && c != '\0') return false;  // preparation has work to do
        length = n + s;
        line[length] = '\0';
        shape.plain = true;
        shape.firstBlank = firstBlank == kNoBlank ? length : firstBlank;
        next = at + length;
        return true;
    }
    return false;
}

ScriptFile::Read ScriptFile::readLine(char* line, std::size_t& length, LineShape& shape) {
    shape = LineShape{};
    if (pos_ >= end_ || holdsNul_) return readLine(line, length);
    static_assert(sizeof KeptLine::text <= kLineCapacity);
    if (keeping_) {
        const KeptLine& kept = keptLineAt(pos_);
        if (kept.at == pos_) {
            std::memcpy(line, kept.text, sizeof kept.text);
            length = kept.length;
            shape.plain = true;
            shape.firstBlank = kept.firstBlank;
            lineStart_ = pos_;
            pos_ = kept.next;
            lineRead_ = true;
            frozenLine_ = 0;
            return Read::Line;
        }
    }
    std::size_t next = 0;
    if (!readPlainLine(pos_, line, length, shape, next) || length == 0) {
        shape = LineShape{};
        return readLine(line, length);
    }
    const char* data = text_.get();
    while (next < end_ && isCBlank(data[next])) ++next;
    if (keeping_ && length < sizeof KeptLine::text) {
        KeptLine& kept = keptLineAt(pos_);
        kept.at = pos_;
        kept.next = next;
        kept.length = static_cast<std::uint32_t>(length);
        kept.firstBlank = static_cast<std::uint32_t>(shape.firstBlank);
        std::memcpy(kept.text, line, sizeof kept.text);  // what stands past the zero is never read
    }
    lineStart_ = pos_;
    pos_ = next;
    lineRead_ = true;
    frozenLine_ = 0;
    return Read::Line;
}

ScriptFile::Read ScriptFile::readLine(char* line, std::size_t& length) {
    for (;;) {
        if (pos_ >= end_) return Read::End;
        bool tooLong = false;
        bool empty = false;
        const std::size_t start = pos_;
        pos_ = scanLine(pos_, line, tooLong, empty, length);
        if (empty) continue;
        if (holdsNul_) length = std::strlen(line);
        lineStart_ = start;
        lineRead_ = true;
        frozenLine_ = 0;
        return tooLong ? Read::TooLong : Read::Line;
    }
}

std::uint32_t ScriptFile::lineAt(std::size_t offset) const {
    if (offset > end_) offset = end_;
    // Lines are read forward from the top or from where a jump went: the nearest known place
    // before the offset is where counting starts.
    LineMark from;
    if (counted_.at <= offset) from = counted_;
    if (jumpedValid_ && jumped_.at <= offset && jumped_.at > from.at) from = jumped_;
    const char* data = text_.get();
    counted_ = LineMark{offset, from.line + static_cast<std::uint32_t>(std::count(data + from.at, data + offset, '\n'))};
    return counted_.line;
}

std::uint32_t ScriptFile::columnAt(std::size_t offset) const {
    if (offset > end_) offset = end_;
    std::size_t start = offset;
    while (start > 0 && text_[start - 1] != '\n') --start;
    return static_cast<std::uint32_t>(offset - start) + 1u;
}

std::uint32_t ScriptFile::currentLine() const {
    if (!lineRead_) return 0;
    if (frozenLine_ != 0) return frozenLine_;
    return lineAt(lineStart_);
}

std::string_view ScriptFile::labelName(const char* name) {
    const char* blank = std::strchr(name, ' ');
    return blank != nullptr ? std::string_view(name, static_cast<std::size_t>(blank - name)) : std::string_view(name);
}

std::string ScriptFile::labelKey(const char* name) { return std::string(labelName(name)); }

template <typename Visit>
void ScriptFile::eachLabelLine(Visit visit) const {
    const char* data = text_.get();
    std::size_t at = 0;
    std::uint32_t line = 1;
    while (at < end_) {
        bool tooLong = false;
        bool empty = false;
        std::size_t length = 0;
        const std::size_t start = at;
        at = scanLine(at, nullptr, tooLong, empty, length);
        // The line breaks are all in what follows the line as read.
        line += static_cast<std::uint32_t>(std::count(data + start + length, data + at, '\n'));
        if (empty || data[start] != ':') continue;
        // As read, the line ends at a NUL byte of the text; the name also at its first blank.
        const char* text = data + start + 1;
        std::size_t textLength = 0;
        while (textLength + 1 < length && text[textLength] != '\0') ++textLength;
        const void* blank = std::memchr(text, ' ', textLength);
        const std::size_t nameLength = blank != nullptr ? static_cast<std::size_t>(static_cast<const char*>(blank) - text) : textLength;
        visit(LabelSpan{start, start + 1, nameLength, textLength, at, line});
    }
}

void ScriptFile::buildIndex() {
    labels_.clear();
    // A label line starts the text or follows white space: such ':' bound the entries.
    const char* data = text_.get();
    std::size_t bound = 0;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, ':', end_ - static_cast<std::size_t>(p - data)))) != nullptr; ++p) {
        if (p == data || isCBlank(p[-1])) ++bound;
    }
    labels_.reserve(bound);
    eachLabelLine([this](const LabelSpan& l) {
        labels_.add(LabelIndex::Entry{l.name, l.after, static_cast<std::uint32_t>(l.nameLength), l.lineAfter});
    });
    labels_.seal(data);
    indexed_ = true;
}

std::vector<ScriptFile::LabelLine> ScriptFile::labelLines() const {
    std::vector<LabelLine> found;
    const char* data = text_.get();
    eachLabelLine([&](const LabelSpan& l) {
        found.push_back({std::string(data + l.name, l.nameLength), std::string(data + l.name, l.textLength), l.lineStart, l.after});
    });
    return found;
}

bool ScriptFile::jumpTo(const char* label) {
    if (platform::coarseClockMs() - stampTakenMs_ >= kChangeCheckMs) checkChanged();
    if (!indexed_) buildIndex();
    // A loop jumps to the same label again and again: the last one found is kept, and compared
    // in one walk that also finds where the name ends.
    if (lastJumpValid_) {
        const char* kept = lastJumpName_.c_str();  // holds no blank
        std::size_t k = 0;
        while (kept[k] != '\0' && label[k] == kept[k]) ++k;
        if (kept[k] == '\0' && (label[k] == '\0' || label[k] == ' ')) {
            pos_ = lastJump_.at;
            jumped_ = lastJump_;
            return true;
        }
    }
    const std::string_view name = labelName(label);
    const LabelIndex::Entry* found = labels_.find(text_.get(), name);
    if (found == nullptr) return false;
    pos_ = static_cast<std::size_t>(found->after);
    keeping_ = true;
    lastJumpName_.assign(name);
    lastJump_ = LineMark{pos_, found->line};
    lastJumpValid_ = true;
    jumped_ = lastJump_;
    jumpedValid_ = true;
    return true;
}

}  // namespace vorn
