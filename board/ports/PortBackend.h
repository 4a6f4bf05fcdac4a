// One way of reaching the five registers of the parallel port (data, status, control, EPP
// address, EPP data at base+0..4). The board link knows nothing of how a backend does it.
#pragma once

#include <cstdint>

namespace vorn {

// Register offsets from the port's base address.
inline constexpr std::uint32_t kPortData = 0;
inline constexpr std::uint32_t kPortStatus = 1;
inline constexpr std::uint32_t kPortControl = 2;
inline constexpr std::uint32_t kPortEppAddress = 3;
inline constexpr std::uint32_t kPortEppData = 4;
inline constexpr std::uint32_t kDefaultPortBase = 0x378;

class PortBackend {
public:
    virtual ~PortBackend() = default;

    // Ports are full port numbers (base + offset).
    virtual std::uint8_t read8(std::uint32_t port) = 0;
    virtual void write8(std::uint32_t port, std::uint8_t value) = 0;

    // Blocks on the EPP data register: count bytes, or words 32-bit words whose bytes go to the
    // wire in buffer order (little-endian words).
    virtual void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) = 0;
    virtual void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) = 0;
    virtual void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) = 0;
    virtual void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) = 0;

    // Gives the port back to the system; async-signal-safe (no allocation), harmless twice.
    virtual void release() {}

    // Whether this process drives the port's registers itself (port instructions, a port
    // library, the model), and so must clear the EPP timeout flag as the chip needs; false
    // where the system's driver stands between and clears it after each cycle.
    virtual bool ownsRegisters() const { return true; }
};

}  // namespace vorn
