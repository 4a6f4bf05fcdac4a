// The two copies between the forms: binary read in pieces and written as hex-text lines; hex
// text decoded piece by piece into a window, written out after each piece. (A helper thread
// writing one window while the next was decoded saved no wall time and cost processor time.)
#include "datafiles/FileCopy.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "datafiles/DataFileReader.h"
#include "datafiles/DataFileWriter.h"
#include "platform/Platform.h"
#include "report/Progress.h"

namespace vorn::datafiles {
namespace {

// Binary input is taken in pieces of this size (a whole number of hex-text lines).
constexpr std::size_t kCopyPiece = 4096 * kHexBytesPerLine;

}  // namespace

bool copyBinaryIntoHexText(const char* source, const char* destination, bool append) {
    // Appending keeps the whole-file way: the source is read before the destination opens, even
    // where the two names reach one file.
    if (source == nullptr || destination == nullptr || append || isHexTextName(source) ||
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

// The decoded bytes of each piece into the destination.
struct WindowIntoFile {
    HexTextDecoder& decoder;
    DataFileWriter& writer;
    std::uint8_t* window;
};

void writeWindow(void* context) {
    WindowIntoFile& w = *static_cast<WindowIntoFile*>(context);
    w.writer.write(w.window, w.decoder.windowed());
    w.decoder.emptyWindow(w.window);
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
    std::unique_ptr<std::uint8_t[]> window = allocatePiece(file, kWindow);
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
    std::setvbuf(file, nullptr, _IONBF, 0);
    HexTextDecoder decoder(window.get(), kWindow, static_cast<std::int32_t>(size / 2));
    {
        Progress progress((std::string("odczyt pliku ") + source).c_str(), static_cast<std::uint64_t>(size));
        WindowIntoFile into{decoder, writer, window.get()};
        HexTextRead read{file, decoder, progress, piece.get(), writeWindow, &into};
        if (!read.run()) {
            writer.discard();
            failRead(file, source, errnoText());
        }
        std::fclose(file);
        warnOfLeftOverDigit(decoder);
    }
    writer.finish();
    return true;
}

}  // namespace vorn::datafiles
