// Address, data and block transfers of the board link, and the register-bit wait with its
// `waitbit` command. Detection comes first where the first access runs it; the transfer
// itself is the protocol's (BoardLink::protocol), which decides in the order of the port
// mode: simulation, the XSB range, bit 3, the emulation bit of its direction, bit 2.
#include <cstdint>

#include "board/BoardLink.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "report/Format.h"

namespace vorn {
namespace {

constexpr std::int32_t kDefaultWaitPolls = 2147483647;

// A wait polls through the whole read of the link, so each poll sends its address and the
// first one may detect the board (and change the protocol).
class LinkReader final : public ByteReader {
public:
    explicit LinkReader(BoardLink& link) : link_(link) {}
    std::uint8_t readByteAt(std::uint32_t address) override { return link_.readByteAt(address); }

private:
    BoardLink& link_;
};

}  // namespace

void BoardLink::writeAddress(std::uint32_t address) {
    if (detectPending) (void)detectBoard(false);
    protocol().writeAddress(address);
}

void BoardLink::writeByteAt(std::uint32_t address, std::uint8_t value) {
    if (detectPending) (void)detectBoard(false);
    if (!protocol().writeByteAt(address, value)) reportUnwritten(address, 1);
}

std::uint8_t BoardLink::readByteAt(std::uint32_t address) {
    if (detectPending) (void)detectBoard(false);
    return protocol().readByteAt(address);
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
    protocol().readBlock(buffer, length < 0 ? 0 : length);
}

std::int32_t BoardLink::writeDataBlock(const std::uint8_t* buffer, std::int32_t length) {
    return protocol().writeBlock(buffer, length < 0 ? 0 : length);
}

bool BoardLink::waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count) {
    LinkReader reader(*this);
    return protocol().waitForBit(value, mask, address, count, reader);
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

ConfigChunkResult BoardLink::writeConfigChunk(const std::uint8_t* buffer, std::int32_t length,
                                              ConfigChunkChecks checks) {
    return portProtocol().writeConfigChunk(buffer, length, checks);
}

}  // namespace vorn
