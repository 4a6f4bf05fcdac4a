// Placeholder until the model cores exist: the design holds only what BoardModel maps itself
// (the RAM). The cores' developer replaces this body.
#include "board/model/ModelCores.h"

namespace vorn {

void installModelCores(BoardModel&, const ModelOptions&) {}

}  // namespace vorn
