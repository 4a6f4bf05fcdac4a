// The port-mode word (`eppmode`): which way of talking to the board a transfer takes. Every
// transfer decides in one order: simulation, then the XSB range, then bit 3, then the
// emulation bit of its direction, then bit 2. The link's choice of protocol
// (BoardLink::protocol) and the few callers that ask about the mode go through these names.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr std::int32_t kModeEmulatedWrites = 1;    // address and data writes by emulated EPP cycles
inline constexpr std::int32_t kModeEmulatedReads = 2;     // data, block and CPLD status reads emulated
inline constexpr std::int32_t kModeWideBlocks = 4;        // hardware EPP blocks in 32-bit words
inline constexpr std::int32_t kModePortInstructions = 8;  // the processor's port instructions, not the driver
inline constexpr std::int32_t kModeXsb = 16;              // this value and above: the XSB nibble protocol

inline constexpr std::int32_t kModeInitial = kModeEmulatedWrites | kModeEmulatedReads;
inline constexpr std::int32_t kModeHardwareEpp = 0;

inline constexpr bool isXsbMode(std::int32_t mode) { return mode >= kModeXsb; }
inline constexpr bool hasModeBit(std::int32_t mode, std::int32_t bit) { return (mode & bit) != 0; }
inline constexpr bool emulatesEpp(std::int32_t mode) {
    return hasModeBit(mode, kModeEmulatedWrites | kModeEmulatedReads);
}
// Writes by hardware EPP cycles: the board's refusal shows only as the port's timeout flag.
inline constexpr bool writesByHardwareEpp(std::int32_t mode) {
    return !isXsbMode(mode) && !hasModeBit(mode, kModeEmulatedWrites);
}

}  // namespace vorn
