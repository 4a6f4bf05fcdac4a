// Construction, the repeatable destruction and the eppmode command of the board link.
#include "board/BoardLink.h"

#include <string>

#include "board/TracePort.h"
#include "platform/Platform.h"
#include "report/Fatal.h"
#include "report/Console.h"

namespace vorn {

BoardLink::BoardLink()
    : portMode(3), simulating(0), vectorFile(-1), responseFile(-1), detectPending(true) {}

BoardLink::~BoardLink() { shutDown(); }

void BoardLink::shutDown() {
    // A signal in the middle would run the same steps on half-closed state.
    platform::blockEndSignals();
    closeSimulationFiles(false);
    releasePorts();
    platform::unblockEndSignals();
    // The port trace's last line (the release) may be the one a full disk refused.
    std::string traceFailure = takeTraceFailure();
    if (!traceFailure.empty()) reportFatal(FatalMessage, traceFailure.c_str());
}

void BoardLink::shutDownFromSignal() {
    closeSimulationFiles(true);
    if (library_) library_->release();
    if (direct_) direct_->release();
}

void BoardLink::releasePorts() {
    if (library_) library_->release();
    if (direct_) direct_->release();
}

std::int32_t BoardLink::eppmodeCommand(std::int32_t value) {
    if (value < 0) {
        out("\t  eppmode= %X (hex)\n", static_cast<std::uint32_t>(portMode));
        return portMode;
    }
    out("\teppmode %X (%d dec)\n", static_cast<std::uint32_t>(value), value);
    portMode = value;
    return portMode;
}

}  // namespace vorn
