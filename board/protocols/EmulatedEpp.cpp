// The emulated EPP cycles: the control-register values of each strobe, the polls of the wait
// line and their bounds.
#include "board/protocols/EmulatedEpp.h"

#include "board/PortMode.h"
#include "board/PortSignals.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Progress.h"

namespace vorn {
namespace {

// A first read and this many more of the wait line per byte of an emulated transfer.
constexpr std::int32_t kEmulatedPolls = 1000000;
// The emulated data read through the library: reads of the wait line, and the pause after
// each one that finds the board still busy.
constexpr std::int32_t kDataReadPolls = 11;
constexpr std::uint32_t kDataReadPauseMs = 5;
// A read goes on after its handshake ran out, as one such miss may be; this many in a row
// (about 1.1 s of pauses) mean no board answers, and a wait of thousands of polls on one
// (an I2C step, an analyzer capture) would take hours.
constexpr std::uint32_t kUnansweredReadLimit = 20;

// Polls the wait line until the board answers; false when the bound runs out.
bool waitForBoard(PortBackend& port, std::uint32_t statusPort) {
    for (std::int32_t left = kEmulatedPolls; left >= 0; --left) {
        if ((port.read8(statusPort) & kStatusWait) == 0) return true;
    }
    return false;
}

}  // namespace

void EmulatedEpp::configure(std::int32_t mode) {
    HardwareEpp::configure(mode);
    emulatedWrites_ = hasModeBit(mode, kModeEmulatedWrites);
    emulatedReads_ = hasModeBit(mode, kModeEmulatedReads);
}

void EmulatedEpp::writeAddress(std::uint32_t address) {
    if (!emulatedWrites_) {
        HardwareEpp::writeAddress(address);
        return;
    }
    PortBackend& port = slot().get();
    const std::uint32_t base = slot().base();
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The emulated address cycle does not wait for the board.
        port.write8(base + kPortControl, kControlWriteAddress);
        port.write8(base + kPortData, static_cast<std::uint8_t>(address >> (8 * i)));
        port.write8(base + kPortControl, kControlWriteRelease);
        port.write8(base + kPortControl, kControlIdle);
    }
}

bool EmulatedEpp::writeByte(std::uint32_t address, std::uint8_t value) {
    if (!emulatedWrites_) return HardwareEpp::writeByte(address, value);
    PortBackend& port = slot().get();
    const std::uint32_t base = slot().base();
    port.write8(base + kPortControl, kControlWriteData);
    port.write8(base + kPortData, value);
    const bool answered = portInstructions() || waitForBoard(port, base + kPortStatus);
    port.write8(base + kPortControl, kControlWriteRelease);
    port.write8(base + kPortControl, kControlIdle);
    if (!answered) {
        // Bounded like the block write; with no caller to report to, a board that does not
        // answer ends the run (the cycle closed first), as the XSB handshake does: every
        // further write would wait as long again.
        diag::errorDetail("Zbyt dlugi czas zapisu przez port komunikacyjny pod adresem %X\n", address);
        boardDoesNotAnswer();
    }
    return true;
}

std::uint8_t EmulatedEpp::readByte() {
    if (!emulatedReads_) return HardwareEpp::readByte();
    PortBackend& port = slot().get();
    const std::uint32_t base = slot().base();
    port.write8(base + kPortControl, kControlIdleInput);
    (void)port.read8(base + kPortData);
    port.write8(base + kPortControl, kControlReadData);
    if (!portInstructions()) {
        // A board that never answers still gets its data register read after the last poll.
        bool answered = false;
        for (std::int32_t i = 0; i < kDataReadPolls; ++i) {
            if ((port.read8(base + kPortStatus) & kStatusWait) == 0) {
                answered = true;
                break;
            }
            if (slot().keepsTime()) platform::sleepMs(kDataReadPauseMs);
        }
        unansweredReads_ = answered ? 0 : unansweredReads_ + 1;
    }
    std::uint8_t result = port.read8(base + kPortData);
    port.write8(base + kPortControl, kControlIdleInput);
    port.write8(base + kPortControl, kControlIdle);
    if (unansweredReads_ >= kUnansweredReadLimit) {
        unansweredReads_ = 0;
        outEndOpenLine();  // a waitbit prompt may stand open
        diag::errorDetail("Zbyt dlugi czas odczytu przez port komunikacyjny: plyta nie odpowiedziala na %u kolejnych "
                          "odczytow\n",
                          static_cast<unsigned>(kUnansweredReadLimit));
        boardDoesNotAnswer();
    }
    return result;
}

bool EmulatedEpp::writeByteAt(std::uint32_t address, std::uint8_t value) {
    EmulatedEpp::writeAddress(address);
    return EmulatedEpp::writeByte(address, value);
}

std::uint8_t EmulatedEpp::readByteAt(std::uint32_t address) {
    EmulatedEpp::writeAddress(address);
    return EmulatedEpp::readByte();
}

void EmulatedEpp::readBlock(std::uint8_t* buffer, std::int32_t length) {
    if (!emulatedReads_) {
        HardwareEpp::readBlock(buffer, length);
        return;
    }
    PortBackend& port = slot().get();
    const std::uint32_t base = slot().base();
    const bool poll = !portInstructions();
    Progress progress("odczyt z plyty", static_cast<std::uint64_t>(length));
    port.write8(base + kPortControl, kControlIdleInput);
    (void)port.read8(base + kPortData);
    for (std::int32_t i = 0; i < length; ++i) {
        if ((i & 0xFF) == 0) progress.update(static_cast<std::uint64_t>(i));
        port.write8(base + kPortControl, kControlReadData);
        if (poll && !waitForBoard(port, base + kPortStatus)) {
            // The control register stays at the data strobe and the rest of the buffer as it was.
            diag::warning("Zbyt dlugi czas odczytu przez port komunikacyjny podczas odczytu %d danej\n", i);
            return;
        }
        buffer[i] = port.read8(base + kPortData);
        port.write8(base + kPortControl, kControlIdleInput);
    }
    port.write8(base + kPortControl, kControlIdle);
}

std::int32_t EmulatedEpp::writeBlock(const std::uint8_t* buffer, std::int32_t length) {
    if (!emulatedWrites_) return HardwareEpp::writeBlock(buffer, length);
    PortBackend& port = slot().get();
    const std::uint32_t base = slot().base();
    const bool poll = !portInstructions();
    Progress progress("zapis do plyty", static_cast<std::uint64_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        if ((i & 0xFF) == 0) progress.update(static_cast<std::uint64_t>(i));
        port.write8(base + kPortControl, kControlWriteData);
        // The control register stays at the write strobe; the caller reports the position.
        if (poll && !waitForBoard(port, base + kPortStatus)) return i + 1;
        port.write8(base + kPortData, buffer[i]);
        port.write8(base + kPortControl, kControlWriteRelease);
    }
    port.write8(base + kPortControl, kControlIdle);
    return 0;
}

std::uint8_t EmulatedEpp::readCpldStatus() {
    if (!emulatedReads_) return HardwareEpp::readCpldStatus();
    PortBackend& port = slot().get();
    const std::uint32_t base = slot().base();
    port.write8(base + kPortControl, kControlIdleInput);
    (void)port.read8(base + kPortData);
    port.write8(base + kPortControl, kControlReadAddress);
    std::uint8_t result = port.read8(base + kPortData);
    port.write8(base + kPortControl, kControlIdleInput);
    port.write8(base + kPortControl, kControlIdle);
    return result;
}

}  // namespace vorn
