// The records of simulation mode, their buffer and its flushes, the response bytes, and the
// end of both files (the end marker), two-pass or live.
#include "board/protocols/SimulationRecording.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {
namespace {
constexpr std::size_t kVectorBufferSize = 1 << 16;
constexpr std::uint8_t kRecordAddress = 0x01;
constexpr std::uint8_t kRecordData = 0x02;
constexpr std::uint8_t kRecordRead = 0x03;
constexpr std::uint8_t kRecordPause = 0x0A;
constexpr std::uint8_t kRecordWait = 0x0B;
constexpr std::uint8_t kEndMarker[4] = {0xFF, 0xFF, 0xFF, 0xFF};
// After a signal, how long a live run waits for the simulation to play its last records.
constexpr int kSignalDrainMs = 5000;

void closeHandle(std::int32_t& handle) {
    if (handle < 0) return;
    int file = handle;
    handle = -1;
    platform::closeFile(file);
}
}  // namespace

SimulationRecording::SimulationRecording(std::int32_t& vectorFile, std::int32_t& responseFile,
                                         BoardProtocol* const& portSide)
    : vectorFile_(vectorFile), responseFile_(responseFile), portSide_(portSide) {}

SimulationRecording::~SimulationRecording() = default;

void SimulationRecording::restart() {
    used_ = 0;
    failed_ = false;
    closeHandle(vectorFile_);
    closeHandle(responseFile_);
    if (!buffer_) buffer_.reset(new std::uint8_t[kVectorBufferSize]);
}

// Both files named pipes: a simulation runs beside us and answers each read at once. By now
// it has opened vorn.tst (before vorn.out), so vorn's own handle of vorn.tst need not keep the
// pipe open: write-only, a simulation that has gone shows on it too. A vector pipe alone goes
// through the same transport, without answers, so its writes never wait with the end signals
// held.
void SimulationRecording::begin() {
    live_.reset();
    sent_ = 0;
    markerSent_ = 0;
    liveAnswers_ = false;
    if (!platform::isPipe(vectorFile_)) return;
    liveAnswers_ = responseFile_ >= 0 && platform::isPipe(responseFile_);
    if (liveAnswers_) {
        const bool held = platform::blockEndSignals();
        int file = vectorFile_;
        (void)platform::keepPipeWriteOnly(kVectorFileName, file);
        vectorFile_ = file;
        if (!held) platform::unblockEndSignals();
    }
    live_ = std::make_unique<LiveSimulation>(vectorFile_, liveAnswers_ ? responseFile_ : -1);
}

void SimulationRecording::flush(bool fromSignal) {
    if (live_) {
        flushLive(fromSignal);
        return;
    }
    std::size_t used = used_;
    if (used == 0 || vectorFile_ < 0) return;
    if (failed_) {
        used_ = 0;
        return;
    }
    bool written;
    if (fromSignal) {
        written = platform::writeFully(vectorFile_, buffer_.get(), used);
        used_ = 0;
    } else {
        // The end signals wait until the records are out and uncounted: a signal handler
        // flushing in the middle would otherwise see either nothing (records lost behind an
        // end marker) or everything again (records twice).
        bool held = platform::blockEndSignals();
        written = platform::writeFully(vectorFile_, buffer_.get(), used);
        used_ = 0;
        if (!held) platform::unblockEndSignals();
    }
    if (!written) {
        failed_ = true;
        if (!fromSignal) {
            std::string reason = platform::lastErrorText();
            diag::errorDetail("Blad zapisu pliku %s: %s\n", kVectorFileName, reason.c_str());
            reportFatal(FatalMessage, "Plik wektorow testowych jest niekompletny");
        }
    }
}

void SimulationRecording::appendRecord(const std::uint8_t* bytes, std::size_t length) {
    if (vectorFile_ < 0) return;
    if (used_ + length > kVectorBufferSize) flush(false);
    std::memcpy(buffer_.get() + used_, bytes, length);
    used_ = used_ + length;
}

void SimulationRecording::close(bool fromSignal) {
    if (live_) closeLive(fromSignal);
    if (vectorFile_ >= 0) {
        flush(fromSignal);
        bool written = platform::writeFully(vectorFile_, kEndMarker, sizeof kEndMarker);
        closeHandle(vectorFile_);
        if (!fromSignal && !written && !failed_) {
            failed_ = true;
            std::string reason = platform::lastErrorText();
            diag::errorDetail("Blad zapisu pliku %s: %s\n", kVectorFileName, reason.c_str());
            reportFatal(FatalMessage, "Plik wektorow testowych jest niekompletny");
        }
    }
    closeHandle(responseFile_);
}

void SimulationRecording::recordPause(std::uint8_t milliseconds) {
    const std::uint8_t record[2] = {kRecordPause, milliseconds};
    appendRecord(record, sizeof record);
}

void SimulationRecording::writeAddress(std::uint32_t address) {
    const std::uint8_t record[8] = {kRecordAddress, static_cast<std::uint8_t>(address),
                                    kRecordAddress, static_cast<std::uint8_t>(address >> 8),
                                    kRecordAddress, static_cast<std::uint8_t>(address >> 16),
                                    kRecordAddress, static_cast<std::uint8_t>(address >> 24)};
    appendRecord(record, sizeof record);
}

bool SimulationRecording::writeByte(std::uint32_t, std::uint8_t value) {
    const std::uint8_t record[2] = {kRecordData, value};
    appendRecord(record, sizeof record);
    return true;
}

std::uint8_t SimulationRecording::readByte() {
    recordReads(1);
    std::uint8_t value = 0;
    takeResponses(&value, 1);
    return value;
}

bool SimulationRecording::writeByteAt(std::uint32_t address, std::uint8_t value) {
    SimulationRecording::writeAddress(address);
    return SimulationRecording::writeByte(address, value);
}

std::uint8_t SimulationRecording::readByteAt(std::uint32_t address) {
    SimulationRecording::writeAddress(address);
    return SimulationRecording::readByte();
}

void SimulationRecording::readBlock(std::uint8_t* buffer, std::int32_t length) {
    recordReads(length);
    takeResponses(buffer, length);
}

// Block records are laid out straight in the buffer, in runs that fit what is left of it.
std::int32_t SimulationRecording::writeBlock(const std::uint8_t* data, std::int32_t length) {
    if (vectorFile_ < 0) return 0;
    std::size_t left = length > 0 ? static_cast<std::size_t>(length) : 0;
    while (left > 0) {
        if (kVectorBufferSize - used_ < 2) flush(false);
        std::size_t n = std::min(left, (kVectorBufferSize - used_) / 2);
        std::uint8_t* out = buffer_.get() + used_;
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = kRecordData;
            out[2 * i + 1] = data[i];
        }
        used_ = used_ + 2 * n;
        data += n;
        left -= n;
    }
    return 0;
}

void SimulationRecording::recordReads(std::int32_t count) {
    if (vectorFile_ < 0) return;
    std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
    while (left > 0) {
        if (used_ == kVectorBufferSize) flush(false);
        std::size_t n = std::min(left, kVectorBufferSize - used_);
        std::memset(buffer_.get() + used_, kRecordRead, n);
        used_ = used_ + n;
        left -= n;
    }
}

// The vector file has no record for these; they go to the port as the mode says (the
// link's callers keep them out of simulation).
std::uint8_t SimulationRecording::readCpldStatus() { return portSide_->readCpldStatus(); }

void SimulationRecording::setProgramLine(bool level) { portSide_->setProgramLine(level); }

// A wait record carries its own address; nothing is printed and the wait counts as met.
bool SimulationRecording::waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t,
                                     ByteReader&) {
    const std::uint8_t record[7] = {kRecordWait,
                                    static_cast<std::uint8_t>(value),
                                    static_cast<std::uint8_t>(address),
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address >> 16),
                                    static_cast<std::uint8_t>(address >> 24),
                                    mask};
    appendRecord(record, sizeof record);
    return true;
}

void SimulationRecording::takeResponses(std::uint8_t* data, std::int32_t count) {
    if (live_ && liveAnswers_) {
        // The simulation answers only what it has seen: every pending record goes first.
        flush(false);
        std::size_t got = 0;
        const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
        if (!live_->receive(data, wanted, got)) {
            std::memset(data + got, kRecordRead, wanted - got);
            char text[256];
            std::snprintf(text, sizeof text,
                          "Symulacja zakonczyla sie przed odpowiedzia na odczyt (potok %s zamkniety, brak %zu z %zu "
                          "bajtow (dec))",
                          kResponseFileName, wanted - got, wanted);
            reportFatal(FatalMessage, text);
        }
        return;
    }
    std::int32_t got = 0;
    if (responseFile_ >= 0) {
        while (got < count) {
            long n = platform::readSome(responseFile_, data + got, static_cast<std::size_t>(count - got));
            if (n <= 0) break;
            got += static_cast<std::int32_t>(n);
        }
    }
    if (got < count) {
        std::memset(data + got, kRecordRead, static_cast<std::size_t>(count - got));
        // A missing vorn.out is the first of two passes; one that runs out means the
        // simulation answered fewer reads than the script makes: the reads from here on are 3.
        if (responseFile_ >= 0 && !responseUsedUp_) {
            responseUsedUp_ = true;
            diag::quietWarning("plik odpowiedzi %s wyczerpany: ten odczyt i dalsze daja 3", kResponseFileName);
        }
    }
}

// The live form of a flush: the buffer goes out while the simulation's answers come in.
void SimulationRecording::flushLive(bool fromSignal) {
    const std::size_t used = used_;
    if (used == 0 || vectorFile_ < 0) return;
    const bool sent = live_->send(buffer_.get(), used, sent_, fromSignal);
    const int reason = errno;
    const bool held = fromSignal || platform::blockEndSignals();
    used_ = 0;
    sent_ = 0;
    if (!held) platform::unblockEndSignals();
    if (!sent && !fromSignal && !failed_) {
        failed_ = true;
        if (liveAnswers_) {
            diag::errorDetail("Symulacja zakonczyla sie przed koncem skryptu (potok %s zamkniety)\n", kResponseFileName);
        } else {
            errno = reason;
            const std::string text = platform::lastErrorText();
            diag::errorDetail("Blad zapisu pliku %s: %s\n", kVectorFileName, text.c_str());
        }
        reportFatal(FatalMessage, "Plik wektorow testowych jest niekompletny");
    }
}

// Every end of a run on a vector pipe: the pending records and the end marker go out, then a
// live simulation's last answers are taken until it closes vorn.out and so ends by itself.
// Outside a signal's handler this runs with the end signals deliverable (a handler goes on
// from where it stopped); after a signal all of it together has kSignalDrainMs. A simulation
// that has gone is not waited for.
void SimulationRecording::closeLive(bool fromSignal) {
    if (!live_) return;
    if (fromSignal) live_->endBy(kSignalDrainMs);
    bool sent = true;
    if (vectorFile_ >= 0) {
        flushLive(fromSignal);
        sent = live_->send(kEndMarker, sizeof kEndMarker, markerSent_, fromSignal);
        // Closed first: the simulation then sees the end of vorn.tst after the marker.
        const bool held = fromSignal || platform::blockEndSignals();
        closeHandle(vectorFile_);
        if (!held) platform::unblockEndSignals();
    }
    if (sent && liveAnswers_ && responseFile_ >= 0) live_->drain(fromSignal ? kSignalDrainMs : -1);
    if (fromSignal) return;
    const bool held = platform::blockEndSignals();
    if (liveAnswers_) closeHandle(responseFile_);
    live_.reset();
    if (!held) platform::unblockEndSignals();
}

}  // namespace vorn
