// The named pipes of a live co-simulation: poll for the two directions at once, and writes
// that never wait, so vorn keeps taking responses while the simulation takes its records.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace vorn::platform {

bool isPipe(int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool waitPipes(int outFd, int inFd, int timeoutMs, PipeReady& ready) {
    ready = PipeReady{};
    struct pollfd fds[2];
    nfds_t n = 0;
    int outAt = -1;
    int inAt = -1;
    if (outFd >= 0) {
        fds[n] = {outFd, POLLOUT, 0};
        outAt = static_cast<int>(n++);
    }
    if (inFd >= 0) {
        fds[n] = {inFd, POLLIN, 0};
        inAt = static_cast<int>(n++);
    }
    const int rc = poll(fds, n, timeoutMs);
    if (rc < 0) return errno == EINTR;
    if (rc == 0) return false;
    if (outAt >= 0) ready.writable = (fds[outAt].revents & (POLLOUT | POLLERR)) != 0;
    if (inAt >= 0) ready.readable = (fds[inAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

long writeSome(int fd, const void* data, std::size_t length) {
    // A pipe whose reader has gone raises SIGPIPE; it is held back here so the write reports
    // EPIPE instead (a pending one is taken before the mask is restored).
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    long result;
    for (;;) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            result = 0;
        } else {
            result = static_cast<long>(n);
        }
        break;
    }
    const int saved = errno;
    if (result < 0 && saved == EPIPE) {
        struct timespec none = {0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &none) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return result;
}

std::int64_t steadyMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace vorn::platform
