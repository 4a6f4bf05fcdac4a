// Fatal errors and the end of a run after an outside signal.
#include "report/Fatal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/JunitReport.h"

namespace vorn {

void printFatalMessage(FatalKind kind, const char* text) {
    switch (kind) {
        case FatalMessage:
            if (text != nullptr) out("%s\n", text);
            break;
        case FatalCannotOpen:
            out("Nie moze otworzyc pliku: %s\n", text != nullptr ? text : "");
            break;
        case FatalOutOfMemory:
            outText("Zabraklo pamieci\n");
            break;
        case FatalBadInstruction:
            if (text != nullptr) out("\t%s\n", text);
            outText("Bledna instrukcja w uruchomionym skrypcie\n");
            break;
        case FatalCpldAddress:
            outText("Blad odczytu adresu ukladu CPLD.\n\tUklad CPLD zle zaprogramowany lub zle polaczenie z plyta XSV\n"
                    "\tZob. instrukcje: ver, eppmode\n");
            break;
        case FatalBaseAddress:
            if (text != nullptr) out("\t%s\n", text);
            outText("Adres bazowy dla tego urzadzenia nie zostal poprawnie ustawiony, patrz instrukcja urzadzenie_baseadr\n");
            break;
        case FatalStatusIndex:
            outText("Zla wartosc indeksu pamieci statusowej.\nBledna instrukcja w uruchomionym skrypcie\n");
            break;
        default:
            break;
    }
}

namespace {
EndHook endShutDown = nullptr;
EndHook endShutDownFromSignal = nullptr;
FatalRelay fatalRelay = nullptr;

// The kind's message as the one line of the stderr diagnostic: the offending line after the
// verdict, so the verdict starts the line.
std::string fatalSummary(FatalKind kind, const char* text) {
    const bool hasText = text != nullptr && *text != '\0';
    switch (kind) {
        case FatalMessage:
            return hasText ? std::string(text) : std::string();
        case FatalCannotOpen:
            return std::string("Nie moze otworzyc pliku: ") + (text != nullptr ? text : "");
        case FatalOutOfMemory:
            return "Zabraklo pamieci";
        case FatalBadInstruction: {
            // Raised without the line (inside a command), the stderr line still names it.
            const char* line = hasText ? text : diag::lineCarriedOut();
            return std::string("Bledna instrukcja w uruchomionym skrypcie") +
                   (line != nullptr && *line != '\0' ? std::string(": ") + line : "");
        }
        case FatalCpldAddress:
            return "Blad odczytu adresu ukladu CPLD: uklad CPLD zle zaprogramowany lub zle polaczenie z plyta XSV";
        case FatalBaseAddress:
            return std::string("Adres bazowy dla tego urzadzenia nie zostal poprawnie ustawiony") +
                   (hasText ? std::string(": ") + text : "");
        case FatalStatusIndex:
            return "Zla wartosc indeksu pamieci statusowej";
        default:
            return std::string();
    }
}
}  // namespace

void setEndHooks(EndHook shutDown, EndHook shutDownFromSignal) {
    endShutDown = shutDown;
    endShutDownFromSignal = shutDownFromSignal;
}

void setFatalRelay(FatalRelay relay) { fatalRelay = relay; }

void reportFatal(FatalKind kind, const char* text) {
    if (fatalRelay != nullptr) fatalRelay(kind, text);
    // A file that cannot be opened says why on the stderr line (errno of the failed open).
    if (kind == FatalCannotOpen) diag::errorReason(errno);
    printFatalMessage(kind, text);
    diag::fatalLine(fatalSummary(kind, text).c_str());
    outText("Blad podczas wykonywania skryptu\nNacisnij dowolny klawisz\n");
    // A data file half written beside the one it was to replace goes; the old one stays.
    platform::removePendingReplacement();
    if (endShutDown != nullptr) endShutDown();
    consoleWaitKey();
    outFlush();
    std::exit(kFatalExitCode);
}

void endOnConsoleFailure(int error) {
    diag::errorReason(error);
    reportFatal(FatalMessage, "Blad zapisu na standardowe wyjscie");
}

void endFromSignal(int signalNumber) {
    platform::stopChild(signalNumber);
    outFlushFromSignal();
    platform::restoreTerminal();
    if (endShutDownFromSignal != nullptr) endShutDownFromSignal();
    // A data file half written beside the one it was to replace goes; the old one stays.
    platform::removePendingReplacement();
    char message[96] = "\nPrzerwano sygnalem ";
    std::size_t n = std::strlen(message);
    char digits[12];
    int d = 0;
    int value = signalNumber;
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && d < 11);
    while (d > 0) message[n++] = digits[--d];
    const char tail[] = "\nBlad podczas wykonywania skryptu\n";
    std::memcpy(message + n, tail, sizeof tail);
    platform::writeFully(1, message, std::strlen(message));
    junit::finishFromSignal(signalNumber);
    platform::exitFromSignal(signalNumber);
}

}  // namespace vorn
