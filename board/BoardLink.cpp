// Construction, the choice of protocol, the repeatable destruction and the eppmode command of
// the board link.
#include "board/BoardLink.h"

#include <string>

#include "board/ReplayPort.h"
#include "board/TracePort.h"
#include "platform/Platform.h"
#include "report/Fatal.h"
#include "report/Console.h"

namespace vorn {

BoardLink::BoardLink()
    : portMode(kModeInitial),
      simulating(0),
      vectorFile(-1),
      responseFile(-1),
      detectPending(true),
      library_(portSettings, false),
      direct_(portSettings, true),
      local_(library_, direct_),
      remote_(library_),
      recording_(vectorFile, responseFile, portProtocol_) {
    pickProtocol();
}

BoardLink::~BoardLink() { shutDown(); }

void BoardLink::pickProtocol() {
    pickedMode_ = portMode;
    pickedSimulating_ = simulating;
    pickedRemote_ = portSettings.remote;
    if (pickedRemote_) {
        remote_.configure(portMode);
        portProtocol_ = &remote_;
    } else {
        portProtocol_ = &local_.forMode(portMode);
    }
    protocol_ = simulating != 0 ? static_cast<BoardProtocol*>(&recording_) : portProtocol_;
}

void BoardLink::attachPorts(std::unique_ptr<PortBackend> library, std::unique_ptr<PortBackend> direct) {
    library_.attach(std::move(library));
    direct_.attach(std::move(direct));
}

void BoardLink::shutDown() {
    // The last records into a pipe and a live simulation's last answers are waited for with
    // the end signals deliverable, so a signal still ends the run within its bound.
    recording_.closePipes();
    // What went ahead to a port on another machine is confirmed, and the port given back there.
    if (pickedRemote_) remote_.finish();
    // A signal in the middle would run the same steps on half-closed state.
    platform::blockEndSignals();
    recording_.close(false);
    flushTraces();
    releasePorts();
    platform::unblockEndSignals();
    checkReplayEnded(portSettings.spec);
    // The port trace's last line (the release) may be the one a full disk refused.
    std::string traceFailure = takeTraceFailure();
    if (!traceFailure.empty()) reportFatal(FatalMessage, traceFailure.c_str());
}

void BoardLink::shutDownFromSignal() {
    recording_.close(true);
    releasePorts();
}

void BoardLink::releasePorts() {
    library_.release();
    direct_.release();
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
