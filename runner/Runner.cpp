// The one global ScriptRunner. Its static destruction at process end is the end-of-process
// handler: it shuts the board link down once more, which finds nothing left to do. Made, it
// hands the fatal end its shut-downs, so the reporting below it needs no name of it.
#include "runner/ScriptRunner.h"

#include "report/Fatal.h"

namespace vorn {

ScriptRunner::ScriptRunner() : stat(0), appendOutput(false), baseAddress(0) {
    setEndHooks([] { runner.shutDown(); }, [] { runner.shutDownFromSignal(); });
}

ScriptRunner runner;

}  // namespace vorn
