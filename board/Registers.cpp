// Single-register operations of the board link: the port's status and control registers, the
// board's CPLD status byte, one data byte at the current address, the XSB busy handshake,
// board detection (quiet and for `ver`) and the FPGA PROGRAM line. None of them looks at
// simulation mode except detectBoard; their callers keep them out of it.
#include <cstdint>
#include <cstdio>

#include "board/BoardLink.h"
#include "board/PortSignals.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {
namespace {

// The XSB status sequence (step index in bits 7-4) and data-read sequence.
constexpr std::uint8_t kXsbStatusCommands[4] = {0x0F, 0x15, 0x27, 0x35};
constexpr std::uint8_t kXsbReadCommands[4] = {0x0E, 0x04, 0x06, 0x04};

// A first read and this many more before the XSB busy handshake gives up.
constexpr std::int32_t kNibblePolls = 10000;
// The emulated data read through the library: reads of the wait line, and the pause after
// each one that finds the board still busy.
constexpr std::int32_t kDataReadPolls = 11;
constexpr std::uint32_t kDataReadPauseMs = 5;
// A read goes on after its handshake ran out, as one such miss may be; this many in a row
// (about 1.1 s of pauses) mean no board answers, and a wait of thousands of polls on one
// (an I2C step, an analyzer capture) would take hours.
constexpr std::uint32_t kUnansweredReadLimit = 20;

std::uint8_t xsbReply(std::uint8_t status) { return static_cast<std::uint8_t>((status >> 4) & 0x03u); }

}  // namespace

std::uint8_t BoardLink::readStatusPort() { return eppPort().read8(portBase() + kPortStatus); }

void BoardLink::writeControlPort(std::uint8_t value) { eppPort().write8(portBase() + kPortControl, value); }

std::uint8_t BoardLink::readCpldStatus() {
    const std::uint32_t base = portBase();
    if (portMode >= 16) {
        // No busy wait here: the status sequence is answered at once.
        PortBackend& port = libraryPort();
        std::uint32_t result = 0;
        for (std::uint32_t step = 0; step < 4; ++step) {
            port.write8(base + kPortData, kXsbStatusCommands[step]);
            result |= static_cast<std::uint32_t>(xsbReply(port.read8(base + kPortStatus))) << (2 * step);
        }
        return static_cast<std::uint8_t>(result);
    }
    PortBackend& port = eppPort();
    if ((portMode & 2) != 0) {
        port.write8(base + kPortControl, kControlIdleInput);
        (void)port.read8(base + kPortData);
        port.write8(base + kPortControl, kControlReadAddress);
        std::uint8_t result = port.read8(base + kPortData);
        port.write8(base + kPortControl, kControlIdleInput);
        port.write8(base + kPortControl, kControlIdle);
        return result;
    }
    return port.read8(base + kPortEppAddress);
}

std::uint8_t BoardLink::readData() {
    const std::uint32_t base = portBase();
    if (portMode >= 16) {
        PortBackend& port = libraryPort();
        std::uint32_t result = 0;
        for (std::uint32_t step = 0; step < 4; ++step) {
            port.write8(base + kPortData, kXsbReadCommands[step]);
            result |= static_cast<std::uint32_t>(waitNibbleReply()) << (2 * step);
        }
        return static_cast<std::uint8_t>(result);
    }
    if ((portMode & 2) == 0) return eppPort().read8(base + kPortEppData);

    const bool poll = (portMode & 8) == 0;
    PortBackend& port = eppPort();
    port.write8(base + kPortControl, kControlIdleInput);
    (void)port.read8(base + kPortData);
    port.write8(base + kPortControl, kControlReadData);
    if (poll) {
        // A board that never answers still gets its data register read after the last poll.
        bool answered = false;
        for (std::int32_t i = 0; i < kDataReadPolls; ++i) {
            if ((port.read8(base + kPortStatus) & kStatusWait) == 0) {
                answered = true;
                break;
            }
            platform::sleepMs(kDataReadPauseMs);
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

void BoardLink::boardDoesNotAnswer() {
    reportFatal(FatalMessage, "Urzadzenie niegotowe przez zbyt dlugi czas lub brak urzadzenia pod wskazanym adresem");
}

std::uint8_t BoardLink::waitNibbleReply() {
    PortBackend& port = libraryPort();
    const std::uint32_t statusPort = portBase() + kPortStatus;
    for (std::int32_t left = kNibblePolls; left >= 0; --left) {
        std::uint8_t status = port.read8(statusPort);
        if ((status & kStatusXsbBusy) == 0) return xsbReply(status);
    }
    boardDoesNotAnswer();
}

bool BoardLink::detectBoard(bool verbose) {
    if (simulating != 0) return true;
    detectPending = false;

    std::uint8_t cpld = 0;
    std::uint8_t status = 0;
    bool xsv = false;
    // Mode 0 means hardware EPP; a port without it gets a second try with emulated cycles.
    for (int attempt = 0; attempt < 2; ++attempt) {
        writeControlPort(kControlIdle);
        cpld = readCpldStatus();
        status = readStatusPort();
        if ((cpld & 0xCCu) == 0x88u) {
            xsv = true;
            break;
        }
        if (portMode != 0) break;
        portMode = 3;
    }

    if (xsv) {
        if (verbose) {
            if ((status & kStatusTimeout) != 0 && portMode == 0) {
                diag::warning("\t Ostrzezenie: Blad timeout'u podczas pracy w trybie EPP\n");
            }
            if (portMode == 3) outText("  Plyta pracuje w trybie software'owej emulacji standardu EPP\n");
            outText((cpld & 0x20u) != 0 ? "\tXSV300" : "\tXSV800");
            out(" Wersja: '%d', Done '%d', InitN '%d', eppmode '%d'\n", (cpld >> 4) & 1, (cpld >> 1) & 1, cpld & 1,
                portMode);
        }
        return true;
    }

    // The XSB answers its status sequence through the library whatever bit 3 says; a busy
    // board is no XSB.
    PortBackend& port = libraryPort();
    const std::uint32_t base = portBase();
    bool answered = true;
    std::uint32_t x = 0;
    for (std::uint8_t command : kXsbStatusCommands) {
        port.write8(base + kPortData, command);
        std::uint8_t s = port.read8(base + kPortStatus);
        if ((s & kStatusXsbBusy) != 0) {
            answered = false;
            break;
        }
        x = (x >> 2) | (static_cast<std::uint32_t>(xsbReply(s)) << 6);
    }
    if (answered && (x & 0xC8u) == 0x80u) {
        if (verbose) {
            out("Plyta XSB wykryta, Ver= %d. Progn= %d, InitN= %d, Done= %d\n", static_cast<int>((x >> 4) & 3u),
                static_cast<int>((x >> 2) & 1u), static_cast<int>((x >> 1) & 1u), static_cast<int>(x & 1u));
        }
        if (portMode < 16) portMode = 16;
        return true;
    }

    char message[160];
    std::snprintf(message, sizeof message,
                  "Blad. Plyta nie jest podlaczona, uklad CPLD jest zle zaprogramowany,\n\tlub uklad FPGA nie ma "
                  "interface'u EPP\n\tSygnal ~Wait= %d, Done= %d\n",
                  (status & kStatusWait) != 0 ? 0 : 1, (status >> 4) & 1);
    // ver ends the run on it; the quiet detection of a first access goes on after it.
    if (verbose) {
        diag::errorDetail("%s", message);
    } else {
        diag::warning("%s", message);
    }
    return false;
}

void BoardLink::setProgramPin(bool level) {
    if (detectPending) (void)detectBoard(false);
    if (portMode < 16) {
        // On XSV boards the PROGRAM line follows nInit.
        writeControlPort(level ? kControlIdle : kControlProgramLow);
        return;
    }
    PortBackend& port = libraryPort();
    const std::uint32_t base = portBase();
    const std::uint8_t b = level ? 0x9F : 0x1F;
    const std::uint8_t sequence[7] = {b,
                                      b,
                                      static_cast<std::uint8_t>(b ^ 2u),
                                      b,
                                      static_cast<std::uint8_t>(b ^ 2u),
                                      static_cast<std::uint8_t>(b & 0xF7u),
                                      static_cast<std::uint8_t>((b & 0xF7u) ^ 2u)};
    for (std::uint8_t byte : sequence) port.write8(base + kPortData, byte);
    std::uint8_t status = port.read8(base + kPortStatus);
    if ((((status >> 4) & 1u) != 0) != level) diag::warning("ProgramN pin does not change as desired\n");
}

void BoardLink::verCommand() {
    outText("\tVer\n");
    if (!detectBoard(true)) reportFatal(FatalMessage, nullptr);
}

}  // namespace vorn
