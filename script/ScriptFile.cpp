// Reading the script: the whole file is held in memory in its text-mode form, so sequential
// reading and jumps cost no system calls; a change of the file's size or time (a program the
// script ran may rewrite it) makes it read again, as a rescan of the open file would see it.
// Jumps look at the file at most every kChangeCheckMs, by a clock read without a system call.
#include "script/ScriptFile.h"

#include <cstring>

namespace vorn {
namespace {
// The white space that the "\n" of the reading format skips.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

ScriptFile::~ScriptFile() {
    if (file_ != nullptr) std::fclose(file_);
}

bool ScriptFile::open(const char* name) {
    file_ = std::fopen(name, "rb");
    if (file_ == nullptr) return false;
    return load();
}

bool ScriptFile::load() {
    // A reload replaces the text the current line was counted in: keep its number.
    if (lineRead_ && frozenLine_ == 0 && !text_.empty()) frozenLine_ = lineAt(lineStart_);
    countedTo_ = 0;
    countedLines_ = 0;
    platform::fileStamp(file_, stamp_);
    stampTakenMs_ = platform::coarseClockMs();
    std::vector<char> raw;
    std::int64_t size = platform::fileSize(file_);
    if (size > 0) raw.reserve(static_cast<std::size_t>(size));
    std::rewind(file_);
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) raw.insert(raw.end(), chunk, chunk + n);
    if (std::ferror(file_)) return false;
    // Text mode: CR LF reads as one line break, Ctrl-Z ends the file.
    const void* ctrlZ = raw.empty() ? nullptr : std::memchr(raw.data(), '\x1A', raw.size());
    std::size_t length = ctrlZ != nullptr ? static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - raw.data()) : raw.size();
    text_.resize(length);
    std::size_t used = 0;
    for (std::size_t i = 0; i < length;) {
        const void* cr = std::memchr(raw.data() + i, '\r', length - i);
        std::size_t stop = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - raw.data()) : length;
        std::memcpy(text_.data() + used, raw.data() + i, stop - i);
        used += stop - i;
        i = stop;
        if (i < length) {
            if (i + 1 < length && raw[i + 1] == '\n') {
                ++i;  // the LF that follows is copied with the next run
            } else {
                text_[used++] = '\r';
                ++i;
            }
        }
    }
    text_.resize(used);
    end_ = text_.size();
    holdsNul_ = used > 0 && std::memchr(text_.data(), '\0', used) != nullptr;
    if (pos_ > end_) pos_ = end_;
    indexed_ = false;
    lastJumpValid_ = false;
    return true;
}

void ScriptFile::checkChanged() {
    stampTakenMs_ = platform::coarseClockMs();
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
    const char* data = text_.data();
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
    while (at < end_ && isSpace(data[at])) ++at;
    return at;
}

ScriptFile::Read ScriptFile::readLine(char* line) {
    std::size_t length = 0;
    return readLine(line, length);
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
    if (offset > text_.size()) offset = text_.size();
    if (offset < countedTo_) {
        countedTo_ = 0;
        countedLines_ = 0;
    }
    for (std::size_t i = countedTo_; i < offset; ++i) {
        if (text_[i] == '\n') ++countedLines_;
    }
    countedTo_ = offset;
    return countedLines_ + 1u;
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

void ScriptFile::buildIndex() {
    labels_.clear();
    for (LabelLine& label : labelLines()) labels_.emplace(std::move(label.key), label.after);  // the first wins
    indexed_ = true;
}

std::vector<ScriptFile::LabelLine> ScriptFile::labelLines() const {
    std::vector<LabelLine> found;
    std::size_t at = 0;
    char line[kLineCapacity];
    while (at < end_) {
        bool tooLong = false;
        bool empty = false;
        const std::size_t start = at;
        at = scanLine(at, line, tooLong, empty);
        if (empty || line[0] != ':') continue;
        found.push_back({labelKey(line + 1), std::string(line + 1), start, at});
    }
    return found;
}

bool ScriptFile::jumpTo(const char* label) {
    if (platform::coarseClockMs() - stampTakenMs_ >= kChangeCheckMs) checkChanged();
    if (!indexed_) buildIndex();
    const std::string_view name = labelName(label);
    // A loop jumps to the same label again and again: the last one found is kept.
    if (lastJumpValid_ && name == lastJumpName_) {
        pos_ = lastJumpAt_;
        return true;
    }
    auto found = labels_.find(name);
    if (found == labels_.end()) return false;
    pos_ = found->second;
    lastJumpName_.assign(name);
    lastJumpAt_ = found->second;
    lastJumpValid_ = true;
    return true;
}

}  // namespace vorn
