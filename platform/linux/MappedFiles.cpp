// Files mapped for reading on Linux: mmap with a helper thread entering the pages ahead, and a
// SIGBUS handler that turns a page lost to a file cut shorter by another process into an
// abandoned scan instead of the end of the run.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>

#include "platform/Platform.h"
#include "platform/linux/HelperThread.h"

namespace vorn::platform {

namespace {

// Entering a page into the mapping costs the kernel about as much as the reader's work on it,
// and taking the pages out again at the end a good part of that: a helper thread does both,
// entering the pages a step ahead of the reader (the first step before the reader starts), and
// unmapping once the reader is done, while the caller goes on. A step that fails (a file cut
// shorter, a kernel without the call) ends the entering: the reader then enters the pages.
constexpr std::size_t kAheadStep = 1 << 20;

struct Ahead {
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::atomic<bool> stop{false};
    bool readerDone = false;  // under lock
};

void* readAhead(void* context) {
    auto* a = static_cast<Ahead*>(context);
    for (std::size_t at = kAheadStep; at < a->size && !a->stop.load(std::memory_order_relaxed); at += kAheadStep) {
        if (::madvise(a->data + at, std::min(kAheadStep, a->size - at), MADV_POPULATE_READ) != 0) break;
    }
    pthread_mutex_lock(&a->lock);
    while (!a->readerDone) pthread_cond_wait(&a->done, &a->lock);
    pthread_mutex_unlock(&a->lock);
    ::munmap(a->data, a->size);
    pthread_mutex_destroy(&a->lock);
    pthread_cond_destroy(&a->done);
    delete a;
    return nullptr;
}

Ahead* startAhead(std::uint8_t* data, std::size_t size) {
    if (size <= 2 * kAheadStep) return nullptr;
    auto* a = new (std::nothrow) Ahead;
    if (a == nullptr) return nullptr;
    a->data = data;
    a->size = size;
    (void)::madvise(data, kAheadStep, MADV_POPULATE_READ);
    if (startHelperThread(a->thread, readAhead, a)) {
        pthread_detach(a->thread);
        return a;
    }
    delete a;
    return nullptr;
}

}  // namespace

bool mapForReading(std::FILE* file, std::uint64_t size, MappedFile& map) {
    map = MappedFile{};
    if (size == 0 || size > SIZE_MAX) return false;
    const std::size_t length = static_cast<std::size_t>(size);
    // Private and read-only: the pages are the page cache's own, nothing is copied.
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (at == MAP_FAILED) return false;
    // Read ahead in large steps and let the pages behind the reading go early.
    (void)::madvise(at, length, MADV_SEQUENTIAL);
    map.data = static_cast<const std::uint8_t*>(at);
    map.size = length;
    map.ahead = startAhead(static_cast<std::uint8_t*>(at), length);
    return true;
}

void unmapFile(MappedFile& map) {
    if (auto* a = static_cast<Ahead*>(map.ahead)) {
        // The helper stops entering pages and unmaps them; it ends by itself.
        a->stop.store(true, std::memory_order_relaxed);
        pthread_mutex_lock(&a->lock);
        a->readerDone = true;
        pthread_cond_signal(&a->done);
        pthread_mutex_unlock(&a->lock);
    } else if (map.data != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(map.data), map.size);
    }
    map = MappedFile{};
}

namespace {

// The scan in progress, for the handler: where it jumps back to and which addresses are its.
sigjmp_buf* volatile scanReturn = nullptr;
const std::uint8_t* volatile scanFirst = nullptr;
volatile std::size_t scanSize = 0;
struct sigaction actionBefore {};

void onBusError(int signalNumber, siginfo_t* info, void*) {
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    // Only a fault the kernel raised in the mapping being scanned; anything else goes to the
    // handler there was before (or the default action): a fault when the faulting access runs
    // again, a sent signal sent again.
    const bool fault = info->si_code > 0;
    if (scanReturn != nullptr && fault && at >= scanFirst && static_cast<std::size_t>(at - scanFirst) < scanSize) {
        siglongjmp(*scanReturn, 1);
    }
    ::sigaction(signalNumber, &actionBefore, nullptr);
    if (!fault) ::raise(signalNumber);
}

}  // namespace

bool scanMapping(const MappedFile& map, void (*scan)(void*), void* context) {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: the jump leaves the handler without restoring a signal mask, so the handler
    // must not have changed it (sigsetjmp then need not save it, which costs a system call).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    ::sigaction(SIGBUS, &action, &actionBefore);
    sigjmp_buf here;
    volatile bool whole = true;
    scanFirst = map.data;
    scanSize = map.size;
    if (sigsetjmp(here, 0) == 0) {
        scanReturn = &here;
        scan(context);
    } else {
        whole = false;
    }
    scanReturn = nullptr;
    ::sigaction(SIGBUS, &actionBefore, nullptr);
    return whole;
}

}  // namespace vorn::platform
