// The cores a loaded FPGA design holds in the model (logic analyzer, I2C controller), put on
// the model's bus when a model is built. The definition belongs to the cores' own file.
#pragma once

#include "board/model/ModelOptions.h"

namespace vorn {

class BoardModel;

// Maps the cores the design carries (kModelLogicAnalyzerBase, kModelI2cBase), with the faults
// that options ask for.
void installModelCores(BoardModel& model, const ModelOptions& options);

}  // namespace vorn
