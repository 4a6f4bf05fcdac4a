// Opens the backend that PortSettings names: a ppdev device, port instructions at the I/O
// base, the board model or a recording played back; wrapped in a trace when one is asked for.
#pragma once

#include <memory>
#include <string>

#include "board/ports/EcrPort.h"
#include "board/ports/PortAccess.h"
#include "board/ports/PortBackend.h"

namespace vorn {

class TraceSink;

// How the run reaches the port: chosen by --port/VORN_PORT, --io-base/VORN_IO_BASE,
// --trace/VORN_TRACE before the script starts.
struct PortSettings {
    std::string spec = ports::defaultPortSpec();  // the port driver (a device, a DLL), model:NAME[,fault...]
                                                  // or replay:FILE
    std::uint32_t ioBase = kDefaultPortBase;
    // The port's ECP range (its ECR at + 2), for the paths where vorn sets the port's mode:
    // port instructions, a port library, the model. Not given: on Linux the second base
    // address the kernel found for the port at ioBase, else none.
    std::uint32_t ecpBase = kNoEcpBase;
    std::string tracePath;              // empty: no trace
    // Set: the trace goes here, not to tracePath (a port served to another machine sends it back).
    std::shared_ptr<TraceSink> traceSink;
    bool remote = false;                // spec is ssh:[USER@]HOST[:PORTSPEC], a port on another machine
    std::string remoteVorn = "vorn";    // the program that serves it there (--remote-vorn)
    // Whether pauses are slept: a replay answers at once, so its waits are not.
    bool keepsTime() const;
};

// portInstructions: the backend for port-mode bit 3 (else the system driver's role).
// On failure returns nullptr and error holds a message naming the device and the reason.
std::unique_ptr<PortBackend> openPortBackend(const PortSettings& settings, bool portInstructions, std::string& error);

// The recording's # lines: the form, the vorn that writes it and the settings of the port.
std::string traceHeader(const PortSettings& settings);

// The ECP range the settings give for the port at their base, or kNoEcpBase (see above).
std::uint32_t ecpBaseOf(const PortSettings& settings);

}  // namespace vorn
