// Reading and writing data files in both forms, and the hexadecimal number parser of script
// lines. Every failure ends the run; a file is never left reported as read or written when a
// transfer after its opening failed or came up short.
#include "datafiles/DataFiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Progress.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"
#include "text/CharClasses.h"

namespace vorn {
namespace {

// Hex text is taken in pieces of this size: straight from the file's mapping where the system
// maps it, else read into one buffer (the stream itself unbuffered, so nothing is copied twice).
constexpr std::size_t kHexPiece = 64 * HexTextDecoder::kBlock;
// Lines of hex text formatted before each write (about 200 KB).
constexpr std::size_t kLinesPerWrite = 4096;
// The largest file a whole-file read takes: its length must fit the signed 32-bit count.
constexpr std::int64_t kMaxWholeFile = 0x7FFFFFFF;

constexpr std::uint8_t kCtrlZ = 0x1A;

// Each byte's two digits and a blank, padded to four so that one 4-byte copy places them.
constexpr std::array<char, 1024> makePairTable() {
    const char digits[] = "0123456789abcdef";
    std::array<char, 1024> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        table[4 * b] = digits[b >> 4];
        table[4 * b + 1] = digits[b & 0xF];
        table[4 * b + 2] = ' ';
        table[4 * b + 3] = ' ';
    }
    return table;
}
constexpr std::array<char, 1024> kPairTable = makePairTable();

// The error text is taken before anything else can change errno.
[[noreturn]] void failTransfer(const char* what, const char* name, const std::string& reason) {
    std::string text = std::string(what) + " pliku " + name + ": " + reason;
    reportFatal(FatalMessage, text.c_str());
}

std::string errnoText() { return platform::lastErrorText(); }

[[noreturn]] void failRead(std::FILE* file, const char* name, const std::string& reason) {
    std::fclose(file);
    failTransfer("Blad odczytu", name, reason);
}

DataBuffer allocate(std::int32_t count) {
    DataBuffer buffer(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count)]);
    if (!buffer) reportFatal(FatalOutOfMemory, nullptr);
    return buffer;
}

std::string shortReadText(std::int64_t got, std::int64_t wanted) {
    char text[96];
    std::snprintf(text, sizeof text, "odczytano %lld z %lld bajtow, plik zmienil sie podczas odczytu",
                  static_cast<long long>(got), static_cast<long long>(wanted));
    return text;
}

}  // namespace

bool isHexTextName(const char* name) {
    return name != nullptr && (std::strstr(name, ".hex") != nullptr || std::strstr(name, ".HEX") != nullptr);
}

int parseHexBytes(const char* text, std::uint8_t bytes[8], bool mostSignificantFirst) {
    if (text == nullptr) return 0;
    std::uint8_t digits[16];
    int run = 0;
    while (run < 16) {
        std::uint32_t entry = kHexDigitTable[static_cast<unsigned char>(text[run])];
        if ((entry & kHexDigitFlag) == 0) break;
        digits[run++] = static_cast<std::uint8_t>(entry);
    }
    int count = (run + 1) / 2;
    for (int k = 0; k < count; ++k) {
        int low = run - 1 - 2 * k;
        int high = low - 1;
        bytes[k] = static_cast<std::uint8_t>((high >= 0 ? digits[high] << 4 : 0) | digits[low]);
    }
    if (mostSignificantFirst) {
        for (int i = 0, j = count - 1; i < j; ++i, --j) {
            std::uint8_t t = bytes[i];
            bytes[i] = bytes[j];
            bytes[j] = t;
        }
    }
    return count;
}

std::size_t formatHexLine(const std::uint8_t* data, int count, char* line) {
    if (count <= 0) return 0;
    if (count >= kHexBytesPerLine) {
        bestHexLineEncoder()(data, line);
        return kHexLineCapacity;
    }
    for (int i = 0; i < count; ++i) std::memcpy(line + 3 * i, &kPairTable[4u * data[i]], 4);
    line[3 * count - 1] = '\r';
    line[3 * count] = '\n';
    return static_cast<std::size_t>(3 * count + 1);
}

// Two passes over a block, neither with a branch that depends on the text: the digit values
// are gathered (a non-digit is stored too but not counted, so the next value overwrites it),
// then joined in pairs. One table look-up per character.
void HexTextDecoder::feedBlock(const std::uint8_t* data, std::size_t size) {
    std::size_t count = 0;
    if (pending_) digits_[count++] = pendingDigit_;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < 8; ++k) {
            std::uint32_t e = kHexDigitTable[data[i + k]];
            digits_[count] = static_cast<std::uint8_t>(e);
            count += e >> 8;
        }
    }
    for (; i < size; ++i) {
        std::uint32_t e = kHexDigitTable[data[i]];
        digits_[count] = static_cast<std::uint8_t>(e);
        count += e >> 8;
    }
    std::size_t pairs = count / 2;
    const std::size_t left = room();
    if (pairs >= left) {
        // The capacity ends the reading; what lies beyond it is not looked at, nor warned about.
        pairs = left;
        count = 2 * pairs;
    }
    std::uint8_t* out = out_ + windowed();
    for (std::size_t k = 0; k < pairs; ++k) {
        out[k] = static_cast<std::uint8_t>((digits_[2 * k] << 4) | digits_[2 * k + 1]);
    }
    length_ += static_cast<std::int32_t>(pairs);
    pending_ = (count & 1u) != 0;
    if (pending_) pendingDigit_ = digits_[count - 1];
}

std::size_t HexTextDecoder::room() const {
    const std::size_t total = static_cast<std::size_t>(capacity_ - length_);
    const std::size_t window = windowSize_ - windowed();
    return total < window ? total : window;
}

namespace {

// With a digit carried in, written lines pair that digit with their first and carry their
// last: their bytes as decoded, moved one digit on.
std::uint8_t carryDigitThrough(std::uint8_t* bytes, std::size_t count, std::uint8_t carried) {
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t b = bytes[k];
        bytes[k] = static_cast<std::uint8_t>(carried << 4 | b >> 4);
        carried = b & 0x0F;
    }
    return carried;
}

}  // namespace

// Whole written lines where they start (after a digit carried in too); where one does not fit,
// the byte rule up to and including the next LF, which is where the next written line would
// start. A written line holds no Ctrl-Z, so only the byte rule's characters are searched for
// one; it ends the data there.
bool HexTextDecoder::feed(const std::uint8_t* data, std::size_t size) {
    if (ended_ || length_ >= capacity_) return false;
    std::size_t at = 0;
    while (at < size && length_ < capacity_) {
        const std::size_t fit = std::min((size - at) / kHexLineCapacity, room() / kHexBytesPerLine);
        std::uint8_t* run = out_ + windowed();
        const std::size_t whole = lines_(data + at, fit, run);
        if (whole > 0) {
            if (pending_) pendingDigit_ = carryDigitThrough(run, whole * kHexBytesPerLine, pendingDigit_);
            at += whole * kHexLineCapacity;
            length_ += static_cast<std::int32_t>(whole * kHexBytesPerLine);
            // As the byte rule: a digit is carried no further than the capacity.
            if (length_ >= capacity_) pending_ = false;
            if (at == size) break;
        }
        std::size_t limit = size - at < kBlock ? size - at : kBlock;
        const void* lf = std::memchr(data + at, '\n', limit);
        std::size_t n = lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - (data + at)) + 1 : limit;
        if (const void* end = std::memchr(data + at, kCtrlZ, n)) {
            feedBlock(data + at, static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data + at)));
            ended_ = true;
            break;
        }
        feedBlock(data + at, n);
        at += n;
    }
    return !ended_ && length_ < capacity_;
}

namespace {

// Opens a data file for reading and takes its size; a file to be taken whole must fit the
// signed 32-bit count.
std::FILE* openDataFile(const char* name, bool whole, std::int64_t& size) {
    // Both forms are opened in binary mode: hex text is read the same on every system, with
    // its line ends skipped like any separator and Ctrl-Z ending the data as a text read would.
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) reportFatal(FatalCannotOpen, name);
    size = platform::fileSize(file);
    if (size < 0) failRead(file, name, errnoText());
    if (whole && size > kMaxWholeFile) {
        std::fclose(file);
        std::string message = std::string("Plik ") + name + " jest za duzy: " + std::to_string(size) +
                              " bajtow (dec), najwiecej 7FFFFFFF [hex]";
        reportFatal(FatalMessage, message.c_str());
    }
    return file;
}

// A hex-text file read through a decoder, piece by piece, until the decoder wants no more or
// the file ends; after each piece take (when given) takes the bytes from the decoder's window.
struct HexTextRead {
    std::FILE* file;
    std::uint64_t size;
    HexTextDecoder& decoder;
    Progress& progress;
    std::uint8_t* buffer;  // kHexPiece bytes, for reading where the file is not mapped
    void (*take)(void*) = nullptr;
    void* takeContext = nullptr;

    const std::uint8_t* mapped = nullptr;
    // Characters taken so far, and the decoder's position before the piece being decoded: a
    // mapped piece that loses a page part way is read again from there.
    std::uint64_t done = 0;
    HexTextDecoder::Position before{};
    bool more = true;

    void piece(const std::uint8_t* data, std::size_t count) {
        more = decoder.feed(data, count);
        if (take != nullptr) take(takeContext);
        done += count;
        progress.update(done);
    }
};

void readMappedPieces(void* context) {
    HexTextRead& r = *static_cast<HexTextRead*>(context);
    while (r.more && r.done < r.size) {
        r.before = r.decoder.position();
        // Stored before the piece's first read of the mapping, which a lost page leaves.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        r.piece(r.mapped + r.done, static_cast<std::size_t>(std::min<std::uint64_t>(kHexPiece, r.size - r.done)));
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
}

// False on a read error, with errno telling why.
bool readHexText(HexTextRead& r) {
    platform::MappedFile map;
    if (r.size <= static_cast<std::uint64_t>(std::numeric_limits<long>::max()) &&
        platform::mapForReading(r.file, r.size, map)) {
        r.mapped = map.data;
        const bool whole = platform::scanMapping(map, readMappedPieces, &r);
        platform::unmapFile(map);
        if (whole) return true;
        // The file was cut shorter meanwhile: from the piece that lost a page on, it is read
        // as it now is, as a read in pieces would have found it.
        r.decoder.resume(r.before);
        r.more = true;
        if (std::fseek(r.file, static_cast<long>(r.done), SEEK_SET) != 0) return false;
    }
    while (r.more && !r.decoder.full()) {
        const std::size_t got = std::fread(r.buffer, 1, kHexPiece, r.file);
        if (got == 0) break;
        r.piece(r.buffer, got);
    }
    return std::ferror(r.file) == 0;
}

void warnOfLeftOverDigit(const HexTextDecoder& decoder) {
    if (!decoder.full() && decoder.digitLeftOver()) diag::warning("Uwaga: Nieparzysta liczba znakow hex w pliku\n");
}

std::unique_ptr<std::uint8_t[]> allocatePiece(std::FILE* file, std::size_t size) {
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[size]);
    if (!piece) {
        std::fclose(file);
        reportFatal(FatalOutOfMemory, nullptr);
    }
    return piece;
}

}  // namespace

DataBuffer ScriptRunner::readDataFile(const char* name, std::int32_t& length) {
    if (name == nullptr) reportFatal(FatalBadInstruction, nullptr);
    if (length > kMaxRequestedLength) {
        out("Rozmiar do odczytu: %X [hex] > 2MB\n", static_cast<std::uint32_t>(length));
        reportFatal(FatalBadInstruction, nullptr);
    }
    const bool whole = length <= 0;
    std::int64_t size = 0;
    std::FILE* file = openDataFile(name, whole, size);

    if (!isHexTextName(name)) {
        std::int32_t count = whole ? static_cast<std::int32_t>(size)
                                   : (static_cast<std::int64_t>(length) > size ? static_cast<std::int32_t>(size) : length);
        DataBuffer buffer = allocate(count);
        if (count > 0) {
            std::size_t got = std::fread(buffer.get(), 1, static_cast<std::size_t>(count), file);
            if (got != static_cast<std::size_t>(count)) {
                failRead(file, name, std::ferror(file) ? errnoText() : shortReadText(static_cast<std::int64_t>(got), count));
            }
        }
        std::fclose(file);
        length = count;
        return buffer;
    }

    // Every byte takes at least two characters, so half the file holds all of it.
    std::int32_t capacity = whole ? static_cast<std::int32_t>(size / 2) : length;
    DataBuffer buffer = allocate(capacity);
    std::unique_ptr<std::uint8_t[]> piece = allocatePiece(file, kHexPiece);
    HexTextDecoder decoder(buffer.get(), capacity);
    std::setvbuf(file, nullptr, _IONBF, 0);
    Progress progress((std::string("odczyt pliku ") + name).c_str(), static_cast<std::uint64_t>(size));
    HexTextRead read{file, static_cast<std::uint64_t>(size), decoder, progress, piece.get()};
    if (!readHexText(read)) failRead(file, name, errnoText());
    std::fclose(file);
    warnOfLeftOverDigit(decoder);
    length = decoder.length();
    return buffer;
}

namespace {

// A data file being written: opened (replaced, or appended to), given its bytes in pieces,
// then completed. Every failure ends the run; a replaced file is left as it was.
class DataFileWriter {
public:
    DataFileWriter(const char* name, bool append, std::uint64_t total)
        : name_(name), hexText_(isHexTextName(name)) {
        // Binary mode for both forms: the CR LF of hex text is written explicitly, so the bytes
        // on disk are the same on every system.
        // A replaced file is written beside the old one and takes its place only when complete.
        if (append) {
            output_.target = name;
            output_.file = std::fopen(name, "ab");
        } else if (!platform::openReplacement(name, output_)) {
            output_.file = nullptr;
        }
        if (output_.file == nullptr) reportFatal(FatalCannotOpen, name);
        prepare(total);
    }
    // A replacement opened already (beside the file it replaces).
    DataFileWriter(const char* name, const platform::Replacement& opened, std::uint64_t total)
        : name_(name), hexText_(isHexTextName(name)), output_(opened) {
        prepare(total);
    }

    // A failure to write is told only by finish: the caller has its reading to end first, with
    // the warnings it gives, as it would before writing a file read whole.
    void deferFailures() { deferred_ = true; }

    // Binary blocks are written by a helper while the caller makes the next, where the system
    // has one: each block's memory then stays untouched until the next write or the end.
    void writeBehind() { behind_ = !hexText_ && platform::startWriteBehind(output_.file, helper_); }

    // The next bytes: in hex text a whole number of lines, except in the last piece.
    void write(const std::uint8_t* data, std::size_t count) {
        if (failure_) return;
        if (!hexText_) {
            if (behind_) {
                if (!platform::writeBehind(helper_, data, count)) stopBehind();
            } else if (count > 0 && std::fwrite(data, 1, count, output_.file) != count) {
                fail(errnoText());
            }
            return;
        }
        writeLines(data, count);
    }

    void finish() {
        stopBehind();
        deferred_ = false;
        if (failure_) fail(*failure_);
        // Buffered data reach the file only here; a full disk often shows up no earlier.
        if (std::fflush(output_.file) != 0) fail(errnoText());
        if (!platform::commitReplacement(output_)) failTransfer("Blad zapisu", name_, errnoText());
    }

    // Leaves a replaced file as it was (a failure elsewhere ends the run).
    void discard() {
        stopBehind();
        platform::discardReplacement(output_);
    }

private:
    // The helper's work ends; its failure, if any, counts as the write's.
    void stopBehind() {
        if (!behind_) return;
        behind_ = false;
        if (!platform::endWriteBehind(helper_)) fail(errnoText());
    }

    void prepare(std::uint64_t total) {
        // Binary bytes come in whole blocks, and hex-text lines are buffered here, so the
        // stream passes each on in one system call.
        std::setvbuf(output_.file, nullptr, _IONBF, 0);
        if (hexText_) {
            // Whole lines are gathered and written together: the same bytes as a write per
            // line, with a fraction of the calls.
            chunk_.reset(new (std::nothrow) char[kLinesPerWrite * kHexLineCapacity]);
            if (!chunk_) {
                platform::discardReplacement(output_);
                reportFatal(FatalOutOfMemory, nullptr);
            }
            progress_.emplace((std::string("zapis pliku ") + name_).c_str(), total);
        }
    }

    void writeLines(const std::uint8_t* data, std::size_t count) {
        std::size_t at = 0;
        while (at < count) {
            progress_->update(written_ + at);
            std::size_t used = 0;
            for (std::size_t lines = 0; lines < kLinesPerWrite && count - at >= kHexBytesPerLine; ++lines) {
                encode_(data + at, chunk_.get() + used);
                used += kHexLineCapacity;
                at += kHexBytesPerLine;
            }
            if (at < count && count - at < kHexBytesPerLine && used < kLinesPerWrite * kHexLineCapacity) {
                used += formatHexLine(data + at, static_cast<int>(count - at), chunk_.get() + used);
                at = count;
            }
            if (std::fwrite(chunk_.get(), 1, used, output_.file) != used) {
                fail(errnoText());
                return;
            }
        }
        written_ += count;
    }

    // Ends the run, or with deferred failures notes the first for finish.
    void fail(const std::string& reason) {
        if (deferred_) {
            failure_ = reason;
            return;
        }
        discard();
        failTransfer("Blad zapisu", name_, reason);
    }

    const char* name_;
    bool hexText_;
    platform::Replacement output_;
    std::unique_ptr<char[]> chunk_;
    HexLineEncoder encode_ = bestHexLineEncoder();
    std::optional<Progress> progress_;  // hex text only, shown once the file is open
    std::uint64_t written_ = 0;
    bool deferred_ = false;
    std::optional<std::string> failure_;  // the first deferred failure's reason
    bool behind_ = false;
    platform::WriteBehind helper_;
};

// Binary input is taken in pieces of this size (a whole number of hex-text lines).
constexpr std::size_t kCopyPiece = 4096 * kHexBytesPerLine;

}  // namespace

void ScriptRunner::writeDataFile(const char* name, const std::uint8_t* data, std::int32_t count) {
    if (name == nullptr) {
        diag::errorDetail("Nie podano nazwy pliku lub podano ja w zlym miejscu\n");
        reportFatal(FatalBadInstruction, nullptr);
    }
    if (count < 0) count = 0;
    DataFileWriter writer(name, appendOutput, static_cast<std::uint64_t>(count));
    writer.write(data, static_cast<std::size_t>(count));
    writer.finish();
}

bool ScriptRunner::copyBinaryIntoHexText(const char* source, const char* destination) {
    // Appending keeps the whole-file way: the source is read before the destination opens, even
    // where the two names reach one file.
    if (source == nullptr || destination == nullptr || appendOutput || isHexTextName(source) ||
        !isHexTextName(destination)) {
        return false;
    }
    std::int64_t size = 0;
    std::FILE* file = openDataFile(source, true, size);
    std::unique_ptr<std::uint8_t[]> piece = allocatePiece(file, kCopyPiece);
    // The destination is a replacement written beside the old file: it takes the old one's
    // place only once complete, so a source of the same name is read whole all the same. One
    // written in place (a second hard link of the source, say) goes the whole-file way.
    platform::Replacement beside;
    if (!platform::openReplacement(destination, beside, true)) {
        std::fclose(file);
        return false;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    DataFileWriter writer(destination, beside, static_cast<std::uint64_t>(size));
    std::int64_t done = 0;
    while (done < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kCopyPiece));
        const std::size_t got = std::fread(piece.get(), 1, want, file);
        if (got != want) {
            writer.discard();
            failRead(file, source, std::ferror(file) ? errnoText() : shortReadText(done + static_cast<std::int64_t>(got), size));
        }
        writer.write(piece.get(), got);
        done += static_cast<std::int64_t>(got);
    }
    std::fclose(file);
    writer.finish();
    return true;
}

namespace {

// The decoded bytes of each piece into the destination, through two windows in turn: one is
// written while the next piece is decoded into the other.
struct WindowIntoFile {
    HexTextDecoder& decoder;
    DataFileWriter& writer;
    std::uint8_t* windows[2];
    int current = 0;
};

void writeWindow(void* context) {
    WindowIntoFile& w = *static_cast<WindowIntoFile*>(context);
    w.writer.write(w.windows[w.current], w.decoder.windowed());
    w.current = 1 - w.current;
    w.decoder.emptyWindow(w.windows[w.current]);
}

}  // namespace

bool copyHexTextIntoBinary(const char* source, const char* destination, bool append) {
    if (source == nullptr || destination == nullptr || append || !isHexTextName(source) || isHexTextName(destination)) {
        return false;
    }
    std::int64_t size = 0;
    std::FILE* file = openDataFile(source, true, size);
    constexpr std::size_t kWindow = kHexPiece / 2 + 1;
    static_assert(HexTextDecoder::maxPiece(kWindow) >= kHexPiece);
    std::unique_ptr<std::uint8_t[]> piece = allocatePiece(file, kHexPiece);
    std::unique_ptr<std::uint8_t[]> windows = allocatePiece(file, 2 * kWindow);
    // Opened now, before any reading: the reading's messages and warnings come first all the
    // same, as the write's failures wait for the end of the reading. A destination that would
    // be written in place goes the whole-file way: it might be the source itself.
    platform::Replacement beside;
    if (!platform::openReplacement(destination, beside, true)) {
        std::fclose(file);
        return false;
    }
    DataFileWriter writer(destination, beside, 0);
    writer.deferFailures();
    writer.writeBehind();
    std::setvbuf(file, nullptr, _IONBF, 0);
    HexTextDecoder decoder(windows.get(), kWindow, static_cast<std::int32_t>(size / 2));
    {
        Progress progress((std::string("odczyt pliku ") + source).c_str(), static_cast<std::uint64_t>(size));
        WindowIntoFile into{decoder, writer, {windows.get(), windows.get() + kWindow}};
        HexTextRead read{file, static_cast<std::uint64_t>(size), decoder, progress, piece.get(), writeWindow, &into};
        if (!readHexText(read)) {
            writer.discard();
            failRead(file, source, errnoText());
        }
        std::fclose(file);
        warnOfLeftOverDigit(decoder);
    }
    writer.finish();
    return true;
}

}  // namespace vorn
