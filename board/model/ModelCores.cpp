// The cores the model's FPGA design holds: the logic analyzer at kModelLogicAnalyzerBase and
// the I2C controller at kModelI2cBase, built with the faults the model options ask for.
#include "board/model/ModelCores.h"

#include <memory>

#include "board/model/BoardModel.h"
#include "board/model/I2cCore.h"
#include "board/model/LaCore.h"

namespace vorn {
namespace {

std::uint32_t orDefault(std::uint32_t option, std::uint32_t fallback) {
    return option != kModelUnset ? option : fallback;
}

}  // namespace

void installModelCores(BoardModel& model, const ModelOptions& options) {
    LaCoreSettings la;
    la.marker = !options.laNoMarker;
    la.memAdrWidth = orDefault(options.laMemWidth, la.memAdrWidth);
    la.dataWidth = orDefault(options.laDataWidth, la.dataWidth);
    la.trigWidth = orDefault(options.laTrigWidth, la.trigWidth);
    la.ceWidth = orDefault(options.laCeWidth, la.ceWidth);
    la.captureCompletes = !options.laNoCapture;
    auto analyzer = std::make_unique<LaCore>(la);
    const std::uint32_t span = analyzer->span();
    model.map(kModelLogicAnalyzerBase, span, std::move(analyzer));
    model.map(kModelI2cBase, I2cCore::kSize, std::make_unique<I2cCore>(options.i2cNotReady));
}

}  // namespace vorn
