// Live co-simulation transport on Windows: vorn.tst and vorn.out when they are pipes. Windows
// keeps its named pipes under \\.\pipe\ rather than in a folder, so a script's files are
// pipes only when a tool hands vorn such handles; these calls keep the Linux meaning for them.
// Plain Win32 only: the console control handler may run them on its own thread.
#include <windows.h>

#include <cerrno>

#include "platform/Platform.h"
#include "platform/windows/Handles.h"

namespace vorn::platform {

bool isPipe(int fd) { return GetFileType(handleOf(fd)) == FILE_TYPE_PIPE; }

bool setNonBlocking(int fd) {
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    if (SetNamedPipeHandleState(handleOf(fd), &mode, nullptr, nullptr)) return true;
    noteFailure();
    return false;
}

namespace {
// How long a wait looks at its pipe without sleeping. Sleep(1) lasts a timer tick (15.6 ms by
// default), far longer than a reply on its way through a pipe takes: a round trip of a port on
// another machine would cost a tick on each side.
constexpr LONGLONG kSpinMicroseconds = 2000;

// No static of C++'s: the console control thread may wait here while the main thread is held.
LONGLONG microsecondsNow() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency.QuadPart * 1000000 + now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}
}  // namespace

// A pipe has no wait for "room to write" on Windows: a non-blocking write returns at once with
// what fit, so out counts as writable. in is looked at with PeekNamedPipe: without a pause for
// the first 2 ms of the wait, then every millisecond.
bool waitPipes(int outFd, int inFd, int timeoutMs, PipeReady& ready) {
    ready = PipeReady{};
    const std::int64_t deadline = timeoutMs < 0 ? -1 : steadyMs() + timeoutMs;
    const LONGLONG spinUntil = microsecondsNow() + kSpinMicroseconds;
    for (;;) {
        if (outFd >= 0) ready.writable = true;
        if (inFd >= 0) {
            DWORD available = 0;
            if (!PeekNamedPipe(handleOf(inFd), nullptr, 0, nullptr, &available, nullptr)) {
                DWORD code = GetLastError();
                if (code != ERROR_BROKEN_PIPE) {
                    noteFailure();
                    return false;
                }
                ready.readable = true;  // the writer has gone: a read returns 0
            } else if (available > 0) {
                ready.readable = true;
            }
        }
        if (ready.writable || ready.readable) return true;
        if (deadline >= 0 && steadyMs() >= deadline) return false;
        if (microsecondsNow() < spinUntil) {
            SwitchToThread();
        } else {
            Sleep(1);
        }
    }
}

// Windows writes what fits into a non-blocking pipe; Wine takes a write whole or not at all,
// so one larger than the room left is tried again in halves, down to a byte. A pipe with no
// room has no wait of its own: the reader gets a millisecond before the caller tries again.
long writeSome(int fd, const void* data, std::size_t length) {
    DWORD part = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    for (;;) {
        DWORD done = 0;
        if (!WriteFile(handleOf(fd), data, part, &done, nullptr)) {
            DWORD code = GetLastError();
            noteFailure();
            if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE) errno = EPIPE;
            return -1;
        }
        if (done > 0 || part == 0) return static_cast<long>(done);
        if (part == 1) {
            Sleep(1);
            return 0;
        }
        part = (part + 1) / 2;
    }
}

std::int64_t steadyMs() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace vorn::platform
