// Address, data and block transfers of the board link, and the register-bit wait with its
// `waitbit` command. Each transfer decides in one order: simulation (records and response
// bytes), the XSB nibble protocol, port instructions or the library (bit 3), the emulation
// bit of its direction, 32-bit blocks (bit 2).
#include <cstdint>

#include "board/BoardLink.h"
#include "board/PortSignals.h"
#include "report/Console.h"
#include "report/Progress.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "report/Format.h"

namespace vorn {
namespace {

// A first read and this many more of the wait line per byte of an emulated transfer.
constexpr std::int32_t kEmulatedPolls = 1000000;

constexpr std::int32_t kDefaultWaitPolls = 2147483647;
constexpr std::int32_t kProgressEvery = 4096;

// Polls the wait line until the board answers; false when the bound runs out.
bool waitForBoard(PortBackend& port, std::uint32_t statusPort) {
    for (std::int32_t left = kEmulatedPolls; left >= 0; --left) {
        if ((port.read8(statusPort) & kStatusWait) == 0) return true;
    }
    return false;
}

void printProgress(std::uint8_t value) {
    out("\b\b%X", static_cast<unsigned>(value));
    if (value < 0x10) outText(" ");
}

}  // namespace

void BoardLink::writeAddress(std::uint32_t address) {
    if (detectPending) (void)detectBoard(false);
    if (simulating != 0) {
        recordAddress(address);
        return;
    }
    const std::uint32_t base = portBase();
    if (portMode >= 16) {
        PortBackend& port = libraryPort();
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t byte = (address >> (8 * i)) & 0xFFu;
            const std::uint32_t first = i == 0 ? 0x0Bu : 0x03u;
            port.write8(base + kPortData, static_cast<std::uint8_t>(((byte & 0x0Fu) << 4) + first));
            (void)waitNibbleReply();
            port.write8(base + kPortData, static_cast<std::uint8_t>((byte & 0xF0u) + 0x01u));
            (void)waitNibbleReply();
        }
        return;
    }
    PortBackend& port = eppPort();
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint8_t byte = static_cast<std::uint8_t>(address >> (8 * i));
        if ((portMode & 1) != 0) {
            // The emulated address cycle does not wait for the board.
            port.write8(base + kPortControl, kControlWriteAddress);
            port.write8(base + kPortData, byte);
            port.write8(base + kPortControl, kControlWriteRelease);
            port.write8(base + kPortControl, kControlIdle);
        } else {
            port.write8(base + kPortEppAddress, byte);
        }
    }
}

void BoardLink::writeByteAt(std::uint32_t address, std::uint8_t value) {
    writeAddress(address);
    if (simulating != 0) {
        recordData(value);
        return;
    }
    if (portMode >= 16) {
        if (writeDataBlock(&value, 1) != 0) reportUnwritten(address, 1);
        return;
    }
    const std::uint32_t base = portBase();
    PortBackend& port = eppPort();
    if ((portMode & 1) == 0) {
        port.write8(base + kPortEppData, value);
        return;
    }
    port.write8(base + kPortControl, kControlWriteData);
    port.write8(base + kPortData, value);
    const bool answered = (portMode & 8) != 0 || waitForBoard(port, base + kPortStatus);
    port.write8(base + kPortControl, kControlWriteRelease);
    port.write8(base + kPortControl, kControlIdle);
    if (!answered) {
        // Bounded like the block write; with no caller to report to, a board that does not
        // answer ends the run (the cycle closed first), as the XSB handshake does: every
        // further write would wait as long again.
        diag::errorDetail("Zbyt dlugi czas zapisu przez port komunikacyjny pod adresem %X\n", address);
        boardDoesNotAnswer();
    }
}

std::uint8_t BoardLink::readByteAt(std::uint32_t address) {
    writeAddress(address);
    if (simulating != 0) {
        recordReads(1);
        std::uint8_t value = 0;
        takeResponses(&value, 1);
        return value;
    }
    return readData();
}

std::int32_t BoardLink::writeBlockAt(const std::uint8_t* buffer, std::uint32_t address, std::int32_t length) {
    writeAddress(address);
    const std::int32_t failed = writeDataBlock(buffer, length);
    // The console has never said anything here (the commands go on); a check of the run wants to know.
    if (failed > 0) reportUnwritten(address, failed);
    return failed;
}

void BoardLink::reportUnwritten(std::uint32_t address, std::int32_t position) {
    diag::quietWarning("zapis pod adres %X przerwany: plyta nie przyjela bajtu %d", address, position);
}

void BoardLink::readBlockAt(std::uint32_t address, std::int32_t length, std::uint8_t* buffer) {
    writeAddress(address);
    if (length < 0) length = 0;
    if (simulating != 0) {
        recordReads(length);
        takeResponses(buffer, length);
        return;
    }
    if (portMode >= 16) {
        Progress progress("odczyt z plyty", static_cast<std::uint64_t>(length));
        for (std::int32_t i = 0; i < length; ++i) {
            buffer[i] = readData();
            if ((i & 0xFF) == 0) progress.update(static_cast<std::uint64_t>(i));
        }
        return;
    }
    const std::uint32_t base = portBase();
    PortBackend& port = eppPort();
    if ((portMode & 2) != 0) {
        const bool poll = (portMode & 8) == 0;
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
        return;
    }
    // An empty block moves nothing, so it makes no driver call.
    if (length == 0) return;
    const std::uint32_t count = static_cast<std::uint32_t>(length);
    if ((portMode & 4) != 0 && count % 4u == 0) {
        port.readBlock32(base + kPortEppData, buffer, count / 4u);
    } else {
        port.readBlock8(base + kPortEppData, buffer, count);
    }
}

std::int32_t BoardLink::writeDataBlock(const std::uint8_t* buffer, std::int32_t length) {
    if (length < 0) length = 0;
    if (simulating != 0) {
        recordDataBlock(buffer, length);
        return 0;
    }
    const std::uint32_t base = portBase();
    if (portMode >= 16) {
        // Each nibble's reply echoes the two top bits of the nibble just sent.
        PortBackend& port = libraryPort();
        Progress progress("zapis do plyty", static_cast<std::uint64_t>(length));
        for (std::int32_t i = 0; i < length; ++i) {
            if ((i & 0xFF) == 0) progress.update(static_cast<std::uint64_t>(i));
            const std::uint32_t b = buffer[i];
            port.write8(base + kPortData, static_cast<std::uint8_t>(((b & 0x0Fu) << 4) + 0x0Au));
            if (waitNibbleReply() != ((b >> 2) & 3u)) return i + 1;
            port.write8(base + kPortData, static_cast<std::uint8_t>(b & 0xF0u));
            if (waitNibbleReply() != ((b >> 6) & 3u)) return i + 1;
        }
        return 0;
    }
    PortBackend& port = eppPort();
    if ((portMode & 1) != 0) {
        const bool poll = (portMode & 8) == 0;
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
    if (length == 0) return 0;
    const std::uint32_t count = static_cast<std::uint32_t>(length);
    if ((portMode & 4) != 0 && count % 4u == 0) {
        port.writeBlock32(base + kPortEppData, buffer, count / 4u);
    } else {
        port.writeBlock8(base + kPortEppData, buffer, count);
    }
    return 0;
}

bool BoardLink::waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count) {
    if (simulating != 0) {
        recordWait(value, address, mask);
        return true;
    }
    outText("dana:   ");
    const bool wanted = value != 0;
    if (count < 1) {
        // Nothing was read, so there is no value to show in the place of the last byte.
        outText("\b\b??");
    } else {
        std::uint8_t b = 0;
        for (std::int32_t left = count; left > 0; --left) {
            b = readByteAt(address);
            if (((b & mask) != 0) == wanted) {
                outText("\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b");
                return true;
            }
            if (left % kProgressEvery == 0) printProgress(b);
        }
        printProgress(b);
    }
    diag::warning("\nTimeout. Urzadzenie niegotwe przez zbyt dlugi czasu. \n");
    return false;
}

ParsedArgs parseWaitbitOperands(const char* operands) {
    ParsedArgs args;
    args.hex[1] = 0;
    args.dec = kDefaultWaitPolls;
    scanFields("%X %X %d", operands != nullptr ? operands : "", args);
    return args;
}

void BoardLink::waitbitCommand(int value, const char* operands, std::uint32_t baseAddress) {
    const ParsedArgs args = parseWaitbitOperands(operands);
    const std::uint8_t mask = static_cast<std::uint8_t>(args.hex[0]);
    const std::uint32_t address = args.hex[1] + baseAddress;
    out("\twaitbit%d mask= %X, adr= ", value, static_cast<unsigned>(mask));
    printAddress(address);
    if (args.filled >= 3) out(", timeout= %d", args.dec);
    outText("\n");
    if (args.filled < kWaitbitRequired) reportFatal(FatalBadInstruction, nullptr);
    (void)waitForBit(value, mask, address, args.dec);
}

}  // namespace vorn
