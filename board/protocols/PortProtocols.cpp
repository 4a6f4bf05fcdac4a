// The choice of a port's protocol by the port mode.
#include "board/protocols/PortProtocols.h"

#include "board/PortMode.h"

namespace vorn {

BoardProtocol& PortProtocols::forMode(std::int32_t mode) {
    if (isXsbMode(mode)) return xsbNibbles_;
    if (emulatesEpp(mode)) {
        emulatedEpp_.configure(mode);
        return emulatedEpp_;
    }
    hardwareEpp_.configure(mode);
    return hardwareEpp_;
}

}  // namespace vorn
