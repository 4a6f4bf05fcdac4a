// The program's entry: options, then the script, then the ends of a run.
#include <cstdlib>

#include "platform/Platform.h"
#include "script/Console.h"
#include "script/Fatal.h"
#include "script/Options.h"
#include "script/ScriptRunner.h"

namespace {
void onEndSignal(int signalNumber) { vorn::endFromSignal(signalNumber); }
}  // namespace

int main(int argc, char** argv) {
    using namespace vorn;
    consoleInit();
    platform::installEndSignals(onEndSignal);

    Options options = parseOptions(argc, argv, [](const char* name) -> const char* { return std::getenv(name); });
    if (options.help) {
        outText(helpText());
        outFlush();
        return 0;
    }
    if (options.version) {
        outText("vorn " VORN_VERSION "\n");
        outFlush();
        return 0;
    }
    if (!options.error.empty()) {
        out("%s\n", options.error.c_str());
        outFlush();
        return 2;
    }
    runner.portSettings = options.port;

    out("Uruchamiam skrypt: %s\n", options.script.c_str());
    runner.runScript(options.script.c_str());
    if (options.defaultScript) {
        outText("Zakonczono wykonywanie skryptu, nacisnij dowolny klawisz\n");
        outFlush();
        platform::waitKey();
    }
    runner.shutDown();
    outFlush();
    return 0;
}
