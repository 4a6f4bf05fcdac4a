// Reading data files: binary by one read of what is wanted, hex text through the decoder in
// pieces read into one buffer. Every failure ends the run; a file
// is never reported as read when a transfer after its opening failed or came up short.
#include "datafiles/DataFileReader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "report/Progress.h"

namespace vorn::datafiles {
namespace {

// The largest file a whole-file read takes: its length must fit the signed 32-bit count.
constexpr std::int64_t kMaxWholeFile = 0x7FFFFFFF;
// A source that is a named pipe waits this long for a process that writes to it, as vorn.out does.
std::uint32_t sourceWriterWaitMs = 10000;
// A stream source is taken in pieces of this size.
constexpr std::size_t kStreamPiece = 1 << 16;

[[noreturn]] void refuseTooLarge(const char* name, const std::string& size) {
    std::string message = std::string("Plik ") + name + " jest za duzy: " + size + " bajtow (dec), najwiecej 7FFFFFFF [hex]";
    reportFatal(FatalMessage, message.c_str());
}

// A source without a size to go by (a pipe, a device, a file of /proc) is taken to its end,
// at most limit bytes (beyond: too large when whole), into a temporary file that is then read
// as any file is.
std::FILE* takeStream(std::FILE* source, const char* name, std::uint64_t limit, bool whole, std::int64_t& size) {
    std::FILE* copy = platform::openScratchFile();
    if (copy == nullptr) failRead(source, name, errnoText());
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kStreamPiece]);
    if (!piece) {
        std::fclose(copy);
        std::fclose(source);
        reportFatal(FatalOutOfMemory, nullptr);
    }
    std::uint64_t taken = 0;
    const std::uint64_t most = whole ? limit + 1 : limit;
    while (taken < most) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamPiece, most - taken));
        const std::size_t got = std::fread(piece.get(), 1, want, source);
        if (got == 0) break;
        if (std::fwrite(piece.get(), 1, got, copy) != got) {
            const std::string reason = errnoText();
            std::fclose(copy);
            failRead(source, name, reason);
        }
        taken += got;
    }
    if (std::ferror(source)) {
        const std::string reason = errnoText();
        std::fclose(copy);
        failRead(source, name, reason);
    }
    std::fclose(source);
    if (whole && taken > limit) {
        std::fclose(copy);
        refuseTooLarge(name, "ponad " + std::to_string(limit));
    }
    if (std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
        const std::string reason = errnoText();
        std::fclose(copy);
        failTransfer("Blad odczytu", name, reason);
    }
    size = static_cast<std::int64_t>(taken);
    return copy;
}

}  // namespace

void setSourceWriterWaitForTest(std::uint32_t ms) { sourceWriterWaitMs = ms; }

std::FILE* openDataFile(const char* name, bool whole, std::int64_t& size, std::int64_t wanted) {
    // Both forms are opened in binary mode: hex text is read the same on every system, with
    // its line ends skipped like any separator and Ctrl-Z ending the data as a text read would.
    std::FILE* file = nullptr;
    bool stream = false;
    switch (platform::openDataSource(name, sourceWriterWaitMs, file, stream)) {
        case platform::SourceOpen::Opened:
            break;
        case platform::SourceOpen::NoWriter: {
            char text[512];
            std::snprintf(text, sizeof text, "Nikt nie pisze do potoku %s (czekano %u ms)", name,
                          static_cast<unsigned>(sourceWriterWaitMs));
            reportFatal(FatalMessage, text);
        }
        case platform::SourceOpen::Failed:
            reportFatal(FatalCannotOpen, name);
    }
    if (stream) {
        const std::uint64_t limit = wanted > 0 ? static_cast<std::uint64_t>(wanted) : kMaxWholeFile;
        return takeStream(file, name, limit, whole, size);
    }
    size = platform::fileSize(file);
    if (size < 0) failRead(file, name, errnoText());
    if (whole && size > kMaxWholeFile) {
        std::fclose(file);
        refuseTooLarge(name, std::to_string(size));
    }
    return file;
}

namespace {

void (*pieceReadHook)(void*) = nullptr;
void* pieceReadHookContext = nullptr;

}  // namespace

void setPieceReadHookForTest(void (*hook)(void*), void* context) {
    pieceReadHook = hook;
    pieceReadHookContext = context;
}

bool HexTextRead::run() {
    std::uint64_t done = 0;
    for (bool more = true; more;) {
        const std::size_t got = std::fread(buffer, 1, kHexPiece, file);
        if (got == 0) break;
        more = decoder.feed(buffer, got);
        if (take != nullptr) take(takeContext);
        if (pieceReadHook != nullptr) pieceReadHook(pieceReadHookContext);
        done += got;
        progress.update(done);
    }
    return std::ferror(file) == 0;
}

void warnOfLeftOverDigit(const HexTextDecoder& decoder) {
    if (!decoder.full() && decoder.digitLeftOver()) diag::warning("Uwaga: Nieparzysta liczba znakow hex w pliku\n");
}

DataBuffer readDataFile(const char* name, std::int32_t& length) {
    if (name == nullptr) reportFatal(FatalBadInstruction, nullptr);
    if (length > kMaxRequestedLength) {
        out("Rozmiar do odczytu: %X [hex] > 2MB\n", static_cast<std::uint32_t>(length));
        reportFatal(FatalBadInstruction, nullptr);
    }
    const bool whole = length <= 0;
    std::int64_t size = 0;
    std::FILE* file = openDataFile(name, whole, size, isHexTextName(name) ? -1 : length);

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
    HexTextRead read{file, decoder, progress, piece.get()};
    if (!read.run()) failRead(file, name, errnoText());
    std::fclose(file);
    warnOfLeftOverDigit(decoder);
    length = decoder.length();
    return buffer;
}

}  // namespace vorn::datafiles
