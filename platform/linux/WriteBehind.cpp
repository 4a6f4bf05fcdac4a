// Writing behind the caller on Linux: one helper thread, one block at a time, handed over and
// given back through an atomic flag (a mutex and condition for a waiter that blocks).
#include <pthread.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

#include "platform/Platform.h"
#include "platform/linux/HelperThread.h"

namespace vorn::platform {
namespace {

// A thread that waits blocks on the condition only after watching the state for a while: a
// hand-over of a piece comes every fraction of a millisecond, and waking a blocked thread can
// cost far more than that where an idle processor sleeps (a virtual machine's above all).
constexpr std::int64_t kWatchNs = 300000;

std::int64_t nowNs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Helper {
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::FILE* file = nullptr;
    const void* data = nullptr;
    std::size_t count = 0;
    std::atomic<bool> pending{false};  // a block is handed over and not yet written
    std::atomic<bool> ending{false};
    int failure = 0;  // errno of the first failed write; set by the helper before pending clears

    // Waits until ready() holds: watching first, then blocked on the condition.
    template <typename Ready>
    void waitUntil(Ready ready) {
        const std::int64_t until = nowNs() + kWatchNs;
        for (unsigned n = 0; !ready(); ++n) {
            if ((n & 63u) == 0 && nowNs() >= until) {
                pthread_mutex_lock(&lock);
                while (!ready()) pthread_cond_wait(&changed, &lock);
                pthread_mutex_unlock(&lock);
                return;
            }
        }
    }
    // A change of state, seen by a watcher at once and by a blocked waiter when woken.
    template <typename Change>
    void announce(Change change) {
        pthread_mutex_lock(&lock);
        change();
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
    }
};

std::atomic<void (*)(void*)> writtenHook{nullptr};
void* writtenHookContext = nullptr;

void* writeBlocks(void* context) {
    Helper& h = *static_cast<Helper*>(context);
    for (;;) {
        h.waitUntil([&] { return h.pending.load(std::memory_order_acquire) || h.ending.load(std::memory_order_acquire); });
        if (!h.pending.load(std::memory_order_acquire)) break;
        if (h.failure == 0 && h.count > 0 && std::fwrite(h.data, 1, h.count, h.file) != h.count) h.failure = errno != 0 ? errno : EIO;
        if (auto* hook = writtenHook.load(std::memory_order_acquire)) hook(writtenHookContext);
        h.announce([&] { h.pending.store(false, std::memory_order_release); });
    }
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
    h.waitUntil([&] { return !h.pending.load(std::memory_order_acquire); });
    if (h.failure != 0) return false;
    h.data = data;
    h.count = count;
    h.announce([&] { h.pending.store(true, std::memory_order_release); });
    return true;
}

bool endWriteBehind(WriteBehind& behind) {
    auto* h = static_cast<Helper*>(behind.helper);
    if (h == nullptr) return true;
    h->waitUntil([&] { return !h->pending.load(std::memory_order_acquire); });
    h->announce([&] { h->ending.store(true, std::memory_order_release); });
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
