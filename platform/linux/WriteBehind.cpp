// Writing behind the caller on Linux: one helper thread, one block at a time, handed over and
// given back under a mutex, with a condition for the side that waits.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/Platform.h"
#include "platform/linux/HelperThread.h"

namespace vorn::platform {
namespace {

// Both sides block on the condition when they must wait: watching the state in a loop instead
// cost more processor time than it saved wall time, and under load far more wall time too.
struct Helper {
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::FILE* file = nullptr;
    const void* data = nullptr;
    std::size_t count = 0;
    bool pending = false;  // a block is handed over and not yet written
    bool ending = false;
    int failure = 0;  // errno of the first failed write; set by the helper before pending clears

    // Waits, with the lock held, until ready() holds.
    template <typename Ready>
    void waitUntil(Ready ready) {
        while (!ready()) pthread_cond_wait(&changed, &lock);
    }
};

std::atomic<void (*)(void*)> writtenHook{nullptr};
void* writtenHookContext = nullptr;

void* writeBlocks(void* context) {
    Helper& h = *static_cast<Helper*>(context);
    pthread_mutex_lock(&h.lock);
    for (;;) {
        h.waitUntil([&] { return h.pending || h.ending; });
        if (!h.pending) break;
        const void* data = h.data;
        const std::size_t count = h.count;
        const bool write = h.failure == 0 && count > 0;
        pthread_mutex_unlock(&h.lock);
        int failure = 0;
        if (write && std::fwrite(data, 1, count, h.file) != count) failure = errno != 0 ? errno : EIO;
        if (auto* hook = writtenHook.load(std::memory_order_acquire)) hook(writtenHookContext);
        pthread_mutex_lock(&h.lock);
        if (failure != 0) h.failure = failure;
        h.pending = false;
        pthread_cond_broadcast(&h.changed);
    }
    pthread_mutex_unlock(&h.lock);
    return nullptr;
}

}  // namespace

void setWrittenBehindHookForTest(void (*hook)(void*), void* context) {
    writtenHookContext = context;
    writtenHook.store(hook, std::memory_order_release);
}

bool startWriteBehind(std::FILE* file, WriteBehind& behind) {
    behind = WriteBehind{};
    auto* h = new (std::nothrow) Helper;
    if (h == nullptr) return false;
    h->file = file;
    if (!startHelperThread(h->thread, writeBlocks, h)) {
        delete h;
        return false;
    }
    behind.helper = h;
    return true;
}

bool writeBehind(WriteBehind& behind, const void* data, std::size_t count) {
    Helper& h = *static_cast<Helper*>(behind.helper);
    pthread_mutex_lock(&h.lock);
    h.waitUntil([&] { return !h.pending; });
    const bool handed = h.failure == 0;
    if (handed) {
        h.data = data;
        h.count = count;
        h.pending = true;
        pthread_cond_broadcast(&h.changed);
    }
    pthread_mutex_unlock(&h.lock);
    return handed;
}

bool endWriteBehind(WriteBehind& behind) {
    auto* h = static_cast<Helper*>(behind.helper);
    if (h == nullptr) return true;
    pthread_mutex_lock(&h->lock);
    h->waitUntil([&] { return !h->pending; });
    h->ending = true;
    pthread_cond_broadcast(&h->changed);
    pthread_mutex_unlock(&h->lock);
    pthread_join(h->thread, nullptr);
    const int failure = h->failure;
    pthread_mutex_destroy(&h->lock);
    pthread_cond_destroy(&h->changed);
    delete h;
    behind = WriteBehind{};
    if (failure != 0) errno = failure;
    return failure == 0;
}

}  // namespace vorn::platform
