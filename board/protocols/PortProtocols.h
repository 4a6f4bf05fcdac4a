// The protocols that drive a port, one of each, and the choice among them by the port mode:
// the XSB range first, then the emulated EPP forms, then hardware EPP. The board link and a
// vorn serving its port to another machine choose the same way.
#pragma once

#include <cstdint>

#include "board/PortSlot.h"
#include "board/protocols/BoardProtocol.h"
#include "board/protocols/EmulatedEpp.h"
#include "board/protocols/HardwareEpp.h"
#include "board/protocols/XsbNibbles.h"

namespace vorn {

class PortProtocols {
public:
    PortProtocols(PortSlot& library, PortSlot& direct) : hardwareEpp_(library, direct), emulatedEpp_(library, direct), xsbNibbles_(library) {}

    // The protocol of the mode, set up for it.
    BoardProtocol& forMode(std::int32_t mode);

private:
    HardwareEpp hardwareEpp_;
    EmulatedEpp emulatedEpp_;
    XsbNibbles xsbNibbles_;
};

}  // namespace vorn
