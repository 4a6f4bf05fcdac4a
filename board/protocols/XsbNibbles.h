// The XSB nibble protocol: one command byte on the data register per step, the board's busy
// flag and two reply bits on the status register. Always through the port driver, whatever
// mode bit 3 says.
#pragma once

#include <cstdint>

#include "board/PortSlot.h"
#include "board/protocols/BoardProtocol.h"

namespace vorn {

// The XSB status sequence (step index in bits 7-4); detection sends it too.
inline constexpr std::uint8_t kXsbStatusCommands[4] = {0x0F, 0x15, 0x27, 0x35};

// The two reply bits of an XSB status byte.
inline constexpr std::uint8_t xsbReply(std::uint8_t status) { return static_cast<std::uint8_t>((status >> 4) & 0x03u); }

class XsbNibbles final : public BoardProtocol {
public:
    explicit XsbNibbles(PortSlot& library) : library_(library) {}

    void writeAddress(std::uint32_t address) override;
    std::uint8_t readByte() override;
    bool writeByteAt(std::uint32_t address, std::uint8_t value) override;
    std::uint8_t readByteAt(std::uint32_t address) override;
    void readBlock(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writeBlock(const std::uint8_t* buffer, std::int32_t length) override;
    std::uint8_t readCpldStatus() override;
    void setProgramLine(bool level) override;
    bool waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count, ByteReader& reader) override;

private:
    // One byte at the board's current address; address is the one just sent, for messages.
    bool writeByte(std::uint32_t address, std::uint8_t value);
    // The busy handshake: the reply bits once the board is ready; a board that stays busy
    // ends the run.
    std::uint8_t waitReply(PortBackend& port);

    PortSlot& library_;
};

}  // namespace vorn
