// Chooses the backend a port setting names and wraps it in a trace when one is asked for.
// A model setting gives both slots a port onto the same model instance.
#include "board/PortFactory.h"

#include "board/PortMode.h"
#include "board/ReplayPort.h"
#include "board/TracePort.h"
#include "board/model/ModelOptions.h"
#include "board/model/ModelPort.h"
#include "board/ports/PortAccess.h"
#include "board/remote/RemotePort.h"
#include "board/trace/TraceFormat.h"
#include "report/Diagnostics.h"

#include <cstdio>

namespace vorn {

bool PortSettings::keepsTime() const {
    if (!remote) return !isReplaySpec(spec);
    // A recording played on another machine answers at once there too.
    remote::RemoteTarget target;
    std::string error;
    return !(remote::parseRemoteTarget(spec, target, error) && isReplaySpec(target.portSpec));
}

// The recording's setting: enough to know what was recorded, and how to replay it.
std::string traceHeader(const PortSettings& settings) {
    char base[16];
    std::snprintf(base, sizeof base, "%X", static_cast<unsigned>(settings.ioBase));
    std::string header = std::string(trace::kFormatLine) + "\n# vorn " VORN_VERSION "\n# port " + settings.spec +
                         "\n# io-base " + base + "\n";
    if (const std::uint32_t ecp = ecpBaseOf(settings); ecp != kNoEcpBase) {
        std::snprintf(base, sizeof base, "%X", static_cast<unsigned>(ecp));
        header += std::string("# ecr-base ") + base + "\n";
    }
    return header + "# eppmode " + std::to_string(kModeInitial) + "\n";
}

namespace {

// The ECR sits outside the five registers, so a trace inside shows its accesses too.
std::unique_ptr<PortBackend> withEcrOf(const PortSettings& settings, std::unique_ptr<PortBackend> port) {
    if (!port->ownsRegisters()) return port;  // the system's driver sets the mode itself
    const std::uint32_t ecp = ecpBaseOf(settings);
    bool found = false;
    port = withEcr(std::move(port), ecp, settings.ioBase, found);
    if (!found && settings.ecpBase != kNoEcpBase) {
        diag::quietWarning("pod adresem %X (--ecr-base %X) nie ma rejestru ECR: tryb portu zostaje, jaki jest",
                           settings.ecpBase + kEcrOffset, settings.ecpBase);
    }
    return port;
}
}  // namespace

// A model or a recording has no system to ask: only a range given counts there.
std::uint32_t ecpBaseOf(const PortSettings& settings) {
    if (settings.ecpBase != kNoEcpBase || isModelSpec(settings.spec) || isReplaySpec(settings.spec))
        return settings.ecpBase;
    return ports::systemEcpBase(settings.ioBase);
}

std::unique_ptr<PortBackend> openPortBackend(const PortSettings& settings, bool portInstructions, std::string& error) {
    std::unique_ptr<PortBackend> port;
    if (settings.remote) {
        // Both slots reach the one connection, which writes the trace made there.
        std::shared_ptr<remote::RemoteChannel> channel = remote::openSharedChannel(settings, error);
        if (!channel) return nullptr;
        return std::make_unique<remote::RemotePort>(std::move(channel), portInstructions);
    }
    if (isModelSpec(settings.spec)) {
        std::shared_ptr<BoardModel> model = openSharedModel(settings.spec, error);
        if (!model) return nullptr;
        port = std::make_unique<ModelPort>(std::move(model), settings.ioBase, settings.ecpBase);
    } else if (isReplaySpec(settings.spec)) {
        std::shared_ptr<Replay> replay = openSharedReplay(settings.spec, error);
        if (!replay) return nullptr;
        port = std::make_unique<ReplayPort>(std::move(replay), portInstructions, settings.ioBase);
    } else if (portInstructions) {
        port = ports::openDirectIoPort(settings.ioBase, ecpBaseOf(settings), error);
    } else {
        port = ports::openDriverPort(settings.spec, settings.ioBase, error);
    }
    if (!port) return nullptr;
    std::shared_ptr<TraceSink> file = settings.traceSink;
    if (!file) {
        if (settings.tracePath.empty()) return withEcrOf(settings, std::move(port));
        file = openSharedTrace(settings.tracePath, traceHeader(settings), error);
        if (!file) {
            port->release();
            return nullptr;
        }
    }
    return withEcrOf(settings,
                     std::make_unique<TracePort>(std::move(port), std::move(file), portInstructions ? "dir" : "lib"));
}

}  // namespace vorn
