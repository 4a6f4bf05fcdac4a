// The process, timing and console commands: run, sleep, exit, waitforkey and print.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "board/TracePort.h"
#include "platform/Platform.h"
#include "script/CommandTable.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"

namespace vorn {

void ScriptRunner::runProgram(const char* commandLine) {
    out("\trun %s\n", commandLine != nullptr ? commandLine : "");
    if (commandLine == nullptr) reportFatal(FatalBadInstruction, nullptr);
    // The child shares the console: what we printed must stand before what it prints. A port
    // recording is complete up to here too, for a program that reads it.
    outFlush();
    flushTraces();
    platform::ProgramEnd end;
    if (!platform::runCommandLine(commandLine, end)) {
        int reason = errno;
        diag::errorDetail("Blad podczas wykonywania instrukcji: %s\n", commandLine);
        diag::errorReason(reason);
        if (platform::isShellBuiltin(commandLine)) {
            diag::errorHint(std::string("to polecenie wbudowane cmd, nie program: run cmd /c ") + commandLine);
        }
        reportFatal(FatalMessage, nullptr);
    }
    // The console says nothing of how the program ended; a check of the run may want to know.
    if (end.signalNumber != 0) {
        diag::quietWarning("program '%s' zakonczony sygnalem %d", commandLine, end.signalNumber);
    } else if (end.exitCode != 0) {
        diag::quietWarning("program '%s' zakonczyl sie kodem %d", commandLine, end.exitCode);
    }
    // The program may have rewritten the script itself.
    if (script != nullptr) script->refresh();
}

void ScriptRunner::sleepCommand(std::int32_t milliseconds) {
    out("\tsleep %d (dec)\n", milliseconds);
    if (simulating != 0) {
        recordSleep(milliseconds);
        return;
    }
    if (milliseconds < 0) {
        // A negative count of milliseconds would be an endless wait; an unattended run must not hang.
        diag::warning("\tUwaga: ujemny czas uspienia, pominieto\n");
        return;
    }
    // A replayed board answers at once: its pauses would only slow the replay down.
    if (!portSettings.keepsTime()) return;
    outFlush();
    platform::sleepMs(static_cast<std::uint32_t>(milliseconds));
}

void ScriptRunner::exitCommand() {
    outText("\texit\n");
    shutDown();
    outFlush();
    std::exit(diag::finishRun());
}

void ScriptRunner::waitForKey() {
    outText("waitforkey. Nacisnij dowolny klawisz\n");
    consoleWaitKey();
}

// A rest of only blanks cannot occur: the split leaves none in front of it.
ArgProblem checkRun(const ParsedCommand& c) { return c.rest[0] == '\0' ? ArgProblem::MissingFields : ArgProblem::None; }

void commandRun(CommandContext& c) { c.runner.runProgram(c.rest); }

void commandSleep(CommandContext& c) {
    if (checkArguments(c) != ArgProblem::None) failWithLine(c);
    c.runner.sleepCommand(c.args.dec);
}

void commandExit(CommandContext& c) { c.runner.exitCommand(); }

void commandWaitforkey(CommandContext& c) { c.runner.waitForKey(); }

void commandPrint(CommandContext& c) {
    outText(c.rest);
    outText("\n");
}

}  // namespace vorn
