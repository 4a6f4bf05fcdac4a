// The operating system's two ways of reaching the parallel port's registers: its port driver
// (on Linux the ppdev device, on Windows the port I/O library loaded at run time) and the
// processor's port instructions. Each lives in one file per platform (linux/ and windows/,
// DriverPort.cpp and DirectIoPort.cpp, chosen by the build); the port factory is their only
// caller besides the port settings' default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/ports/EcrPort.h"
#include "board/ports/PortBackend.h"

namespace vorn::ports {

// What --port names when it is not given: /dev/parport0 on Linux, dll:DlPortIO.dll on Windows,
// and the words --help gives it.
const char* defaultPortSpec();
const char* portSpecHelp();

// The port driver that spec names: on Linux a ppdev device (e.g. /dev/parport0) claimed for
// this process alone, port numbers taken relative to base; on Windows a port library
// ("dll:NAME", or a bare NAME), given full port numbers. nullptr with error set (what was
// named and the reason) on failure.
std::unique_ptr<PortBackend> openDriverPort(const std::string& spec, std::uint32_t base, std::string& error);

// Whether a refusal openDriverPort gave means that someone else holds the port (another
// driver, another run): a port served to another machine tells its client, which says what
// to do there.
bool refusalMeansBusy(const std::string& error);

// Port instructions on base..base+7 (the EPP data register is 32 bits wide at base+4), and
// on the ECP range ecpBase..ecpBase+2 unless that is kNoEcpBase.
std::unique_ptr<PortBackend> openDirectIoPort(std::uint32_t base, std::uint32_t ecpBase, std::string& error);

// The ECP range the system found for the port at base (on Linux its second base address in
// /proc/sys/dev/parport/*/base-addr), or kNoEcpBase.
std::uint32_t systemEcpBase(std::uint32_t base);

// The range port instructions are opened for: base..base+7, as a 32-bit cycle on the EPP
// data register touches base+4..+7.
inline constexpr std::uint32_t kDirectIoSpan = 8;
// Whether an access of width bytes at port stays within the range opened at base; the
// difference wraps, so a port below base is outside too.
inline bool inDirectIoRange(std::uint32_t base, std::uint32_t port, std::uint32_t width) {
    return port - base < kDirectIoSpan && port - base + width <= kDirectIoSpan;
}
// The same for the ECP range, byte accesses only.
inline bool inEcpRange(std::uint32_t ecpBase, std::uint32_t port, std::uint32_t width) {
    return ecpBase != kNoEcpBase && width == 1 && port - ecpBase < kEcpSpan;
}

// The message openDirectIoPort gives when the system refuses the range with error (errno on
// Linux, the exception or error code on Windows).
std::string directIoRefusal(std::uint32_t base, int error);

}  // namespace vorn::ports
