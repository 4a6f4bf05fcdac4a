// The extended control register (ECR) of an ECP-capable port chip, which selects the port's
// mode (SPP, PS/2, EPP, ECP...). A port driver of the system sets the mode itself; port
// instructions and a port library do not, and a card that comes up in SPP or PS/2 mode does
// no EPP cycle and reads FF. The ECR sits at the ECP range's base + 2: base + 402 on an
// on-board port, a second I/O range of its own on a PCIe card.
#pragma once

#include <cstdint>
#include <memory>

#include "board/ports/PortBackend.h"

namespace vorn {

inline constexpr std::uint32_t kNoEcpBase = 0xFFFFFFFFu;  // no ECP range given
inline constexpr std::uint32_t kEcrOffset = 2;
inline constexpr std::uint32_t kEcpSpan = 3;
inline constexpr std::uint8_t kEcrModeEpp = 4;

// Whether an ECR answers at ecr (its full port number) beside the control register at
// control: its FIFO bits are its own (they do not follow the control register, as an alias
// of it would), they say "empty, not full", and a test value reads back as an ECR gives it.
// Only the test value is written to the ECR, and the value found put back.
bool probeEcr(PortBackend& port, std::uint32_t ecr, std::uint32_t control);

// A port with an ECR: EPP mode set when made, the mode found put back on release (every end
// of the run comes through release, signals included). Without an ECR at ecpBase + 2 the
// port comes back as it was, and nothing was written to that address.
std::unique_ptr<PortBackend> withEcr(std::unique_ptr<PortBackend> port, std::uint32_t ecpBase, std::uint32_t base,
                                     bool& found);

}  // namespace vorn
