// Emulated EPP: EPP cycles made in software on the data, control and status registers, for
// the directions the mode's emulation bits name (bit 0 writes, bit 1 reads); the other
// direction keeps its hardware form. Through the port driver a cycle waits for the board's
// wait line, bounded; through port instructions (bit 3) it does not wait.
#pragma once

#include <cstdint>

#include "board/protocols/HardwareEpp.h"

namespace vorn {

class EmulatedEpp final : public HardwareEpp {
public:
    using HardwareEpp::HardwareEpp;

    // Takes the settings of a port mode below the XSB range with an emulation bit set.
    void configure(std::int32_t mode);

    void writeAddress(std::uint32_t address) override;
    std::uint8_t readByte() override;
    bool writeByteAt(std::uint32_t address, std::uint8_t value) override;
    std::uint8_t readByteAt(std::uint32_t address) override;
    void readBlock(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writeBlock(const std::uint8_t* buffer, std::int32_t length) override;
    std::uint8_t readCpldStatus() override;

private:
    // One byte at the board's current address; address is the one just sent, for messages.
    bool writeByte(std::uint32_t address, std::uint8_t value);

    bool emulatedWrites_ = true;
    bool emulatedReads_ = true;
    // Emulated data reads in a row whose handshake the board did not answer; at a limit the
    // board is taken to be absent and the run ends. Kept across changes of the mode.
    std::uint32_t unansweredReads_ = 0;
};

}  // namespace vorn
