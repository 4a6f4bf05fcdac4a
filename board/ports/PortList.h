// vorn --list-ports: the parallel ports the system knows, one a line, then what to pass to
// use one. On Linux every /dev/parportN with what the kernel found (base addresses, modes,
// EPP) and whether vorn could claim it, or who holds it; on Windows the LPT ports of the
// device list with their I/O ranges, and the port libraries found.
#pragma once

#include <string>

namespace vorn::ports {

// Appends the lines for stdout to text; true when at least one port can be used, else the
// last line says why none can.
bool listPorts(std::string& text);

}  // namespace vorn::ports
