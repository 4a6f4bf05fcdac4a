// Standard output and error on Windows. The console writes with the end held, as the control
// handler cannot tell how much of an interrupted write went out. The end of a run writes on a
// thread of its own that it waits for within a bound, so a pipe nobody reads or a console
// paused by a selection does not keep the run from ending.
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/Platform.h"

namespace vorn::platform {
namespace {

// As on Linux: a reader that takes nothing is waited for this long, the whole end at most
// kEndMs.
constexpr DWORD kStallMs = 2000;
constexpr std::int64_t kEndMs = 5000;
std::int64_t endBy = 0;
volatile LONG stalled[3] = {0, 0, 0};

// The end writes a few pieces; one given up on keeps its slot until the process ends.
struct EndWrite {
    int fd = -1;
    const void* data = nullptr;
    std::size_t length = 0;
    volatile LONG written = 0;
};
EndWrite slots[8];
volatile LONG slotsUsed = 0;

DWORD WINAPI runEndWrite(LPVOID parameter) {
    EndWrite* w = static_cast<EndWrite*>(parameter);
    w->written = writeFully(w->fd, w->data, w->length) ? 1 : 0;
    return 0;
}

}  // namespace

void openStandardOutput() {}

bool writeStandardOutput(const char* data, std::size_t length, volatile std::size_t& done) {
    const bool held = blockEndSignals();
    const bool ok = writeFully(1, data + done, length - done);
    if (ok) done = length;
    const int saved = errno;
    if (!held) unblockEndSignals();
    errno = saved;
    return ok;
}

std::size_t writeStandardBounded(int fd, const void* data, std::size_t length) {
    if (length == 0) return 0;
    const int index = fd == 1 || fd == 2 ? fd : 0;
    if (stalled[index] != 0) return 0;
    const LONG slot = InterlockedIncrement(&slotsUsed) - 1;
    if (slot >= static_cast<LONG>(sizeof slots / sizeof slots[0])) return 0;
    EndWrite& w = slots[slot];
    w.fd = fd;
    w.data = data;
    w.length = length;
    w.written = 0;
    if (endBy == 0) endBy = steadyMs() + kEndMs;
    const std::int64_t left = endBy - steadyMs();
    if (left <= 0) return 0;
    HANDLE thread = CreateThread(nullptr, 0, runEndWrite, &w, 0, nullptr);
    if (thread == nullptr) return 0;
    const DWORD wait = left < static_cast<std::int64_t>(kStallMs) ? static_cast<DWORD>(left) : kStallMs;
    const bool finished = WaitForSingleObject(thread, wait) == WAIT_OBJECT_0;
    if (!finished) {
        // The write is given up on; the process ends soon, which ends the thread too.
        CancelSynchronousIo(thread);
        stalled[index] = 1;
    }
    CloseHandle(thread);
    return finished && w.written != 0 ? length : 0;
}

}  // namespace vorn::platform
