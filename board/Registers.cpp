// Single-register operations of the board link: the port's status and control registers, the
// board's CPLD status byte, one data byte at the current address, board detection (quiet and
// for `ver`) and the FPGA PROGRAM line. The CPLD status, the data byte and the PROGRAM line
// go to the protocol of the port mode; none of them looks at simulation mode except
// detectBoard; their callers keep them out of it.
#include <cstdint>
#include <cstdio>

#include "board/BoardLink.h"
#include "board/PortSignals.h"
#include "board/model/ModelOptions.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {

std::uint8_t BoardLink::readStatusPort() { return eppPort().read8(portBase() + kPortStatus); }

void BoardLink::writeControlPort(std::uint8_t value) { eppPort().write8(portBase() + kPortControl, value); }

// Chips clear the flag on the read that shows it, on a 1 or a 0 written to it, or on a second
// read; the sequence after a set flag does all of these in an order none of them minds.
void BoardLink::clearEppTimeout() {
    PortBackend& port = eppPort();
    const std::uint32_t status = portBase() + kPortStatus;
    std::uint8_t s = port.read8(status);
    if ((s & kStatusTimeout) == 0 || !port.ownsRegisters()) return;
    s = port.read8(status);
    port.write8(status, static_cast<std::uint8_t>(s | kStatusTimeout));
    port.write8(status, static_cast<std::uint8_t>(s & ~kStatusTimeout));
    s = port.read8(status);
    if ((s & kStatusTimeout) == 0) return;
    char message[256];
    const bool instructions = hasModeBit(portMode, kModePortInstructions) && !isModelSpec(portSettings.spec);
    std::snprintf(message, sizeof message,
                  "Flaga timeout'u EPP portu %s (adres %X) nie daje sie skasowac (status %02X): port nie wykona "
                  "dalszych cykli EPP",
                  instructions ? "instrukcji procesora" : portSettings.spec.c_str(), portBase(),
                  static_cast<unsigned>(s));
    reportFatal(FatalMessage, message);
}

std::uint8_t BoardLink::readCpldStatus() { return portProtocol().readCpldStatus(); }

std::uint8_t BoardLink::readData() { return portProtocol().readByte(); }

bool BoardLink::detectBoard(bool verbose) {
    if (simulating != 0) return true;
    detectPending = false;

    std::uint8_t cpld = 0;
    std::uint8_t status = 0;
    bool xsv = false;
    // Hardware EPP first; a port without it gets a second try with emulated cycles.
    for (int attempt = 0; attempt < 2; ++attempt) {
        writeControlPort(kControlIdle);
        cpld = readCpldStatus();
        status = readStatusPort();
        if ((cpld & 0xCCu) == 0x88u) {
            xsv = true;
            break;
        }
        if (portMode != kModeHardwareEpp) break;
        portMode = kModeInitial;
    }

    if (xsv) {
        if (verbose) {
            if ((status & kStatusTimeout) != 0 && portMode == kModeHardwareEpp) {
                diag::warning("\t Ostrzezenie: Blad timeout'u podczas pracy w trybie EPP\n");
            }
            if (portMode == kModeInitial) outText("  Plyta pracuje w trybie software'owej emulacji standardu EPP\n");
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
        if (!isXsbMode(portMode)) portMode = kModeXsb;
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
    portProtocol().setProgramLine(level);
}

void BoardLink::verCommand() {
    outText("\tVer\n");
    if (!detectBoard(true)) reportFatal(FatalMessage, nullptr);
}

}  // namespace vorn
