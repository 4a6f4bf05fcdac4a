// Writing behind the caller on Linux: one helper thread, one block at a time, handed over and
// given back under a mutex.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/Platform.h"
#include "platform/linux/HelperThread.h"

namespace vorn::platform {
namespace {

struct Helper {
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    std::FILE* file = nullptr;
    const void* data = nullptr;
    std::size_t count = 0;
    bool pending = false;  // a block is handed over and not yet written
    bool ending = false;
    int failure = 0;  // errno of the first failed write
};

void* writeBlocks(void* context) {
    Helper& h = *static_cast<Helper*>(context);
    pthread_mutex_lock(&h.lock);
    for (;;) {
        while (!h.pending && !h.ending) pthread_cond_wait(&h.changed, &h.lock);
        if (!h.pending) break;
        const void* data = h.data;
        const std::size_t count = h.count;
        const bool failedBefore = h.failure != 0;
        pthread_mutex_unlock(&h.lock);
        int failure = 0;
        if (!failedBefore && count > 0 && std::fwrite(data, 1, count, h.file) != count) failure = errno != 0 ? errno : EIO;
        pthread_mutex_lock(&h.lock);
        if (h.failure == 0) h.failure = failure;
        h.pending = false;
        pthread_cond_broadcast(&h.changed);
    }
    pthread_mutex_unlock(&h.lock);
    return nullptr;
}

}  // namespace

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
    while (h.pending) pthread_cond_wait(&h.changed, &h.lock);
    const bool ok = h.failure == 0;
    if (ok) {
        h.data = data;
        h.count = count;
        h.pending = true;
        pthread_cond_broadcast(&h.changed);
    }
    pthread_mutex_unlock(&h.lock);
    return ok;
}

bool endWriteBehind(WriteBehind& behind) {
    auto* h = static_cast<Helper*>(behind.helper);
    if (h == nullptr) return true;
    pthread_mutex_lock(&h->lock);
    while (h->pending) pthread_cond_wait(&h->changed, &h->lock);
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
