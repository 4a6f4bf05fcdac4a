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
#include "text/Decimal.h"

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

bool isFatalKind(FatalKind kind) {
    switch (kind) {
        case FatalMessage:
        case FatalCannotOpen:
        case FatalOutOfMemory:
        case FatalBadInstruction:
        case FatalCpldAddress:
        case FatalBaseAddress:
        case FatalStatusIndex:
            return true;
        default:
            return false;
    }
}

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
    std::size_t lost = outFlushFromSignal();
    platform::restoreTerminal();
    if (endShutDownFromSignal != nullptr) endShutDownFromSignal();
    // A data file half written beside the one it was to replace goes; the old one stays.
    platform::removePendingReplacement();
    // Static: a write given up on may still read it.
    static char message[96] = "\nPrzerwano sygnalem ";
    std::size_t n = std::strlen("\nPrzerwano sygnalem ");
    const std::size_t digitsAt = n;
    n += putDecimal(message + n, static_cast<std::size_t>(signalNumber > 0 ? signalNumber : 0));
    const std::size_t digitsEnd = n;
    const char tail[] = "\nBlad podczas wykonywania skryptu\n";
    std::memcpy(message + n, tail, sizeof tail - 1);
    n += sizeof tail - 1;
    // After a piece standard output did not take, the message would hide the gap.
    lost += lost != 0 ? n : n - platform::writeStandardBounded(1, message, n);
    if (lost != 0) {
        // A log that lost the end of the console still says how the run ended.
        static char line[160];
        std::size_t m = 0;
        auto put = [&m](const char* text) {
            const std::size_t k = std::strlen(text);
            std::memcpy(line + m, text, k);
            m += k;
        };
        put("Przerwano sygnalem ");
        std::memcpy(line + m, message + digitsAt, digitsEnd - digitsAt);
        m += digitsEnd - digitsAt;
        put("; standardowe wyjscie nie przyjmuje danych, pominieto ");
        m += putDecimal(line + m, lost);
        put(" B konca wydruku");
        line[m] = '\0';
        diag::lineFromSignal(line);
    }
    junit::finishFromSignal(signalNumber);
    platform::exitFromSignal(signalNumber);
}

}  // namespace vorn
