// Opening a slot's backend on first use.
#include "board/PortSlot.h"

#include <string>

#include "report/Console.h"
#include "report/Fatal.h"

namespace vorn {

PortBackend& PortSlot::open() {
    std::string error;
    backend_ = openPortBackend(settings_, portInstructions_, error);
    if (!backend_) {
        // The first access that needs the port may come in the middle of an echo line.
        outEndOpenLine();
        reportFatal(FatalMessage, error.c_str());
    }
    return *backend_;
}

}  // namespace vorn
