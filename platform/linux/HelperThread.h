// Helper threads of the platform layer (reading a mapping ahead, writing behind): started with
// every signal blocked, so the signals stay with the thread that handles them.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace vorn::platform {

inline bool startHelperThread(pthread_t& thread, void* (*run)(void*), void* context) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool started = pthread_create(&thread, nullptr, run, context) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

}  // namespace vorn::platform
