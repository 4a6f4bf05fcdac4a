// Opening a slot's backend on first use.
#include "board/PortSlot.h"

#include <string>

#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {

PortBackend& PortSlot::open() {
    std::string error;
    backend_ = openPortBackend(settings_, portInstructions_, error);
    if (!backend_) {
        // The first access that needs the port may come in the middle of an echo line.
        outEndOpenLine();
        // The lines after the first are advice, which is ours: stderr only, on the error's line.
        if (const std::size_t cut = error.find('\n'); cut != std::string::npos) {
            diag::errorHint(diag::oneLine(error.c_str() + cut + 1));
            error.resize(cut);
        }
        reportFatal(FatalMessage, error.c_str());
    }
    return *backend_;
}

}  // namespace vorn
