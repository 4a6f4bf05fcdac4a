// The three ways of a problem: the console text, the located stderr line, the --strict tally.
#include "report/Diagnostics.h"

#include "common/SystemError.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "report/Console.h"
#include "report/JunitReport.h"

namespace vorn::diag {
namespace {

std::string scriptName;
const void* scriptPosition = nullptr;
CurrentLine lineOfScript = nullptr;
const char* currentLine = nullptr;
bool strictMode = false;
std::uint32_t failed = 0;
std::string pendingDetail;
std::string pendingReason;
std::string pendingHint;
int stream = 2;
bool colour = false;

// The summary names the first failed checks; a loop that fails a million times must not
// hold a million lines.
constexpr std::size_t kSummaryLimit = 100;
std::vector<std::string> summary;

std::string formatted(const char* format, va_list args) {
    char local[512];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(local, sizeof local, format, args);
    std::string text;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof local) {
        text.assign(local, static_cast<std::size_t>(n));
    } else if (n > 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

// "SCRIPT:LINE", "SCRIPT" before the first line, "vorn" outside a script.
std::string location() {
    if (scriptName.empty()) return "vorn";
    std::uint32_t line = scriptPosition != nullptr ? lineOfScript(scriptPosition) : 0;
    if (line == 0) return scriptName;
    return scriptName + ":" + std::to_string(line);
}

void writeStderr(const std::string& where, const char* severity, const std::string& message) {
    // Both streams often end in one log: what the console said first stands first.
    consoleBeforeStderr();
    std::string line = where + ": ";
    if (colour) line += std::strcmp(severity, "error") == 0 ? "\x1b[01;31m" : "\x1b[01;35m";
    line += severity;
    line += ':';
    if (colour) line += "\x1b[m";
    line += " " + message + "\n";
    if (stream >= 0) platform::writeFully(stream, line.data(), line.size());
}

void countFailed(const std::string& where, const std::string& message) {
    if (failed < 0xFFFFFFFFu) ++failed;
    if (summary.size() < kSummaryLimit) summary.push_back(where + ": " + message);
}

WarningRelay warningRelay = nullptr;

void warn(const std::string& consoleText, bool toConsole) {
    if (toConsole) outText(consoleText.data(), consoleText.size());
    std::string message = oneLine(consoleText.c_str());
    if (warningRelay != nullptr) {
        warningRelay(message);
        return;
    }
    std::string where = location();
    writeStderr(where, "warning", message);
    countFailed(where, message);
    junit::failure(where, message);
}

// A report that could not be written is said once, at the end; the run fails for it.
bool reportWritten() {
    int error = 0;
    if (junit::finish(error)) return true;
    writeStderr("vorn", "error", "nie mozna zapisac raportu JUnit " + junit::path() + ": " + systemErrorText(error));
    return false;
}

}  // namespace

std::string oneLine(const char* text) {
    std::string r;
    bool blank = false;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\b') {
            blank = true;
            continue;
        }
        if (blank && !r.empty()) r.push_back(' ');
        blank = false;
        r.push_back(static_cast<char>(c));
    }
    return r;
}

void enterScript(const char* name, const void* position, CurrentLine lineOf) {
    scriptName = name != nullptr ? name : "";
    scriptPosition = lineOf != nullptr ? position : nullptr;
    lineOfScript = lineOf;
}

void leaveScript() {
    scriptPosition = nullptr;
    currentLine = nullptr;
}

void carryingOut(const char* preparedLine) { currentLine = preparedLine; }

void commandStarts(bool check) {
    if (!junit::active()) return;
    std::string name = location();
    if (currentLine != nullptr && *currentLine != '\0') name.append(1, ' ').append(currentLine);
    junit::commandStarts(name, check);
}

void commandEnds() {
    if (junit::active()) junit::commandEnds();
}

const char* lineCarriedOut() { return currentLine; }

void warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    warn(text, true);
}

void quietWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    warn(text, false);
}

void errorDetail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    outText(text.data(), text.size());
    if (!pendingDetail.empty()) pendingDetail += ' ';
    pendingDetail += oneLine(text.c_str());
}

void errorDetailQuiet(const std::string& text) {
    if (!pendingDetail.empty()) pendingDetail += ' ';
    pendingDetail += oneLine(text.c_str());
}

const std::string& scriptNow() { return scriptName; }

std::uint32_t scriptLineNow() { return scriptPosition != nullptr ? lineOfScript(scriptPosition) : 0; }

std::string takeDetail() {
    std::string detail;
    detail.swap(pendingDetail);
    return detail;
}

void errorReason(int errnoValue) {
    if (errnoValue != 0) pendingReason = systemErrorText(errnoValue);
}

void errorHint(const std::string& hint) { pendingHint = hint; }

void fatalLine(const char* message) {
    std::string text = pendingDetail;
    if (text.empty() && message != nullptr) text = oneLine(message);
    if (text.empty()) text = "Blad podczas wykonywania skryptu";
    if (!pendingReason.empty()) text += ": " + pendingReason;
    if (!pendingHint.empty()) text += "; " + pendingHint;
    pendingDetail.clear();
    pendingReason.clear();
    pendingHint.clear();
    writeStderr(location(), "error", text);
    if (junit::active()) {
        junit::fatal(location(), text);
        reportWritten();
    }
}

void scriptFinding(const std::string& script, std::uint32_t line, std::uint32_t column, bool error,
                   const std::string& message) {
    // Appended piece by piece: a string temporary here draws a false warning of the i686 compiler.
    std::string where = script;
    if (line != 0) where.append(1, ':').append(std::to_string(line));
    if (line != 0 && column != 0) where.append(1, ':').append(std::to_string(column));
    writeStderr(where, error ? "error" : "warning", message);
}

void lineFromSignal(const char* message) {
    static char line[256];
    std::size_t n = 0;
    auto put = [&n](const char* text) {
        const std::size_t k = std::min(std::strlen(text), sizeof line - 1 - n);
        std::memcpy(line + n, text, k);
        n += k;
    };
    put("vorn: ");
    if (colour) put("\x1b[01;31m");
    put("error:");
    if (colour) put("\x1b[m");
    put(" ");
    put(message);
    put("\n");
    if (stream >= 0) platform::writeStandardBounded(stream, line, n);
}

void usageError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    writeStderr("vorn", "error", text);
}

void usageWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    writeStderr("vorn", "warning", text);
}

void setStrict(bool strict) { strictMode = strict; }

void setColour(bool on) { colour = on; }

std::uint32_t failedChecks() { return failed; }

void setWarningRelay(WarningRelay relay) { warningRelay = relay; }

int finishRun() {
    const bool written = reportWritten();
    if (!strictMode || failed == 0) return written ? 0 : 1;
    consoleBeforeStderr();
    std::string text = "vorn: --strict: nieudane sprawdzenia: " + std::to_string(failed) + "\n";
    for (const std::string& s : summary) text += "  " + s + "\n";
    if (failed > summary.size()) {
        text += "  ... i " + std::to_string(failed - summary.size()) + " dalszych\n";
    }
    if (stream >= 0) platform::writeFully(stream, text.data(), text.size());
    return 1;
}

void setStreamForTest(int fd) { stream = fd; }

void resetForTest() {
    scriptName.clear();
    scriptPosition = nullptr;
    currentLine = nullptr;
    strictMode = false;
    colour = false;
    failed = 0;
    pendingDetail.clear();
    pendingReason.clear();
    pendingHint.clear();
    summary.clear();
    junit::resetForTest();
}

}  // namespace vorn::diag
