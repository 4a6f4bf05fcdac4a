// Opens the backend that PortSettings names: a ppdev device, port instructions at the I/O
// base, or the board model; wrapped in a trace when one is asked for.
#pragma once

#include <memory>
#include <string>

#include "board/PortBackend.h"

namespace vorn {

// portInstructions: the backend for port-mode bit 3 (else the system driver's role).
// On failure returns nullptr and error holds a message naming the device and the reason.
std::unique_ptr<PortBackend> openPortBackend(const PortSettings& settings, bool portInstructions, std::string& error);

}  // namespace vorn
