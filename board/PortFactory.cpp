// Chooses the backend a port setting names and wraps it in a trace when one is asked for.
// A model setting gives both slots a port onto the same model instance.
#include "board/PortFactory.h"

#include "board/PortMode.h"
#include "board/ReplayPort.h"
#include "board/TracePort.h"
#include "board/model/ModelOptions.h"
#include "board/model/ModelPort.h"
#include "board/ports/PortAccess.h"
#include "board/trace/TraceFormat.h"

#include <cstdio>

namespace vorn {

bool PortSettings::keepsTime() const { return !isReplaySpec(spec); }

namespace {
// The recording's setting: enough to know what was recorded, and how to replay it.
std::string traceHeader(const PortSettings& settings) {
    char base[16];
    std::snprintf(base, sizeof base, "%X", static_cast<unsigned>(settings.ioBase));
    return std::string(trace::kFormatLine) + "\n# vorn " VORN_VERSION "\n# port " + settings.spec + "\n# io-base " + base +
           "\n# eppmode " + std::to_string(kModeInitial) + "\n";
}
}  // namespace

std::unique_ptr<PortBackend> openPortBackend(const PortSettings& settings, bool portInstructions, std::string& error) {
    std::unique_ptr<PortBackend> port;
    if (isModelSpec(settings.spec)) {
        std::shared_ptr<BoardModel> model = openSharedModel(settings.spec, error);
        if (!model) return nullptr;
        port = std::make_unique<ModelPort>(std::move(model), settings.ioBase);
    } else if (isReplaySpec(settings.spec)) {
        std::shared_ptr<Replay> replay = openSharedReplay(settings.spec, error);
        if (!replay) return nullptr;
        port = std::make_unique<ReplayPort>(std::move(replay), portInstructions, settings.ioBase);
    } else if (portInstructions) {
        port = ports::openDirectIoPort(settings.ioBase, error);
    } else {
        port = ports::openDriverPort(settings.spec, settings.ioBase, error);
    }
    if (!port) return nullptr;
    if (settings.tracePath.empty()) return port;
    std::shared_ptr<TraceFile> file = openSharedTrace(settings.tracePath, traceHeader(settings), error);
    if (!file) {
        port->release();
        return nullptr;
    }
    return std::make_unique<TracePort>(std::move(port), std::move(file), portInstructions ? "dir" : "lib");
}

}  // namespace vorn
