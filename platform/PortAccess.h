// The operating system's two ways of reaching the parallel port's registers: its port driver
// (on Linux the ppdev device) and the processor's port instructions. Each lives in one file
// per platform; the port factory is their only caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/PortBackend.h"

namespace vorn::platform {

// The port driver's device (e.g. /dev/parport0), claimed for this process alone. Port numbers
// are taken relative to base. nullptr with error set (device and reason) on failure.
std::unique_ptr<PortBackend> openPpdevPort(const std::string& device, std::uint32_t base, std::string& error);

// Port instructions on base..base+7 (the EPP data register is 32 bits wide at base+4).
std::unique_ptr<PortBackend> openDirectIoPort(std::uint32_t base, std::string& error);

// The message openDirectIoPort gives when the system refuses the range with errno error.
std::string directIoRefusal(std::uint32_t base, int error);

}  // namespace vorn::platform
