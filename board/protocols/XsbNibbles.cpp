// The XSB command sequences: address and data writes a nibble a step, the data-read and
// status sequences two reply bits a step, and the PROGRAM sequence.
#include "board/protocols/XsbNibbles.h"

#include "board/PortSignals.h"
#include "report/Diagnostics.h"
#include "report/Progress.h"

namespace vorn {
namespace {

// readByte sends these in index order, and the index also decides where each two-bit reply lands
// in the byte, so the order must stay as it is.
constexpr std::uint8_t kXsbReadCommands[4] = {0x0E, 0x04, 0x06, 0x04};

// A first read and this many more before the XSB busy handshake gives up.
constexpr std::int32_t kNibblePolls = 10000;

}  // namespace

// Polls without a pause, at most 10001 reads, and takes the reply from the same status read that
// showed busy clear. When the polls run out, boardDoesNotAnswer has to leave without returning, as
// there is no value to give back.
std::uint8_t XsbNibbles::waitReply(PortBackend& port) {
    const std::uint32_t statusPort = library_.base() + kPortStatus;
    for (std::int32_t left = kNibblePolls; left >= 0; --left) {
        std::uint8_t status = port.read8(statusPort);
        if ((status & kStatusXsbBusy) == 0) return xsbReply(status);
    }
    boardDoesNotAnswer();
}

// Goes lowest byte first and low nibble before high, with the nibble in the upper four bits and
// the command in the lower four; only the very first write carries 0x0B. Address 0x1234 goes out
// as 0x4B, 0x31, 0x23, 0x11, then 0x03, 0x01 twice. Replies only pace the writes here; their value
// is not compared.
void XsbNibbles::writeAddress(std::uint32_t address) {
    PortBackend& port = library_.get();
    const std::uint32_t data = library_.base() + kPortData;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t byte = (address >> (8 * i)) & 0xFFu;
        const std::uint32_t first = i == 0 ? 0x0Bu : 0x03u;
        port.write8(data, static_cast<std::uint8_t>(((byte & 0x0Fu) << 4) + first));
        (void)waitReply(port);
        port.write8(data, static_cast<std::uint8_t>((byte & 0xF0u) + 0x01u));
        (void)waitReply(port);
    }
}

bool XsbNibbles::writeByte(std::uint32_t, std::uint8_t value) { return writeBlock(&value, 1) == 0; }

std::uint8_t XsbNibbles::readByte() {
    PortBackend& port = library_.get();
    const std::uint32_t data = library_.base() + kPortData;
    std::uint32_t result = 0;
    for (std::uint32_t step = 0; step < 4; ++step) {
        port.write8(data, kXsbReadCommands[step]);
        // Replies fill the byte from the bottom: 1, 2, 3, 0 give 0x01 + 0x08 + 0x30 = 0x39.
        result |= static_cast<std::uint32_t>(waitReply(port)) << (2 * step);
    }
    return static_cast<std::uint8_t>(result);
}

bool XsbNibbles::writeByteAt(std::uint32_t address, std::uint8_t value) {
    XsbNibbles::writeAddress(address);
    return XsbNibbles::writeByte(address, value);
}

std::uint8_t XsbNibbles::readByteAt(std::uint32_t address) {
    XsbNibbles::writeAddress(address);
    return XsbNibbles::readByte();
}

void XsbNibbles::readBlock(std::uint8_t* buffer, std::int32_t length) {
    Progress progress("odczyt z plyty", static_cast<std::uint64_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        buffer[i] = readByte();
        if ((i & 0xFF) == 0) progress.update(static_cast<std::uint64_t>(i));
    }
}

// Returns 0 when every byte was echoed correctly, else the 1-based position of the first byte that
// was not; nothing after that byte is sent. writeByte relies on the 0.
std::int32_t XsbNibbles::writeBlock(const std::uint8_t* buffer, std::int32_t length) {
    // Each nibble's reply echoes the two top bits of the nibble just sent.
    PortBackend& port = library_.get();
    const std::uint32_t data = library_.base() + kPortData;
    Progress progress("zapis do plyty", static_cast<std::uint64_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        if ((i & 0xFF) == 0) progress.update(static_cast<std::uint64_t>(i));
        const std::uint32_t b = buffer[i];
        port.write8(data, static_cast<std::uint8_t>(((b & 0x0Fu) << 4) + 0x0Au));
        // For 0xB4 the low nibble goes out as 0x4A and must be answered with 1 (bits 3..2), then
        // the high nibble as 0xB0, answered with 2 (bits 7..6).
        if (waitReply(port) != ((b >> 2) & 3u)) return i + 1;
        port.write8(data, static_cast<std::uint8_t>(b & 0xF0u));
        if (waitReply(port) != ((b >> 6) & 3u)) return i + 1;
    }
    return 0;
}

std::uint8_t XsbNibbles::readCpldStatus() {
    // No busy wait here: the status sequence is answered at once.
    PortBackend& port = library_.get();
    const std::uint32_t base = library_.base();
    std::uint32_t result = 0;
    for (std::uint32_t step = 0; step < 4; ++step) {
        port.write8(base + kPortData, kXsbStatusCommands[step]);
        // Assembled lowest bits first, as in readByte.
        result |= static_cast<std::uint32_t>(xsbReply(port.read8(base + kPortStatus))) << (2 * step);
    }
    return static_cast<std::uint8_t>(result);
}

void XsbNibbles::setProgramLine(bool level) {
    PortBackend& port = library_.get();
    const std::uint32_t base = library_.base();
    const std::uint8_t b = level ? 0x9F : 0x1F;
    // The level sits in bit 7 throughout while bit 1 toggles, and the last two writes also drop
    // bit 3. For true the port sees 9F 9F 9D 9F 9D 97 95 (hex).
    const std::uint8_t sequence[7] = {b,
                                      b,
                                      static_cast<std::uint8_t>(b ^ 2u),
                                      b,
                                      static_cast<std::uint8_t>(b ^ 2u),
                                      static_cast<std::uint8_t>(b & 0xF7u),
                                      static_cast<std::uint8_t>((b & 0xF7u) ^ 2u)};
    for (std::uint8_t byte : sequence) port.write8(base + kPortData, byte);
    std::uint8_t status = port.read8(base + kPortStatus);
    // Status bit 4 is read back as the line's level; a mismatch only warns, so the caller is not
    // told.
    if ((((status >> 4) & 1u) != 0) != level) diag::warning("ProgramN pin does not change as desired\n");
}

bool XsbNibbles::waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count,
                            ByteReader& reader) {
    return pollForBit(reader, value, mask, address, count);
}

}  // namespace vorn
