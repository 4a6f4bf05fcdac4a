// Console facts, console text and the unechoed key wait on Windows. Messages are Windows-1250
// bytes; a console shows them through the wide console call whatever its code page (a Polish
// console is usually 852, where the 1250 bytes of ś and ć would show as other letters), while
// files and pipes get the bytes as they are with CR LF line ends, the convention of Windows
// console programs. Everything here is plain Win32, safe on the console control thread.
#include <windows.h>

#include <cerrno>

#include "platform/Platform.h"
#include "platform/windows/Handles.h"

namespace vorn::platform {
namespace {

constexpr UINT kMessageCodePage = 1250;
constexpr std::size_t kChunk = 512;

DWORD savedInputMode = 0;
volatile LONG inputModeSaved = 0;

bool writeRaw(HANDLE h, const char* p, std::size_t length) {
    while (length > 0) {
        DWORD part = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD done = 0;
        if (!WriteFile(h, p, part, &done, nullptr)) {
            noteFailure();
            return false;
        }
        p += done;
        length -= done;
    }
    return true;
}

bool writeConsole(HANDLE h, const char* p, std::size_t length) {
    wchar_t wide[kChunk];
    while (length > 0) {
        int part = static_cast<int>(length > kChunk ? kChunk : length);
        int n = MultiByteToWideChar(kMessageCodePage, 0, p, part, wide, static_cast<int>(kChunk));
        if (n <= 0) return writeRaw(h, p, length);
        int at = 0;
        while (at < n) {
            DWORD done = 0;
            if (!WriteConsoleW(h, wide + at, static_cast<DWORD>(n - at), &done, nullptr) || done == 0) {
                noteFailure();
                return false;
            }
            at += static_cast<int>(done);
        }
        p += part;
        length -= static_cast<std::size_t>(part);
    }
    return true;
}

bool writeRedirected(HANDLE h, const char* p, std::size_t length) {
    char out[2 * kChunk];
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (p[i] == '\n') out[used++] = '\r';
        out[used++] = p[i];
        if (used >= sizeof out - 1) {
            if (!writeRaw(h, out, used)) return false;
            used = 0;
        }
    }
    return writeRaw(h, out, used);
}

}  // namespace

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

bool writeFully(int fd, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    HANDLE h = handleOf(fd);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (fd == 1 || fd == 2) {
        DWORD mode = 0;
        return GetConsoleMode(h, &mode) ? writeConsole(h, p, length) : writeRedirected(h, p, length);
    }
    return writeRaw(h, p, length);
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
