// The progress line: state of the one piece of work shown, drawn with a carriage return and
// erased with "\r" and the terminal's erase-to-end-of-line sequence.
#include "report/Progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/Platform.h"
#include "report/Console.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr char kErase[] = "\r\x1b[K";

int terminalKnown = -1;  // -1: not asked yet
bool sharesScreen = false;  // stdout shows on the same terminal: its open line is put back
bool busy = false;       // a piece of work owns the line
volatile int shown = 0;  // the line is on the terminal now
char label[64];
std::uint64_t total = 0;
Clock::time_point started;
Clock::time_point lastDraw;

bool stderrIsTerminal() {
    if (terminalKnown < 0) {
        terminalKnown = platform::isTerminal(2) ? 1 : 0;
        sharesScreen = terminalKnown == 1 && platform::sameTerminal(1, 2);
    }
    return terminalKnown == 1;
}

// "12.3 KB/s" style: bytes per second in B, KB or MB.
void formatRate(char* out, std::size_t size, double bytesPerSecond) {
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        std::snprintf(out, size, "%.1f MB/s", bytesPerSecond / (1024.0 * 1024.0));
    } else if (bytesPerSecond >= 1024.0) {
        std::snprintf(out, size, "%.1f KB/s", bytesPerSecond / 1024.0);
    } else {
        std::snprintf(out, size, "%.0f B/s", bytesPerSecond);
    }
}

}  // namespace

Progress::Progress(const char* what, std::uint64_t size) {
    if (busy || size < kProgressThreshold || batchMode() || !stderrIsTerminal()) return;
    owner_ = true;
    busy = true;
    setBeforeConsoleOutput(eraseProgressLine);
    std::snprintf(label, sizeof label, "%s", what);
    total = size;
    started = Clock::now();
    draw(0);
}

Progress::~Progress() {
    if (!owner_) return;
    eraseProgressLine();
    busy = false;
}

void Progress::draw(std::uint64_t done) {
    const Clock::time_point now = Clock::now();
    if (shown != 0 && now - lastDraw < kRedrawEvery && done < total) return;
    lastDraw = now;
    if (done > total) done = total;
    const double seconds = std::chrono::duration<double>(now - started).count();
    const unsigned percent = static_cast<unsigned>(done * 100u / total);
    char rate[24] = "";
    char left[32] = "";
    if (seconds > 0.05 && done > 0) {
        const double perSecond = static_cast<double>(done) / seconds;
        formatRate(rate, sizeof rate, perSecond);
        const std::uint64_t remaining = static_cast<std::uint64_t>(static_cast<double>(total - done) / perSecond + 0.5);
        std::snprintf(left, sizeof left, ", zostalo %llu:%02llu", static_cast<unsigned long long>(remaining / 60u),
                      static_cast<unsigned long long>(remaining % 60u));
    }
    // The console's own text goes first, so the line sits below it.
    outFlush();
    char line[192];
    int n = std::snprintf(line, sizeof line, "\r%s: %llu/%llu B (%u%%)%s%s%s\x1b[K", label,
                          static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent,
                          rate[0] != '\0' ? " " : "", rate, left);
    if (n > 0) platform::writeFully(2, line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
    shown = 1;
}

namespace {
// A terminal stopped with Ctrl-S must not hold up the end of a run by a signal.
void writeTerminal(const char* data, std::size_t length) {
    if (consoleEnding()) {
        platform::writeStandardBounded(2, data, length);
    } else {
        platform::writeFully(2, data, length);
    }
}
}  // namespace

void eraseProgressLine() {
    if (shown == 0) return;
    shown = 0;
    writeTerminal(kErase, sizeof kErase - 1);
    // The progress line was drawn over the console's open line (an echo waiting for its
    // result): its text goes back, so the line stands whole where the console goes on.
    std::size_t length = 0;
    const char* open = sharesScreen ? consoleOpenLine(length) : nullptr;
    if (open != nullptr && length > 0) writeTerminal(open, length);
}

void setProgressTerminalForTest(bool terminal) {
    terminalKnown = terminal ? 1 : 0;
    sharesScreen = false;
}

}  // namespace vorn
