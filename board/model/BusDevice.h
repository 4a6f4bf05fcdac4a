// A device inside the board's FPGA design, as the board model sees it: a range of the 32-bit
// address space that answers data reads and writes. RAM, the logic analyzer core and the I2C
// controller are such devices.
#pragma once

#include <cstdint>

namespace vorn {

class BusDevice {
public:
    virtual ~BusDevice() = default;
    // offset is counted from the device's base address.
    virtual std::uint8_t read(std::uint32_t offset) = 0;
    virtual void write(std::uint32_t offset, std::uint8_t value) = 0;
    // The PROGRAM pulse clears the FPGA: the design's registers are gone until it is loaded again.
    virtual void reset() {}
};

}  // namespace vorn
