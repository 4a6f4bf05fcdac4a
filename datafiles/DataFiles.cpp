// Reading and writing data files in both forms, and the hexadecimal number parser of script
// lines. Every failure ends the run; a file is never left reported as read or written when a
// transfer after its opening failed or came up short.
#include "datafiles/DataFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/Platform.h"
#include "script/Console.h"
#include "script/Progress.h"
#include "script/Diagnostics.h"
#include "script/Fatal.h"
#include "script/ScriptRunner.h"

namespace vorn {
namespace {

// Hex text is read from the file in pieces of this size, straight into one buffer (the
// stream itself is unbuffered, so nothing is copied twice), and decoded 4096 bytes at a time.
constexpr std::size_t kReadPiece = 16 * HexTextDecoder::kBlock;
// Lines of hex text formatted before each write (about 200 KB).
constexpr std::size_t kLinesPerWrite = 4096;
// The largest file a whole-file read takes: its length must fit the signed 32-bit count.
constexpr std::int64_t kMaxWholeFile = 0x7FFFFFFF;

constexpr std::uint8_t kCtrlZ = 0x1A;

// One look-up per character gives both what a digit is worth (low byte) and whether the
// character is a digit at all (bit 8: set for the 22 digit characters only).
constexpr std::array<std::uint32_t, 256> makeDigitTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t d = 0; d < 10; ++d) table['0' + d] = 0x100u | d;
    for (std::uint32_t d = 0; d < 6; ++d) {
        table['a' + d] = 0x100u | (10 + d);
        table['A' + d] = 0x100u | (10 + d);
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kDigitTable = makeDigitTable();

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
        std::uint32_t entry = kDigitTable[static_cast<unsigned char>(text[run])];
        if ((entry >> 8) == 0) break;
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
            std::uint32_t e = kDigitTable[data[i + k]];
            digits_[count] = static_cast<std::uint8_t>(e);
            count += e >> 8;
        }
    }
    for (; i < size; ++i) {
        std::uint32_t e = kDigitTable[data[i]];
        digits_[count] = static_cast<std::uint8_t>(e);
        count += e >> 8;
    }
    std::size_t pairs = count / 2;
    std::size_t room = static_cast<std::size_t>(capacity_ - length_);
    if (pairs >= room) {
        // The capacity ends the reading; what lies beyond it is not looked at, nor warned about.
        pairs = room;
        count = 2 * pairs;
    }
    std::uint8_t* out = out_ + length_;
    for (std::size_t k = 0; k < pairs; ++k) {
        out[k] = static_cast<std::uint8_t>((digits_[2 * k] << 4) | digits_[2 * k + 1]);
    }
    length_ += static_cast<std::int32_t>(pairs);
    pending_ = (count & 1u) != 0;
    if (pending_) pendingDigit_ = digits_[count - 1];
}

// Whole written lines while no digit waits for a partner (a line then starts a pair); where
// one does not fit, the byte rule up to and including the next LF, which is where the next
// written line would start. Ctrl-Z is found beforehand and ends the piece there.
bool HexTextDecoder::feed(const std::uint8_t* data, std::size_t size) {
    if (ended_ || length_ >= capacity_) return false;
    if (const void* end = std::memchr(data, kCtrlZ, size)) {
        size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data);
        ended_ = true;
    }
    std::size_t at = 0;
    while (at < size && length_ < capacity_) {
        if (!pending_) {
            const std::size_t fit = std::min((size - at) / kHexLineCapacity,
                                             static_cast<std::size_t>(capacity_ - length_) / kHexBytesPerLine);
            const std::size_t whole = lines_(data + at, fit, out_ + length_);
            at += whole * kHexLineCapacity;
            length_ += static_cast<std::int32_t>(whole * kHexBytesPerLine);
            if (at == size) break;
        }
        std::size_t limit = size - at < kBlock ? size - at : kBlock;
        const void* lf = std::memchr(data + at, '\n', limit);
        std::size_t n = lf != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - (data + at)) + 1 : limit;
        feedBlock(data + at, n);
        at += n;
    }
    return !ended_ && length_ < capacity_;
}

DataBuffer ScriptRunner::readDataFile(const char* name, std::int32_t& length) {
    if (name == nullptr) reportFatal(FatalBadInstruction, nullptr);
    if (length > kMaxRequestedLength) {
        out("Rozmiar do odczytu: %X [hex] > 2MB\n", static_cast<std::uint32_t>(length));
        reportFatal(FatalBadInstruction, nullptr);
    }
    bool hexText = isHexTextName(name);
    // Both forms are opened in binary mode: hex text is read the same on every system, with
    // its line ends skipped like any separator and Ctrl-Z ending the data as a text read would.
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) reportFatal(FatalCannotOpen, name);
    std::int64_t size = platform::fileSize(file);
    if (size < 0) failRead(file, name, errnoText());
    bool whole = length <= 0;
    if (whole && size > kMaxWholeFile) {
        std::fclose(file);
        std::string message = std::string("Plik ") + name + " jest za duzy: " + std::to_string(size) +
                              " bajtow (dec), najwiecej 7FFFFFFF [hex]";
        reportFatal(FatalMessage, message.c_str());
    }

    if (!hexText) {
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
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kReadPiece]);
    HexTextDecoder decoder(buffer.get(), capacity);
    if (!piece) {
        std::fclose(file);
        reportFatal(FatalOutOfMemory, nullptr);
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    Progress progress((std::string("odczyt pliku ") + name).c_str(), static_cast<std::uint64_t>(size));
    std::uint64_t readSoFar = 0;
    while (!decoder.full()) {
        std::size_t got = std::fread(piece.get(), 1, kReadPiece, file);
        if (got == 0) break;
        readSoFar += got;
        progress.update(readSoFar);
        if (!decoder.feed(piece.get(), got)) break;
    }
    if (std::ferror(file)) failRead(file, name, errnoText());
    std::fclose(file);
    if (!decoder.full() && decoder.digitLeftOver()) diag::warning("Uwaga: Nieparzysta liczba znakow hex w pliku\n");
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
        if (hexText_) {
            // Whole lines are gathered and written together: the same bytes as a write per
            // line, with a fraction of the calls.
            chunk_.reset(new (std::nothrow) char[kLinesPerWrite * kHexLineCapacity]);
            if (!chunk_) {
                platform::discardReplacement(output_);
                reportFatal(FatalOutOfMemory, nullptr);
            }
            // The lines are buffered here, so the stream passes each chunk on in one system call.
            std::setvbuf(output_.file, nullptr, _IONBF, 0);
            progress_.emplace((std::string("zapis pliku ") + name).c_str(), total);
        }
    }

    // The next bytes: in hex text a whole number of lines, except in the last piece.
    void write(const std::uint8_t* data, std::size_t count) {
        if (!hexText_) {
            if (count > 0 && std::fwrite(data, 1, count, output_.file) != count) fail(errnoText());
            return;
        }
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
            if (std::fwrite(chunk_.get(), 1, used, output_.file) != used) fail(errnoText());
        }
        written_ += count;
    }

    void finish() {
        // Buffered data reach the file only here; a full disk often shows up no earlier.
        if (std::fflush(output_.file) != 0) fail(errnoText());
        if (!platform::commitReplacement(output_)) failTransfer("Blad zapisu", name_, errnoText());
    }

    // Leaves a replaced file as it was (a failure elsewhere ends the run).
    void discard() { platform::discardReplacement(output_); }

private:
    [[noreturn]] void fail(const std::string& reason) {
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
    std::FILE* file = std::fopen(source, "rb");
    if (file == nullptr) reportFatal(FatalCannotOpen, source);
    const std::int64_t size = platform::fileSize(file);
    if (size < 0) failRead(file, source, errnoText());
    if (size > kMaxWholeFile) {
        std::fclose(file);
        std::string message = std::string("Plik ") + source + " jest za duzy: " + std::to_string(size) +
                              " bajtow (dec), najwiecej 7FFFFFFF [hex]";
        reportFatal(FatalMessage, message.c_str());
    }
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kCopyPiece]);
    if (!piece) {
        std::fclose(file);
        reportFatal(FatalOutOfMemory, nullptr);
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    // The destination is a replacement written beside the old file: it takes the old one's
    // place only once complete, so a source of the same name is read whole all the same.
    DataFileWriter writer(destination, false, static_cast<std::uint64_t>(size));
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

}  // namespace vorn
