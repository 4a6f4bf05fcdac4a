// Console output: one buffer in front of file descriptor 1, written through at once when
// standard output is a terminal.
#include "report/Console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Platform.h"

namespace vorn {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;
char buffer[kBufferSize];
// Only whole prints are counted in, so a signal handler flushing the buffer never sends half of one.
volatile std::size_t buffered = 0;
// Of those, the ones a flush has written so far: a signal's flush writes on from here.
volatile std::size_t flushed = 0;
// The end of a run by a signal has begun: what is written from then on must not wait long.
volatile bool ending = false;
bool immediate = false;
bool utf8Console = true;
bool batch = false;
bool lineOpen = false;  // the last byte printed was not a line feed
BeforeConsoleOutput beforeOutput = nullptr;
ConsoleTap consoleTap = nullptr;
ConsoleSink consoleSink = nullptr;

// Clears what stands on the terminal before the console writes there.
void clearTerminal() {
    if (beforeOutput != nullptr) beforeOutput();
}

// On a terminal, the text of the line still open (after the last line feed), so the progress
// line, which shares that line of the screen, can put it back when it goes. A longer one is
// not kept (tailKnown false until the next line feed).
constexpr std::size_t kTailSize = 512;
char tail[kTailSize];
volatile std::size_t tailLength = 0;
bool tailKnown = true;

void noteTail(const char* data, std::size_t length) {
    std::size_t start = length;
    while (start > 0 && data[start - 1] != '\n') --start;
    if (start > 0) {
        tailLength = 0;
        tailKnown = true;
    }
    const std::size_t n = length - start;
    if (!tailKnown || tailLength + n > kTailSize) {
        tailKnown = false;
        tailLength = 0;
        return;
    }
    std::memcpy(tail + tailLength, data + start, n);
    tailLength = tailLength + n;
}

// A console that could not be written (its reader gone, a file-size limit, a full disk)
// takes nothing more; the handler ends the run once, outside the write.
void (*failureHandler)(int error) = nullptr;
volatile bool failed = false;
int failedError = 0;
bool failureTold = false;

// Writes data[done, length); done grows with what went out.
void writeOut(const char* data, std::size_t length, volatile std::size_t& done) {
    if (consoleSink != nullptr) {
        consoleSink(data + done, length - done);
        done = length;
        return;
    }
    if (failed) return;
    if (!platform::writeStandardOutput(data, length, done)) {
        failedError = errno;
        failed = true;
    }
}

void tellFailure() {
    if (!failed || failureTold || failureHandler == nullptr) return;
    failureTold = true;
    failureHandler(failedError);
}

void flushBuffer() {
    if (buffered != 0) {
        // The sink allocates, so a signal must not come in the middle; a write to standard
        // output lets one in only while it waits, with flushed exact.
        const bool held = consoleSink != nullptr && platform::blockEndSignals();
        writeOut(buffer, buffered, flushed);
        // In this order a signal in between finds nothing left to write.
        buffered = 0;
        flushed = 0;
        if (consoleSink != nullptr && !held) platform::unblockEndSignals();
    }
    tellFailure();
}

void append(const char* data, std::size_t length) {
    clearTerminal();  // a no-op unless a progress line stands on the terminal
    if (consoleTap != nullptr) consoleTap(data, length);
    if (length != 0) lineOpen = data[length - 1] != '\n';
    if (buffered + length > kBufferSize) {
        flushBuffer();
    }
    if (length > kBufferSize) {
        if (immediate) noteTail(data, length);
        // Not the buffer's: a signal's flush leaves it cut where the signal came.
        volatile std::size_t done = 0;
        writeOut(data, length, done);
        tellFailure();
        return;
    }
    std::memcpy(buffer + buffered, data, length);
    buffered = buffered + length;
    if (immediate) {
        noteTail(data, length);
        flushBuffer();
    }
}

}  // namespace

void consoleInit() {
    platform::openStandardOutput();
    immediate = platform::isTerminal(1);
    utf8Console = platform::consoleUsesUtf8();
}

void setConsoleUtf8(bool utf8) { utf8Console = utf8; }

void setConsoleFailureHandler(void (*handler)(int error)) { failureHandler = handler; }

void out(const char* format, ...) {
    char local[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof local) {
        append(local, static_cast<std::size_t>(n));
    } else {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        append(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
}

void outText(const char* data, std::size_t length) { append(data, length); }

void outText(const char* text) { append(text, std::strlen(text)); }

char* outReserve(std::size_t& room) {
    clearTerminal();
    if (kBufferSize - buffered < kConsoleReserve) flushBuffer();
    room = kBufferSize - buffered;
    return buffer + buffered;
}

void outCommit(std::size_t length) {
    if (length == 0) return;
    if (consoleTap != nullptr) consoleTap(buffer + buffered, length);
    lineOpen = buffer[buffered + length - 1] != '\n';
    if (immediate) noteTail(buffer + buffered, length);
    buffered = buffered + length;
    if (immediate) flushBuffer();
}

void outFlush() { flushBuffer(); }

const char* consoleOpenLine(std::size_t& length) {
    if (!immediate || !tailKnown) return nullptr;
    length = tailLength;
    return tail;
}

void outEndOpenLine() {
    if (lineOpen) append("\n", 1);
}

bool outLineOpen() { return lineOpen; }

void outSetLineOpen(bool open) { lineOpen = open; }

std::size_t outFlushFromSignal() {
    ending = true;
    clearTerminal();
    const std::size_t n = buffered;
    const std::size_t from = flushed;
    // The sink allocates; nobody would read its bytes now anyway.
    if (consoleSink != nullptr || failed) {
        buffered = 0;
        return 0;
    }
    std::size_t lost = 0;
    if (from < n) lost = n - from - platform::writeStandardBounded(1, buffer + from, n - from);
    buffered = 0;
    flushed = 0;
    return lost;
}

bool consoleEnding() { return ending; }

void setBeforeConsoleOutput(BeforeConsoleOutput hook) { beforeOutput = hook; }

void setConsoleTap(ConsoleTap tap) { consoleTap = tap; }

void setConsoleSink(ConsoleSink sink) { consoleSink = sink; }

void setBatch(bool on) { batch = on; }

bool batchMode() { return batch; }

void consoleWaitKey() {
    flushBuffer();
    if (batch) return;
    platform::waitKey();
}

void consoleBeforeStderr() {
    clearTerminal();
    flushBuffer();
}

std::string localText(const char* utf8) {
    std::string result(utf8);
    if (utf8Console) {
        return result;
    }
    std::string converted;
    converted.reserve(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(result[i]);
        unsigned char next = i + 1 < result.size() ? static_cast<unsigned char>(result[i + 1]) : 0;
        if (c == 0xC5 && next == 0x9B) {  // ś
            converted.push_back(static_cast<char>(0x9C));
            ++i;
        } else if (c == 0xC4 && next == 0x87) {  // ć
            converted.push_back(static_cast<char>(0xE6));
            ++i;
        } else {
            converted.push_back(static_cast<char>(c));
        }
    }
    return converted;
}

}  // namespace vorn
