// Standard output and error on Windows. The console writes with the end held; an end that
// comes while a write waits (a pipe nobody reads, a console paused by a selection) cancels
// that write, which tells how much went out, and the end writes on from there. The end of a
// run writes on a thread of its own that it waits for within a bound, so such a reader does
// not keep the run from ending either.
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/Platform.h"
#include "platform/windows/CutWrites.h"

namespace vorn::platform {
namespace {

// As on Linux: a reader that takes nothing is waited for this long, the whole end at most
// kEndMs.
constexpr DWORD kStallMs = 2000;
constexpr std::int64_t kEndMs = 5000;
// How long a cancelled end write may take to leave, within the end's bound.
constexpr DWORD kCancelMs = 500;
std::int64_t endBy = 0;
volatile LONG stalled[3] = {0, 0, 0};

// The end writes a few pieces; one given up on keeps its slot until the process ends.
struct EndWrite {
    int fd = -1;
    const void* data = nullptr;
    std::size_t length = 0;
    std::size_t sent = 0;  // read once the thread has ended
};
EndWrite slots[8];
volatile LONG slotsUsed = 0;

DWORD WINAPI runEndWrite(LPVOID parameter) {
    EndWrite* w = static_cast<EndWrite*>(parameter);
    std::size_t sent = 0;
    (void)writeCounted(w->fd, w->data, w->length, sent);
    w->sent = sent;
    return 0;
}

}  // namespace

void openStandardOutput() {}

bool writeStandardOutput(const char* data, std::size_t length, volatile std::size_t& done) {
    bool held = blockEndSignals();
    bool ok = true;
    while (ok && done < length) {
        // Under a holder outside the write is whole, as that holder expects.
        const bool cuttable = !held;
        if (cuttable && !enterCuttableWrite()) {
            unblockEndSignals();  // runs the pending end, with done exact
            held = blockEndSignals();
            continue;
        }
        std::size_t sent = 0;
        ok = writeCounted(1, data + done, length - done, sent);
        done = done + sent;
        if (cuttable) leaveCuttableWrite();
        if (!ok && errno == EINTR) {
            // Cut by an end, not a failure of the console: the loop lets it in.
            ok = true;
        }
    }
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
    w.sent = 0;
    if (endBy == 0) endBy = steadyMs() + kEndMs;
    const std::int64_t left = endBy - steadyMs();
    if (left <= 0) return 0;
    HANDLE thread = CreateThread(nullptr, 0, runEndWrite, &w, 0, nullptr);
    if (thread == nullptr) return 0;
    const DWORD wait = left < static_cast<std::int64_t>(kStallMs) ? static_cast<DWORD>(left) : kStallMs;
    bool finished = WaitForSingleObject(thread, wait) == WAIT_OBJECT_0;
    if (!finished) {
        // The write is given up on; a cancelled one ends its thread at once with its count.
        // One no cancel reaches goes with the process.
        CancelSynchronousIo(thread);
        stalled[index] = 1;
        const std::int64_t rest = endBy - steadyMs();
        const DWORD leave = rest <= 0 ? 0 : rest < static_cast<std::int64_t>(kCancelMs) ? static_cast<DWORD>(rest) : kCancelMs;
        finished = WaitForSingleObject(thread, leave) == WAIT_OBJECT_0;
    }
    CloseHandle(thread);
    return finished ? w.sent : 0;
}

}  // namespace vorn::platform
