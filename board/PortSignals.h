// The PC side's signalling on the parallel port: the control-register values of the emulated
// EPP cycles and idle states, and the status-register bits the handshakes read.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr std::uint8_t kControlIdle = 0x04;          // nInit high, data lines driven
inline constexpr std::uint8_t kControlIdleInput = 0x24;     // idle with the data lines as inputs
inline constexpr std::uint8_t kControlReadData = 0x26;      // data strobe of an emulated read
inline constexpr std::uint8_t kControlReadAddress = 0x2C;   // address strobe of an emulated read
inline constexpr std::uint8_t kControlWriteAddress = 0x0D;  // address strobe, write line active
inline constexpr std::uint8_t kControlWriteData = 0x07;     // data strobe, write line active
inline constexpr std::uint8_t kControlWriteRelease = 0x05;  // strobes released: closes a write
inline constexpr std::uint8_t kControlProgramLow = 0x00;    // nInit low: the XSV PROGRAM line

inline constexpr std::uint8_t kStatusWait = 0x80;     // EPP wait line: 1 until the board answers
inline constexpr std::uint8_t kStatusXsbBusy = 0x08;  // XSB: 1 while the board is busy
inline constexpr std::uint8_t kStatusTimeout = 0x01;  // EPP timeout flag

}  // namespace vorn
