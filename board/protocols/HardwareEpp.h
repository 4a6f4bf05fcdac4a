// Hardware EPP: the port's own EPP cycles on the address register (base+3) and the data
// register (base+4); a block is one driver call, in 32-bit words when mode bit 2 allows. The
// board's refusal of a write shows only as the port's timeout flag; nothing here waits.
#pragma once

#include <cstdint>

#include "board/PortSlot.h"
#include "board/protocols/BoardProtocol.h"

namespace vorn {

class HardwareEpp : public BoardProtocol {
public:
    HardwareEpp(PortSlot& library, PortSlot& direct) : library_(library), direct_(direct) {}

    // Takes the settings of a port mode below the XSB range: the slot (bit 3) and 32-bit blocks (bit 2).
    void configure(std::int32_t mode);

    void writeAddress(std::uint32_t address) override;
    std::uint8_t readByte() override;
    bool writeByteAt(std::uint32_t address, std::uint8_t value) override;
    std::uint8_t readByteAt(std::uint32_t address) override;
    void readBlock(std::uint8_t* buffer, std::int32_t length) override;
    std::int32_t writeBlock(const std::uint8_t* buffer, std::int32_t length) override;
    std::uint8_t readCpldStatus() override;
    void setProgramLine(bool level) override;
    bool waitForBit(int value, std::uint8_t mask, std::uint32_t address, std::int32_t count, ByteReader& reader) override;
    bool eppTimedOut() override;

protected:
    // One byte at the board's current address; address is the one just sent, for messages.
    bool writeByte(std::uint32_t address, std::uint8_t value);
    PortSlot& slot() { return *slot_; }
    // Through port instructions, which have no wait line to poll.
    bool portInstructions() const { return slot_ == &direct_; }

private:
    PortSlot& library_;
    PortSlot& direct_;
    PortSlot* slot_ = &library_;
    bool wideBlocks_ = false;
};

}  // namespace vorn
