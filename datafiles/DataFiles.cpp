// Reading and writing data files in both forms, and the hexadecimal number parser of script
// lines. Every failure ends the run; a file is never left reported as read or written when a
// transfer after its opening failed or came up short.
#include "datafiles/DataFiles.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/Platform.h"
#include "script/Console.h"
#include "script/Fatal.h"
#include "script/ScriptRunner.h"

namespace vorn {
namespace {

constexpr std::size_t kChunkSize = 4096;
// Larger stdio buffers than the default cut the system calls per megabyte; a fixed cost.
constexpr std::size_t kStreamBuffer = 1 << 16;
// The largest file a whole-file read takes: its length must fit the signed 32-bit count.
constexpr std::int64_t kMaxWholeFile = 0x7FFFFFFF;

constexpr std::uint8_t kNotDigit = 0x10;
constexpr std::uint8_t kEndOfData = 0x20;
constexpr std::uint8_t kCtrlZ = 0x1A;

constexpr std::array<std::uint8_t, 256> makeDigitTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) table[c] = kNotDigit;
    for (std::uint8_t d = 0; d < 10; ++d) table['0' + d] = d;
    for (std::uint8_t d = 0; d < 6; ++d) {
        table['a' + d] = static_cast<std::uint8_t>(10 + d);
        table['A' + d] = static_cast<std::uint8_t>(10 + d);
    }
    table[kCtrlZ] = kEndOfData;
    return table;
}
constexpr std::array<std::uint8_t, 256> kDigitTable = makeDigitTable();

constexpr std::array<char, 512> makePairTable() {
    const char digits[] = "0123456789abcdef";
    std::array<char, 512> table{};
    for (std::size_t b = 0; b < 256; ++b) {
        table[2 * b] = digits[b >> 4];
        table[2 * b + 1] = digits[b & 0xF];
    }
    return table;
}
constexpr std::array<char, 512> kPairTable = makePairTable();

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

[[noreturn]] void failWrite(std::FILE* file, const char* name, const std::string& reason) {
    std::fclose(file);
    failTransfer("Blad zapisu", name, reason);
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
        std::uint8_t v = kDigitTable[static_cast<unsigned char>(text[run])];
        if (v >= 16) break;
        digits[run++] = v;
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
    char* p = line;
    for (int i = 0; i < count; ++i) {
        const char* pair = &kPairTable[2u * data[i]];
        p[0] = pair[0];
        p[1] = pair[1];
        p[2] = ' ';
        p += 3;
    }
    // The blank after the last pair becomes the CR of the line end.
    if (count > 0) --p;
    p[0] = '\r';
    p[1] = '\n';
    return static_cast<std::size_t>(p + 2 - line);
}

bool HexTextDecoder::feed(const std::uint8_t* data, std::size_t size) {
    if (ended_ || length_ >= capacity_) return false;
    std::int32_t length = length_;
    std::uint8_t accumulator = accumulator_;
    bool pending = pending_;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t v = kDigitTable[data[i]];
        if (v < 16) {
            accumulator = static_cast<std::uint8_t>((accumulator << 4) | v);
            if (pending) {
                out_[length++] = accumulator;
                pending = false;
                if (length >= capacity_) break;
            } else {
                pending = true;
            }
        } else if (v == kEndOfData) {
            ended_ = true;
            break;
        }
    }
    length_ = length;
    accumulator_ = accumulator;
    pending_ = pending;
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
    std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
    HexTextDecoder decoder(buffer.get(), capacity);
    std::uint8_t chunk[kChunkSize];
    while (!decoder.full()) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) break;
        if (!decoder.feed(chunk, got)) break;
    }
    if (std::ferror(file)) failRead(file, name, errnoText());
    std::fclose(file);
    if (!decoder.full() && decoder.digitLeftOver()) outText("Uwaga: Nieparzysta liczba znakow hex w pliku\n");
    length = decoder.length();
    return buffer;
}

void ScriptRunner::writeDataFile(const char* name, const std::uint8_t* data, std::int32_t count) {
    if (name == nullptr) {
        outText("Nie podano nazwy pliku lub podano ja w zlym miejscu\n");
        reportFatal(FatalBadInstruction, nullptr);
    }
    if (count < 0) count = 0;
    bool hexText = isHexTextName(name);
    // Binary mode for both forms: the CR LF of hex text is written explicitly, so the bytes on
    // disk are the same on every system.
    std::FILE* file = std::fopen(name, appendOutput ? "ab" : "wb");
    if (file == nullptr) reportFatal(FatalCannotOpen, name);

    if (!hexText) {
        if (count > 0 && std::fwrite(data, 1, static_cast<std::size_t>(count), file) != static_cast<std::size_t>(count)) {
            failWrite(file, name, errnoText());
        }
    } else {
        std::setvbuf(file, nullptr, _IOFBF, kStreamBuffer);
        char line[kHexLineCapacity];
        for (std::int32_t at = 0; at < count; at += kHexBytesPerLine) {
            int n = count - at < kHexBytesPerLine ? static_cast<int>(count - at) : kHexBytesPerLine;
            std::size_t size = formatHexLine(data + at, n, line);
            if (std::fwrite(line, 1, size, file) != size) failWrite(file, name, errnoText());
        }
    }
    // Buffered data reach the file only here; a full disk often shows up no earlier.
    if (std::fflush(file) != 0) failWrite(file, name, errnoText());
    if (std::fclose(file) != 0) failTransfer("Blad zapisu", name, errnoText());
}

}  // namespace vorn
