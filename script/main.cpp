// The program's entry: options, then the script, then the ends of a run.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/ports/PortList.h"
#include "board/remote/PortServer.h"
#include "common/About.h"
#include "common/SystemError.h"
#include "cores/LogicAnalyzer.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "report/JunitReport.h"
#include "script/Options.h"
#include "script/ScriptCheck.h"
#include "script/ScriptFile.h"
#include "runner/ScriptRunner.h"

namespace {
// The handler only passes the number on; what ending by signal means is decided in endFromSignal.
void onEndSignal(int signalNumber) { vorn::endFromSignal(signalNumber); }
}  // namespace

int main(int argc, char** argv) {
    using namespace vorn;
    // The handlers come first: from here on a signal ends the run through its own path.
    platform::installEndSignals(onEndSignal);
    platform::ignoreWriteSignals();
    consoleInit();
    setConsoleFailureHandler([](int error) { endOnConsoleFailure(error); });

    // Names on the command line are kept whole (on Windows: every letter of the wide command line).
    const std::vector<std::string> words = platform::commandLineWords(argc, argv);
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());
    args.push_back(nullptr);
    Options options = parseOptions(static_cast<int>(words.size()), args.data(), platform::optionVariable);
    diag::setColour(colourWanted(options, platform::terminalTakesColour(2), platform::optionVariable));
    if (!options.error.empty()) {
        diag::usageError("%s", options.error.c_str());
        // A report named before the mistake (VORN_JUNIT, an earlier --junit) must not keep the
        // last run's results: it holds the mistake instead.
        if (!options.junit.empty() && junit::start(options.junit.c_str(), "vorn")) {
            junit::fatal("vorn", options.error);
            int reason = 0;
            junit::finish(reason);
        }
        std::string hint = usageHint();
        platform::writeFully(2, hint.data(), hint.size());
        return 2;
    }
    if (options.help) {
        outText(helpText().c_str());
        outFlush();
        return 0;
    }
    if (options.version) {
        outText(versionText("vorn").c_str());
        outFlush();
        return 0;
    }
    if (options.listPorts) {
        std::string ports;
        const bool usable = ports::listPorts(ports);
        outText(ports.c_str());
        outFlush();
        return usable ? 0 : 1;
    }
    if (options.check) return checkScripts(options.checkScripts, options.werror);
    if (options.servePort) {
        PortSettings served = options.port;
        served.spec = options.servedSpec;
        return remote::servePort(served);
    }
    if (!options.ignored.empty()) {
        std::string ignored;
        for (const std::string& a : options.ignored) {
            if (!ignored.empty()) ignored += ' ';
            ignored += platform::nameAsText(a.c_str());
        }
        diag::usageWarning("argumenty po nazwie skryptu pominieto: %s", ignored.c_str());
    }
    runner.portSettings = options.port;
    setBatch(options.batch);
    diag::setStrict(options.strict);
    laVcdSettings = options.laVcd;

    if (!options.junit.empty()) {
        const std::string suite = !options.lines.empty() ? std::string(kLinesScript)
                                                          : platform::nameAsText(ScriptFile::shownName(options.script.c_str()));
        if (!junit::start(options.junit.c_str(), suite)) {
            const int reason = errno;
            diag::usageError("nie mozna zapisac raportu JUnit %s: %s", platform::nameAsText(options.junit.c_str()).c_str(),
                             systemErrorText(reason).c_str());
            return 2;
        }
    }
    out("Uruchamiam skrypt: %s\n", platform::nameAsText(options.script.c_str()).c_str());
    if (!options.lines.empty()) {
        std::string text;
        for (const std::string& l : options.lines) text += l + "\n";
        runner.runScript(options.script.c_str(), &text);
    } else {
        runner.runScript(options.script.c_str());
    }
    if (options.defaultScript) {
        outText("Zakonczono wykonywanie skryptu, nacisnij dowolny klawisz\n");
        consoleWaitKey();
    }
    runner.shutDown();
    outFlush();
    return diag::finishRun();
}
