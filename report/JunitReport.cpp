// The report's file: a fixed header slot (its figures padded with blanks inside the start tag,
// so they can be rewritten in place), the cases, the closing tags. A case is written over the
// closing tags with them after it, then the figures; the committed end moves only once a write
// is whole, so a signal that comes in between writes its own case from there and cuts the rest.
#include "report/JunitReport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Platform.h"
#include "report/Console.h"
#include "text/Decimal.h"
#include "text/XmlText.h"

namespace vorn::junit {
namespace {

constexpr char kTail[] = "</testsuite>\n</testsuites>\n";
// The figures' slot: tests, failures, errors of up to 10 digits and a time of up to 13.
constexpr std::size_t kFiguresWidth = 100;
// What a case keeps of its console lines; a live display can print for hours.
constexpr std::size_t kConsoleKeep = 64 * 1024;
// A loop that checks for hours must not make a report no CI page can load: passed checks
// are listed up to this count of cases, failed ones up to this count of failures; past either
// the stderr line says so once (the --strict tally still counts them all).
constexpr std::uint32_t kMaxCases = 100000;
constexpr std::uint32_t kMaxFailures = 100000;
bool capTold = false;

int fd = -1;
std::string reportPath;
bool finished = false;
int firstError = 0;
std::string suite;        // the suite's name, escaped for an attribute
std::string headerStart;  // everything before the figures; fixed once started
std::int64_t startMs = 0;
std::atomic<std::uint64_t> bodyEnd{0};
std::atomic<std::uint32_t> tests{0};
std::atomic<std::uint32_t> failures{0};
std::atomic<std::uint32_t> errors{0};

// The open command.
bool open = false;
bool openIsCheck = false;
std::string openName;
std::string openMessages;
std::string console;
bool consoleCut = false;
std::int64_t openStartMs = 0;

// What the signal handler writes for the open command: the start of its case up to its time,
// in two slots, the handler reading the one the index names while the other is rewritten.
std::string signalCase[2];
std::atomic<int> signalSlot{0};
std::atomic<std::int64_t> signalStartMs{0};
constexpr char kSignalMiddle[] = "\">\n    <error message=\"Przerwano sygnalem ";
constexpr char kSignalEnd[] = "\" type=\"signal\"></error>\n  </testcase>\n";

void tap(const char* data, std::size_t length) {
    if (!open || consoleCut) return;
    if (console.size() + length > kConsoleKeep) {
        console.append(data, kConsoleKeep - console.size());
        consoleCut = true;
        return;
    }
    console.append(data, length);
}


std::size_t putText(char* out, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

// Milliseconds as seconds with three decimals.
std::size_t putSeconds(char* out, std::int64_t ms) {
    if (ms < 0) ms = 0;
    const std::uint64_t v = static_cast<std::uint64_t>(ms);
    std::size_t n = putDecimal(out, v / 1000);
    out[n++] = '.';
    out[n++] = static_cast<char>('0' + v / 100 % 10);
    out[n++] = static_cast<char>('0' + v / 10 % 10);
    out[n++] = static_cast<char>('0' + v % 10);
    return n;
}

// The figures of the start tag, padded to their slot, and its '>'.
std::size_t putFigures(char* out, std::uint32_t t, std::uint32_t f, std::uint32_t e, std::int64_t ms) {
    std::size_t n = putText(out, " tests=\"");
    n += putDecimal(out + n, t);
    n += putText(out + n, "\" failures=\"");
    n += putDecimal(out + n, f);
    n += putText(out + n, "\" errors=\"");
    n += putDecimal(out + n, e);
    n += putText(out + n, "\" skipped=\"0\" time=\"");
    n += putSeconds(out + n, ms);
    out[n++] = '"';
    while (n < kFiguresWidth) out[n++] = ' ';
    out[n++] = '>';
    out[n++] = '\n';
    return n;
}

void noteFailure() {
    if (firstError == 0) firstError = errno != 0 ? errno : EIO;
}

void writeFigures() {
    char figures[kFiguresWidth + 2];
    const std::size_t n = putFigures(figures, tests, failures, errors, platform::steadyMs() - startMs);
    if (!platform::writeAt(fd, headerStart.size(), figures, n)) noteFailure();
}

// kind: nullptr for a passed case, else "failure" or "error".
void writeCase(const std::string& name, const char* kind, const std::string& message, std::int64_t ms) {
    const bool listed = kind == nullptr ? tests < kMaxCases : kind[0] != 'f' || failures < kMaxFailures;
    if (!listed) {
        if (!capTold) {
            capTold = true;
            const std::string line = "vorn: warning: raport JUnit " + reportPath + ": dalsze sprawdzenia pominieto (najwiecej " +
                                     std::to_string(kMaxCases) + " zaliczonych i " + std::to_string(kMaxFailures) + " nieudanych)\n";
            consoleBeforeStderr();
            platform::writeFully(2, line.data(), line.size());
        }
        return;
    }
    std::string xml = "  <testcase name=\"" + xmlText(name, true) + "\" classname=\"" + suite + "\" time=\"";
    char seconds[32];
    xml.append(seconds, putSeconds(seconds, ms));
    xml += "\">\n";
    std::string shown = console;
    if (consoleCut) shown += "\n[...]\n";
    if (kind != nullptr) {
        xml += std::string("    <") + kind + " message=\"" + xmlText(message, true) + "\" type=\"" +
               (std::strcmp(kind, "error") == 0 ? "error" : "warning") + "\">" + xmlText(shown, false) + "</" + kind + ">\n";
    } else if (!shown.empty()) {
        xml += "    <system-out>" + xmlText(shown, false) + "</system-out>\n";
    }
    xml += "  </testcase>\n";
    const std::uint64_t at = bodyEnd;
    const std::size_t caseLength = xml.size();
    xml += kTail;
    // On Windows the end of a Ctrl-C runs on a thread of its own: it waits for this write
    // rather than moving the file's position under it.
    const bool held = platform::blockEndSignals();
    if (platform::writeAt(fd, at, xml.data(), xml.size())) {
        bodyEnd = at + caseLength;
        ++tests;
        if (kind != nullptr && kind[0] == 'f') ++failures;
        if (kind != nullptr && kind[0] == 'e') ++errors;
        writeFigures();
    } else {
        noteFailure();
    }
    if (!held) platform::unblockEndSignals();
}

void closeOpen() {
    if (!open) return;
    if (openIsCheck || !openMessages.empty()) {
        writeCase(openName, openMessages.empty() ? nullptr : "failure", openMessages, platform::steadyMs() - openStartMs);
    }
    open = false;
    console.clear();
    consoleCut = false;
}

void prepareSignalCase(const std::string& name) {
    const int next = 1 - signalSlot.load();
    signalCase[next] = "  <testcase name=\"" + xmlText(name, true) + "\" classname=\"" + suite + "\" time=\"";
    signalStartMs = platform::steadyMs();
    signalSlot = next;
}

}  // namespace

bool start(const char* path, const std::string& suiteName) {
    reportPath = path;
    fd = platform::openReportFile(path);
    if (fd < 0) return false;
    finished = false;
    firstError = 0;
    capTold = false;
    suite = xmlText(suiteName, true);
    startMs = platform::steadyMs();
    char stamp[32] = "1970-01-01T00:00:00";
    const std::time_t now = std::time(nullptr);
    if (const std::tm* utc = std::gmtime(&now); utc != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", utc);
    headerStart = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n<testsuite name=\"") + suite +
                  "\" timestamp=\"" + stamp + "\"";
    char figures[kFiguresWidth + 2];
    std::string document = headerStart;
    document.append(figures, putFigures(figures, 0, 0, 0, 0));
    bodyEnd = document.size();
    document += kTail;
    if (!platform::writeAt(fd, 0, document.data(), document.size())) {
        const int e = errno;
        platform::closeFile(fd);
        fd = -1;
        errno = e;
        return false;
    }
    prepareSignalCase(suiteName);
    setConsoleTap(tap);
    return true;
}

bool active() { return fd >= 0 && !finished; }

const std::string& path() { return reportPath; }

void commandStarts(const std::string& name, bool isCheck) {
    if (!active()) return;
    closeOpen();
    open = true;
    openIsCheck = isCheck;
    openName = name;
    openMessages.clear();
    openStartMs = platform::steadyMs();
    prepareSignalCase(name);
}

void commandEnds() {
    if (!active()) return;
    // A signal before the next command is told at the last one.
    closeOpen();
}

void failure(const std::string& where, const std::string& message) {
    if (!active()) return;
    if (open) {
        if (!openMessages.empty()) openMessages += "; ";
        openMessages += message;
        return;
    }
    writeCase(where, "failure", message, 0);
}

void fatal(const std::string& where, const std::string& message) {
    if (!active()) return;
    const bool wasOpen = open;
    const std::string name = open ? openName : where;
    const std::int64_t ms = open ? platform::steadyMs() - openStartMs : 0;
    // Failed checks of the same command before the error go with it.
    const std::string text = wasOpen && !openMessages.empty() ? openMessages + "; " + message : message;
    open = false;
    writeCase(name, "error", text, ms);
    console.clear();
    finished = true;
}

bool finish(int& error) {
    if (fd < 0) return true;
    if (!finished) {
        closeOpen();
        writeFigures();
        finished = true;
    }
    error = firstError;
    return firstError == 0;
}

void finishFromSignal(int signalNumber) {
    if (!active()) return;
    finished = true;
    const std::int64_t now = platform::steadyMs();
    char figures[kFiguresWidth + 2];
    std::size_t n = putFigures(figures, tests + 1, failures, errors + 1, now - startMs);
    platform::writeAt(fd, headerStart.size(), figures, n);
    const std::string& start = signalCase[signalSlot.load()];
    std::uint64_t at = bodyEnd;
    platform::writeAt(fd, at, start.data(), start.size());
    at += start.size();
    char middle[160];
    n = putSeconds(middle, now - signalStartMs);
    n += putText(middle + n, kSignalMiddle);
    n += putDecimal(middle + n, static_cast<std::uint64_t>(signalNumber));
    n += putText(middle + n, kSignalEnd);
    n += putText(middle + n, kTail);
    platform::writeAt(fd, at, middle, n);
    platform::truncateAt(fd, at + n);
}

void resetForTest() {
    if (fd >= 0) platform::closeFile(fd);
    fd = -1;
    open = false;
    finished = false;
    console.clear();
    setConsoleTap(nullptr);
}

}  // namespace vorn::junit
