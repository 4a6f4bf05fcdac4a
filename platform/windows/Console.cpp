// Console facts, console text and the unechoed key wait on Windows. Messages are Windows-1250
// bytes; a console shows them through the wide console call whatever its code page (a Polish
// console is usually 852, where the 1250 bytes of ś and ć would show as other letters), while
// files and pipes get the bytes as they are with CR LF line ends, the convention of Windows
// console programs. Everything here is plain Win32, safe on the console control thread.
#include <windows.h>

#include <cerrno>

#include "platform/Platform.h"
#include "platform/windows/CutWrites.h"
#include "platform/windows/Handles.h"

namespace vorn::platform {
namespace {

constexpr UINT kMessageCodePage = 1250;
constexpr std::size_t kChunk = 512;

DWORD savedInputMode = 0;
volatile LONG inputModeSaved = 0;

// A write cancelled part way (an end cutting it) still counts what went out.
bool writeRaw(HANDLE h, const char* p, std::size_t length, std::size_t& sent) {
    while (length > 0) {
        DWORD part = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD done = 0;
        const BOOL ok = WriteFile(h, p, part, &done, nullptr);
        sent += done;
        if (!ok) {
            if (GetLastError() == ERROR_OPERATION_ABORTED) {
                errno = EINTR;
                return false;
            }
            noteFailure();
            return false;
        }
        p += done;
        length -= done;
    }
    return true;
}

// The message code page has one UTF-16 unit a byte, so units written count bytes.
bool writeConsole(HANDLE h, const char* p, std::size_t length, std::size_t& sent) {
    wchar_t wide[kChunk];
    while (length > 0) {
        int part = static_cast<int>(length > kChunk ? kChunk : length);
        int n = MultiByteToWideChar(kMessageCodePage, 0, p, part, wide, static_cast<int>(kChunk));
        if (n <= 0) return writeRaw(h, p, length, sent);
        int at = 0;
        while (at < n) {
            DWORD done = 0;
            const BOOL ok = WriteConsoleW(h, wide + at, static_cast<DWORD>(n - at), &done, nullptr);
            if (n == part) sent += done;
            if (!ok || done == 0) {
                if (!ok && GetLastError() == ERROR_OPERATION_ABORTED) {
                    errno = EINTR;
                    return false;
                }
                noteFailure();
                return false;
            }
            at += static_cast<int>(done);
        }
        if (n != part) sent += static_cast<std::size_t>(part);
        p += part;
        length -= static_cast<std::size_t>(part);
    }
    return true;
}

// A cut that left a line's CR out without its LF: the next text to the same handle starts
// with that LF alone, or the reader would see the CR twice.
volatile LONG carriageOut[3] = {0, 0, 0};

bool writeRedirected(int fd, HANDLE h, const char* p, std::size_t length, std::size_t& sent) {
    char out[2 * kChunk];
    std::size_t used = 0;
    std::size_t from = 0;  // the first byte of p in out
    bool skipCarriage = InterlockedExchange(&carriageOut[fd], 0) != 0 && length > 0 && p[0] == '\n';
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length) {
            if (p[i] == '\n' && !(i == 0 && skipCarriage)) out[used++] = '\r';
            out[used++] = p[i];
            if (used < sizeof out - 1) continue;
        }
        std::size_t wrote = 0;
        const bool ok = writeRaw(h, out, used, wrote);
        if (!ok) {
            bool carriageLeft = false;
            sent += textBytesOut(p + from, (i < length ? i + 1 : length) - from, wrote, from == 0 && skipCarriage,
                                 carriageLeft);
            if (carriageLeft) carriageOut[fd] = 1;
            return false;
        }
        sent += i + (i < length ? 1 : 0) - from;
        from = i + 1;
        used = 0;
    }
    return true;
}

}  // namespace

std::size_t textBytesOut(const char* text, std::size_t length, std::size_t wrote, bool firstWithoutCarriage,
                         bool& carriageLeft) {
    carriageLeft = false;
    std::size_t at = 0;
    for (std::size_t k = 0; k < length; ++k) {
        const bool carriage = text[k] == '\n' && !(k == 0 && firstWithoutCarriage);
        const std::size_t size = carriage ? 2 : 1;
        if (at + size > wrote) {
            carriageLeft = carriage && at + 1 == wrote;
            return k;
        }
        at += size;
    }
    return length;
}

bool isTerminal(int fd) {
    DWORD mode = 0;
    HANDLE h = handleOf(fd);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool terminalTakesColour(int fd) {
    DWORD mode = 0;
    HANDLE h = handleOf(fd);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetConsoleMode(h, &mode) == 0) return false;
    constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    return (mode & kVirtualTerminal) != 0 || SetConsoleMode(h, mode | kVirtualTerminal) != 0;
}

// A process has one console: two handles that both are console handles show on it.
bool sameTerminal(int fd, int other) { return isTerminal(fd) && isTerminal(other); }

// The messages' few letters are Windows-1250 bytes; the console output below shows them.
bool consoleUsesUtf8() { return false; }

bool writeCounted(int fd, const void* data, std::size_t length, std::size_t& sent) {
    const char* p = static_cast<const char*>(data);
    HANDLE h = handleOf(fd);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (fd == 1 || fd == 2) {
        DWORD mode = 0;
        return GetConsoleMode(h, &mode) ? writeConsole(h, p, length, sent) : writeRedirected(fd, h, p, length, sent);
    }
    return writeRaw(h, p, length, sent);
}

bool writeFully(int fd, const void* data, std::size_t length) {
    std::size_t sent = 0;
    return writeCounted(fd, data, length, sent);
}

void waitKey() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        savedInputMode = mode;
        inputModeSaved = 1;
        // Ctrl-C stays a control event (processed input), as it stays a signal on Linux.
        SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
        for (;;) {
            INPUT_RECORD record;
            DWORD got = 0;
            if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
            if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
            WORD key = record.Event.KeyEvent.wVirtualKeyCode;
            // A modifier alone is not a key press the user means.
            if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_LWIN ||
                key == VK_RWIN || key == VK_NUMLOCK || key == VK_SCROLL)
                continue;
            break;
        }
        restoreTerminal();
        return;
    }
    // Not a console: one byte, and end of input returns at once.
    char key = 0;
    DWORD got = 0;
    ReadFile(in, &key, 1, &got, nullptr);
}

void restoreTerminal() {
    if (InterlockedExchange(&inputModeSaved, 0) != 0) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
}

}  // namespace vorn::platform
