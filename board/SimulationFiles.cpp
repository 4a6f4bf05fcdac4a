// Simulation mode's start: vorn.tst and vorn.out opened in the current folder for the
// recording protocol (which writes and closes them), and the sleep record's cap.
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/BoardLink.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Fatal.h"

namespace vorn {
namespace {
std::string currentFolder() {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    return error ? std::string(".") : folder;
}
}  // namespace

void BoardLink::startSimulation() {
    simulating = 1;
    // A running simulation cannot start over: a second vhdlsim goes on with the same link.
    if (recording_.runsLive()) return;
    recording_.restart();
    bool inUse = false;
    // An end signal between emptying the file and noting its handle would leave it without
    // its end marker; it waits until the handle is in place.
    const bool held = platform::blockEndSignals();
    vectorFile = platform::openVectorFile(kVectorFileName, inUse);
    if (!held) platform::unblockEndSignals();
    if (vectorFile < 0) {
        if (inUse) {
            std::string text = std::string("Plik ") + kVectorFileName + " w folderze " + currentFolder() +
                               " jest uzywany przez inne uruchomienie symulacji";
            reportFatal(FatalMessage, text.c_str());
        }
        reportFatal(FatalCannotOpen, kVectorFileName);
    }
    int response = -1;
    switch (platform::openResponseFile(kResponseFileName, responseWriterWaitMs, response)) {
        case platform::ResponseOpen::Opened:
            responseFile = response;
            break;
        case platform::ResponseOpen::Missing:
            break;
        case platform::ResponseOpen::NoWriter: {
            char text[512];
            std::snprintf(text, sizeof text, "Nikt nie pisze do potoku %s w folderze %s (czekano %u ms)",
                          kResponseFileName, currentFolder().c_str(), static_cast<unsigned>(responseWriterWaitMs));
            reportFatal(FatalMessage, text);
        }
        case platform::ResponseOpen::Unreadable: {
            std::string text = std::string("Nie mozna czytac pliku ") + kResponseFileName + ": " + platform::lastErrorText();
            reportFatal(FatalMessage, text.c_str());
        }
    }
    // Both files named pipes: a simulation runs beside us and answers each read at once.
    recording_.begin();
}

void BoardLink::recordSleep(std::int32_t milliseconds) {
    std::uint32_t value = static_cast<std::uint32_t>(milliseconds);
    if (value > 255u) {
        outText("\tCzas uspienia wiekszy niz 255, ustawiono czas 255ms\n");
        value = 255u;
    }
    recording_.recordPause(static_cast<std::uint8_t>(value));
}

}  // namespace vorn
