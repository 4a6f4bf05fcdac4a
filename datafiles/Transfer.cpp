// The buffers of transfers and the messages of failed ones, all ending through reportFatal.
#include "datafiles/Transfer.h"

#include <new>

#include "platform/Platform.h"
#include "report/Fatal.h"

namespace vorn {

// Gives, for what "Blad odczytu", name "a.bin" and reason "X", the message "Blad odczytu pliku
// a.bin: X".
[[noreturn]] void failTransfer(const char* what, const char* name, const std::string& reason) {
    std::string text = std::string(what) + " pliku " + name + ": " + reason;
    reportFatal(FatalMessage, text.c_str());
}

std::string errnoText() { return platform::lastErrorText(); }

// reason must be complete before the call: fclose may change errno, so errnoText() called after it
// could name the wrong error.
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
    // Two 20-character numbers and the fixed words make 94 characters, 95 with the terminator, so
    // text holds any pair of values.
    std::snprintf(text, sizeof text, "odczytano %lld z %lld bajtow, plik zmienil sie podczas odczytu",
                  static_cast<long long>(got), static_cast<long long>(wanted));
    return text;
}

std::unique_ptr<std::uint8_t[]> allocatePiece(std::FILE* file, std::size_t size) {
    std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[size]);
    if (!piece) {
        // reportFatal does not return, so the file is closed first; on success it stays open for
        // the caller.
        std::fclose(file);
        reportFatal(FatalOutOfMemory, nullptr);
    }
    return piece;
}

}  // namespace vorn
