// The one global ScriptRunner. Its static destruction at process end is the end-of-process
// handler: it shuts the board link down once more, which finds nothing left to do.
#include "runner/ScriptRunner.h"

namespace vorn {

ScriptRunner::ScriptRunner() : stat(0), appendOutput(false), baseAddress(0) {}

ScriptRunner runner;

}  // namespace vorn
