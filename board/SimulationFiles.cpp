// Simulation mode: the vector file vorn.tst (records of every bus operation, written through
// a buffer) and the response file vorn.out (the bytes that reads return).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "board/BoardLink.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {
namespace {
constexpr std::size_t kVectorBufferSize = 1 << 16;
constexpr const char* kVectorName = "vorn.tst";
constexpr const char* kResponseName = "vorn.out";
constexpr std::uint8_t kRecordAddress = 0x01;
constexpr std::uint8_t kRecordData = 0x02;
constexpr std::uint8_t kRecordRead = 0x03;
constexpr std::uint8_t kRecordPause = 0x0A;
constexpr std::uint8_t kRecordWait = 0x0B;
// After a signal, how long a live run waits for the simulation to play its last records.
constexpr int kSignalDrainMs = 5000;
}  // namespace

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
    if (live_ && !live_->gone() && vectorFile >= 0) return;
    // A second vhdlsim starts the files afresh: the handles of the first opening are closed
    // without anything more written to them, and their buffered records are given up.
    vectorUsed_ = 0;
    vectorFailed_ = false;
    if (vectorFile >= 0) {
        int file = vectorFile;
        vectorFile = -1;
        platform::closeFile(file);
    }
    if (responseFile >= 0) {
        int file = responseFile;
        responseFile = -1;
        platform::closeFile(file);
    }
    if (!vectorBuffer_) vectorBuffer_.reset(new std::uint8_t[kVectorBufferSize]);
    bool inUse = false;
    // An end signal between emptying the file and noting its handle would leave it without
    // its end marker; it waits until the handle is in place.
    const bool held = platform::blockEndSignals();
    vectorFile = platform::openVectorFile(kVectorName, inUse);
    if (!held) platform::unblockEndSignals();
    if (vectorFile < 0) {
        if (inUse) {
            std::string text = std::string("Plik ") + kVectorName + " w folderze " + currentFolder() +
                               " jest uzywany przez inne uruchomienie symulacji";
            reportFatal(FatalMessage, text.c_str());
        }
        reportFatal(FatalCannotOpen, kVectorName);
    }
    int response = -1;
    switch (platform::openResponseFile(kResponseName, responseWriterWaitMs, response)) {
        case platform::ResponseOpen::Opened:
            responseFile = response;
            break;
        case platform::ResponseOpen::Missing:
            break;
        case platform::ResponseOpen::NoWriter: {
            char text[512];
            std::snprintf(text, sizeof text, "Nikt nie pisze do potoku %s w folderze %s (czekano %u ms)", kResponseName,
                          currentFolder().c_str(), static_cast<unsigned>(responseWriterWaitMs));
            reportFatal(FatalMessage, text);
        }
        case platform::ResponseOpen::Unreadable: {
            std::string text = std::string("Nie mozna czytac pliku ") + kResponseName + ": " + platform::lastErrorText();
            reportFatal(FatalMessage, text.c_str());
        }
    }
    // Both files named pipes: a simulation runs beside us and answers each read at once.
    live_.reset();
    vectorSent_ = 0;
    if (responseFile >= 0 && platform::isPipe(vectorFile) && platform::isPipe(responseFile)) {
        live_ = std::make_unique<LiveSimulation>(vectorFile, responseFile);
    }
}

void BoardLink::flushVector(bool fromSignal) {
    if (live_) {
        flushLive(fromSignal);
        return;
    }
    std::size_t used = vectorUsed_;
    if (used == 0 || vectorFile < 0) return;
    if (vectorFailed_) {
        vectorUsed_ = 0;
        return;
    }
    bool written;
    if (fromSignal) {
        written = platform::writeFully(vectorFile, vectorBuffer_.get(), used);
        vectorUsed_ = 0;
    } else {
        // The end signals wait until the records are out and uncounted: a signal handler
        // flushing in the middle would otherwise see either nothing (records lost behind an
        // end marker) or everything again (records twice).
        bool held = platform::blockEndSignals();
        written = platform::writeFully(vectorFile, vectorBuffer_.get(), used);
        vectorUsed_ = 0;
        if (!held) platform::unblockEndSignals();
    }
    if (!written) {
        vectorFailed_ = true;
        if (!fromSignal) {
            std::string reason = platform::lastErrorText();
            diag::errorDetail("Blad zapisu pliku %s: %s\n", kVectorName, reason.c_str());
            reportFatal(FatalMessage, "Plik wektorow testowych jest niekompletny");
        }
    }
}

void BoardLink::appendRecord(const std::uint8_t* bytes, std::size_t length) {
    if (vectorFile < 0) return;
    if (vectorUsed_ + length > kVectorBufferSize) flushVector(false);
    std::memcpy(vectorBuffer_.get() + vectorUsed_, bytes, length);
    vectorUsed_ = vectorUsed_ + length;
}

void BoardLink::closeSimulationFiles(bool fromSignal) {
    if (live_) closeLive(fromSignal);
    if (vectorFile >= 0) {
        flushVector(fromSignal);
        static const std::uint8_t endMarker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        bool written = platform::writeFully(vectorFile, endMarker, sizeof endMarker);
        int file = vectorFile;
        vectorFile = -1;
        platform::closeFile(file);
        if (!fromSignal && !written && !vectorFailed_) {
            vectorFailed_ = true;
            std::string reason = platform::lastErrorText();
            diag::errorDetail("Blad zapisu pliku %s: %s\n", kVectorName, reason.c_str());
            reportFatal(FatalMessage, "Plik wektorow testowych jest niekompletny");
        }
    }
    if (responseFile >= 0) {
        int file = responseFile;
        responseFile = -1;
        platform::closeFile(file);
    }
}

void BoardLink::recordSleep(std::int32_t milliseconds) {
    std::uint32_t value = static_cast<std::uint32_t>(milliseconds);
    if (value > 255u) {
        outText("\tCzas uspienia wiekszy niz 255, ustawiono czas 255ms\n");
        value = 255u;
    }
    const std::uint8_t record[2] = {kRecordPause, static_cast<std::uint8_t>(value)};
    appendRecord(record, sizeof record);
}

void BoardLink::recordAddress(std::uint32_t address) {
    const std::uint8_t record[8] = {kRecordAddress, static_cast<std::uint8_t>(address),
                                    kRecordAddress, static_cast<std::uint8_t>(address >> 8),
                                    kRecordAddress, static_cast<std::uint8_t>(address >> 16),
                                    kRecordAddress, static_cast<std::uint8_t>(address >> 24)};
    appendRecord(record, sizeof record);
}

void BoardLink::recordData(std::uint8_t value) {
    const std::uint8_t record[2] = {kRecordData, value};
    appendRecord(record, sizeof record);
}

// Block records are laid out straight in the vector buffer, in runs that fit what is left of it.
void BoardLink::recordDataBlock(const std::uint8_t* data, std::int32_t length) {
    if (vectorFile < 0) return;
    std::size_t left = length > 0 ? static_cast<std::size_t>(length) : 0;
    while (left > 0) {
        if (kVectorBufferSize - vectorUsed_ < 2) flushVector(false);
        std::size_t n = std::min(left, (kVectorBufferSize - vectorUsed_) / 2);
        std::uint8_t* out = vectorBuffer_.get() + vectorUsed_;
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = kRecordData;
            out[2 * i + 1] = data[i];
        }
        vectorUsed_ = vectorUsed_ + 2 * n;
        data += n;
        left -= n;
    }
}

void BoardLink::recordReads(std::int32_t count) {
    if (vectorFile < 0) return;
    std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
    while (left > 0) {
        if (vectorUsed_ == kVectorBufferSize) flushVector(false);
        std::size_t n = std::min(left, kVectorBufferSize - vectorUsed_);
        std::memset(vectorBuffer_.get() + vectorUsed_, kRecordRead, n);
        vectorUsed_ = vectorUsed_ + n;
        left -= n;
    }
}

void BoardLink::recordWait(int value, std::uint32_t address, std::uint8_t mask) {
    const std::uint8_t record[7] = {kRecordWait,
                                    static_cast<std::uint8_t>(value),
                                    static_cast<std::uint8_t>(address),
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address >> 16),
                                    static_cast<std::uint8_t>(address >> 24),
                                    mask};
    appendRecord(record, sizeof record);
}

void BoardLink::takeResponses(std::uint8_t* data, std::int32_t count) {
    if (live_) {
        // The simulation answers only what it has seen: every pending record goes first.
        flushVector(false);
        std::size_t got = 0;
        const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
        if (!live_->receive(data, wanted, got)) {
            std::memset(data + got, kRecordRead, wanted - got);
            char text[256];
            std::snprintf(text, sizeof text,
                          "Symulacja zakonczyla sie przed odpowiedzia na odczyt (potok %s zamkniety, brak %zu z %zu "
                          "bajtow (dec))",
                          kResponseName, wanted - got, wanted);
            reportFatal(FatalMessage, text);
        }
        return;
    }
    std::int32_t got = 0;
    if (responseFile >= 0) {
        while (got < count) {
            long n = platform::readSome(responseFile, data + got, static_cast<std::size_t>(count - got));
            if (n <= 0) break;
            got += static_cast<std::int32_t>(n);
        }
    }
    if (got < count) std::memset(data + got, kRecordRead, static_cast<std::size_t>(count - got));
}

// The live form of a flush: the buffer goes out while the simulation's answers come in.
void BoardLink::flushLive(bool fromSignal) {
    const std::size_t used = vectorUsed_;
    if (used == 0 || vectorFile < 0) return;
    const bool sent = live_->send(vectorBuffer_.get(), used, vectorSent_, fromSignal);
    const bool held = fromSignal || platform::blockEndSignals();
    vectorUsed_ = 0;
    vectorSent_ = 0;
    if (!held) platform::unblockEndSignals();
    if (!sent && !fromSignal && !vectorFailed_) {
        vectorFailed_ = true;
        diag::errorDetail("Symulacja zakonczyla sie przed koncem skryptu (potok %s zamkniety)\n", kResponseName);
        reportFatal(FatalMessage, "Plik wektorow testowych jest niekompletny");
    }
}

// Every end of a live run: the pending records and the end marker go out, then the
// simulation's last answers are taken until it closes vorn.out and so ends by itself. After
// a signal that wait is bounded; a simulation that has gone is not waited for.
void BoardLink::closeLive(bool fromSignal) {
    if (vectorFile < 0) return;
    flushLive(fromSignal);
    static const std::uint8_t endMarker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    volatile std::size_t markerSent = 0;
    const bool sent = live_->send(endMarker, sizeof endMarker, markerSent, fromSignal);
    // Closed first: the simulation then sees the end of vorn.tst after the marker.
    int file = vectorFile;
    vectorFile = -1;
    platform::closeFile(file);
    if (sent) live_->drain(fromSignal ? kSignalDrainMs : -1);
    if (responseFile >= 0) {
        file = responseFile;
        responseFile = -1;
        platform::closeFile(file);
    }
    if (!fromSignal) live_.reset();
}

}  // namespace vorn
