// The ECP range of a port is not taken from the system on Windows: --ecr-base gives it (the
// port's second I/O range in the Device Manager).
#include "board/ports/PortAccess.h"

namespace vorn::ports {

std::uint32_t systemEcpBase(std::uint32_t) { return kNoEcpBase; }

}  // namespace vorn::ports
