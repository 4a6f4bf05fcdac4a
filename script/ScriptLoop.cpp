// runScript: the only loop of the system. Takes each line as the script file reads it (read,
// prepared, split) and dispatches it.
#include "script/ScriptLoop.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "script/CommandTable.h"
#include "script/Options.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "script/ScriptFile.h"
#include "runner/ScriptRunner.h"

namespace vorn {

void ScriptRunner::runScript(const char* name, const std::string* text) {
    ScriptFile file;
    // The name as the console shows it (on Windows a name of the command line is UTF-8).
    const std::string shown = text != nullptr ? std::string(name) : platform::nameAsText(ScriptFile::shownName(name));
    diag::enterScript(shown.c_str(), nullptr);
    if (!(text != nullptr ? file.openText(*text) : file.open(name))) {
        int reason = errno;
        if (file.isTooLarge()) {
            diag::errorDetail("Skrypt %s jest za duzy: wiecej niz %u MB (dec); tyle najwiecej czyta vorn\n",
                              shown.c_str(), static_cast<unsigned>(ScriptFile::kMaxBytes >> 20));
            reportFatal(FatalMessage, nullptr);
        }
        diag::errorDetail("Nie mozna otworzyc skryptu z komendami pliku: %s\n", shown.c_str());
        diag::errorReason(reason);
        // Started without a script (from Explorer, say): what it was looking for, and how else.
        if (std::strcmp(name, kDefaultScript) == 0) {
            diag::errorHint(std::string("bez argumentow vorn wykonuje skrypt ") + kDefaultScript +
                            " z biezacego folderu: zapisz tam skrypt pod ta nazwa albo podaj skrypt w wierszu "
                            "polecen, np. " + platform::demoCommandHelp());
        }
        outText("\nVorn vorn.exe v. 1.1\nUzywaj:\n"
                "\t- bez parametrow: wykona domyslnie skrypt vorn.txt\n"
                "\t- z 1 parametrem: vorn.exe [nazwa skrytpu z komendami]\n");
        reportFatal(FatalMessage, nullptr);
    }
    script = &file;
    diag::enterScript(shown.c_str(), &file);
    char line[kLineCapacity];
    char word[kWordCapacity];
    const char* rest = "";
    for (;;) {
        const ScriptLine step = file.readCommandLine(line, word, &rest);
        if (step == ScriptLine::End) {
            // At once, or after a program the script ran rewrote it so: nothing to carry out.
            if (file.isUtf16()) {
                diag::errorDetail("Skrypt %s jest zapisany w UTF-16: zapisz go jako ANSI lub UTF-8\n",
                                  shown.c_str());
                reportFatal(FatalMessage, nullptr);
            }
            break;
        }
        if (step == ScriptLine::LineTooLong || step == ScriptLine::WordTooLong) reportFatal(FatalBadInstruction, line);
        if (step == ScriptLine::Command) {
            diag::carryingOut(line);
            dispatchLine(*this, file, line, word, rest);
            lineDone();
        }
    }
    script = nullptr;
    diag::leaveScript();
}

}  // namespace vorn
