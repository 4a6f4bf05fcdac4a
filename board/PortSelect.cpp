// The two port backends of the link, opened on the first access that needs one, so a script
// of file commands or a simulation never touches the port.
#include <string>

#include "board/BoardLink.h"
#include "board/PortFactory.h"
#include "report/Console.h"
#include "report/Fatal.h"

namespace vorn {
namespace {
PortBackend& openOrFail(std::unique_ptr<PortBackend>& slot, const PortSettings& settings, bool portInstructions) {
    if (!slot) {
        std::string error;
        slot = openPortBackend(settings, portInstructions, error);
        if (!slot) {
            // The first access that needs the port may come in the middle of an echo line.
            outEndOpenLine();
            reportFatal(FatalMessage, error.c_str());
        }
    }
    return *slot;
}
}  // namespace

void BoardLink::attachPorts(std::unique_ptr<PortBackend> library, std::unique_ptr<PortBackend> direct) {
    library_ = std::move(library);
    direct_ = std::move(direct);
}

PortBackend& BoardLink::libraryPort() { return openOrFail(library_, portSettings, false); }

PortBackend& BoardLink::directPort() { return openOrFail(direct_, portSettings, true); }

}  // namespace vorn
